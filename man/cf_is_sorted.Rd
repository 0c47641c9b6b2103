\name{cf_is_sorted}
\alias{cf_is_sorted}
\title{Whether a Reference Is in Byte Order}
\description{
  \code{TRUE} when \code{x} is sorted in the byte order that the lookups of
  \code{\link{cf_intersect6}} and the others need, \code{FALSE} otherwise.
}
\usage{
cf_is_sorted(x)
}
\arguments{
  \item{x}{a character vector, converted as the first argument of
    \code{\link{cf_intersect6}}, or a reference made by
    \code{\link{cf_reference}}.}
}
\details{
  Strings compare as \code{strcmp()} compares their bytes, whatever their
  encoding marks, and \code{NA} compares as the text \code{"NA"}; equal
  texts may follow each other in any order. The check is the very pass
  over \code{x} that a call with many queries and \code{cf_reference()}
  make: one read of every string, with no sort. A reference answers from
  the pass it made when it was made.
}
\value{\code{TRUE} or \code{FALSE}.}
\seealso{\code{\link{cf_sort}} to put \code{x} in that order.}
\examples{
cf_is_sorted(c("B", "a"))          # byte order: "B" (0x42) before "a" (0x61)
cf_is_sorted(sort(c("B", "a")))    # the locale's collation may put "a" first
cf_is_sorted(c("N", NA, "Na"))     # NA sorts as "NA"
}
