\name{rcpp_hello_world}
\alias{rcpp_hello_world}
\title{A Fixed Example List}
\description{
  Returns a new list of two unnamed members: the character vector
  \code{c("foo", "bar")} and the double vector \code{c(0, 1)}.
}
\usage{
rcpp_hello_world()
}
\value{A list of length 2 without names.}
\examples{
str(rcpp_hello_world())
}
