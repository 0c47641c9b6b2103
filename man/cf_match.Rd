\name{cf_match}
\alias{cf_match}
\title{Where Each Query Lands in a Sorted Reference}
\description{
  An integer vector as long as \code{y}: the 1-based position in \code{x}
  of the copy that the binary search of \code{y[i]} lands on, or
  \code{nomatch} where it finds none. \code{x} must be sorted in byte
  order. It is the shape that \code{match()} gives, with the search's own
  copy where \code{x} holds a text more than once.
}
\usage{
cf_match(x, y, nomatch = NA_integer_)
}
\arguments{
  \item{x}{the reference, as for \code{\link{cf_intersect6}}: a character
    vector sorted in byte order (\code{\link{cf_sort}}), or a reference
    made by \code{\link{cf_reference}}.}
  \item{y}{the queries, in any order.}
  \item{nomatch}{one integer (or \code{NA}), the answer for a query that is
    not found; a double is truncated to an integer.}
}
\details{
  The conversions, the errors, the comparison of bytes and the search are
  those of \code{\link{cf_intersect6}}. The position is the one the search
  lands on, which \code{\link{cf_setdiff1}} takes away: where \code{x}
  holds a text several times, that need not be its first copy (as
  \code{match()} would give), and \code{cf_setdiff1(x, y)} is \code{x}
  without the positions that \code{cf_match(x, y)} finds. Bytes are
  compared whatever the encoding marks (see \code{\link{cf_in}}).
  \code{cf_match} draws no random numbers and leaves \code{.Random.seed}
  alone.
}
\value{
  An integer vector without attributes, as long as \code{y}.
}
\seealso{\code{\link{cf_in}}, \code{\link{cf_setdiff1}}.}
\examples{
x <- c("a", "b", "b", "b", "c")
cf_match(x, c("c", "b", "z"))
cf_match(x, c("c", "b", "z"), nomatch = 0)
match(c("c", "b", "z"), x)   # the first copy, where the search lands on the middle one

# a lookup table: the value that goes with each key
keys <- cf_sort(c("pear", "apple", "fig"))
price <- c(apple = 0.5, fig = 2, pear = 0.8)[keys]
price[cf_match(keys, c("fig", "kiwi", "apple"))]
}
