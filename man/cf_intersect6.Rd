\name{cf_intersect6}
\alias{cf_intersect6}
\title{Elements of a Query Found in a Sorted Reference}
\description{
  Returns the elements of \code{y} whose strings occur in \code{x}, in the
  order of \code{y} and with the duplicates of \code{y}. Each element of
  \code{y} is found by binary search in \code{x}, which must be sorted in byte
  order.
}
\usage{
cf_intersect6(x, y)
}
\arguments{
  \item{x}{the reference: a character vector sorted in non-decreasing byte
    order, \code{NA} sorting as the text \code{"NA"} (see
    \code{\link{kavro-package}} for how to sort and check it), or a
    reference prepared by \code{\link{cf_reference}}.}
  \item{y}{the query: a character vector in any order.}
}
\details{
  Strings are compared byte by byte, whatever their encoding marks: two
  strings with identical bytes match, the same characters stored in two
  encodings do not. \code{NA} compares as the text \code{"NA"}.

  A logical, integer, double, complex or raw argument (a factor or a
  \code{Date}, for instance) is converted with \code{as.character()}, so
  class methods apply; a symbol becomes its name. Other types (\code{NULL},
  lists, functions, environments, \dots) are refused. Vectors longer than
  \code{2^31 - 1} elements are refused.

  \code{x} is not sorted, and an unsorted \code{x} is not an error: some
  matches are missed, but an element of \code{y} is never returned unless
  \code{x} holds its exact bytes.

  With queries enough that their searches would cost more than reading
  \code{x} (about one for every 4 to 18 elements of \code{x}, more of them
  the larger \code{x}), \code{x} is read once, its order checked, and its
  distinct strings put in a hash table, freed when the call returns: keyed
  by R's string handles (up to 24 bytes per element) when its strings are
  ASCII but for a few, by their texts (up to 48) otherwise. The results are those of the binary search in every case. To
  look up many query vectors in one reference, prepare it once with
  \code{\link{cf_reference}}.
}
\value{
  A character vector without names or other attributes, holding the
  elements of \code{y} themselves (with their encoding marks) that were
  found.
}
\seealso{\code{\link{cf_reference}} for repeated calls on one reference;
  \code{\link{kavro-package}} for the conditions raised on failure.}
\examples{
x <- cf_sort(c("b", "a", "c", "B"))
x   # "B" sorts before "a" in byte order
cf_intersect6(x, c("c", "z", "a", "a"))

# numbers and factors are compared as their texts
cf_intersect6(c("1", "10", "2"), c(10, 3))
cf_intersect6(cf_sort(state.name), factor(c("Ohio", "Ontario")))

# failures raise a classed condition
tryCatch(cf_intersect6(NULL, "a"), error = function(e) class(e))
}
