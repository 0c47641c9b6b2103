\name{cf_setdiff1}
\alias{cf_setdiff1}
\title{A Sorted Reference Without the Elements a Query Names}
\description{
  Returns \code{x} without, for each distinct string of \code{y}, the one
  element of \code{x} that the binary search for it lands on. Where \code{x}
  holds each string at most once, these are the elements of \code{x} whose
  string is not in \code{y}.
}
\usage{
cf_setdiff1(x, y)
}
\arguments{
  \item{x}{the reference: a character vector sorted in non-decreasing byte
    order, \code{NA} sorting as the text \code{"NA"} (see
    \code{\link{kavro-package}} for how to sort and check it), or a
    reference prepared by \code{\link{cf_reference}}.}
  \item{y}{the query: a character vector in any order.}
}
\details{
  Strings are compared byte by byte, whatever their encoding marks, and
  \code{NA} compares as the text \code{"NA"}. Arguments are converted as for
  \code{\link{cf_intersect6}}.

  Only which distinct strings \code{y} holds matters, not their order or how
  often they occur. Where \code{x} holds a string several times, one copy
  goes: the one the search lands on, which need not be the first.

  \code{x} is not sorted, and an unsorted \code{x} is not an error: some
  elements whose string \code{y} holds can remain, but an element of
  \code{x} is never removed unless \code{y} holds its exact bytes. Many
  queries are looked up through a hash table, as in
  \code{\link{cf_intersect6}}, with the same results.
}
\value{
  A character vector without names or other attributes, holding the
  remaining elements of \code{x} themselves, in the order of \code{x}.
}
\seealso{\code{\link{cf_intersect6}}, \code{\link{cf_reference}}}
\examples{
x <- cf_sort(c("pear", "apple", "fig", "kiwi"))
cf_setdiff1(x, c("fig", "plum", "fig"))

# one copy per distinct string of y goes
cf_setdiff1(c("a", "a", "b"), "a")

states <- cf_sort(state.name)
head(cf_setdiff1(states, names(precip)))
}
