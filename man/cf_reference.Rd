\name{cf_reference}
\alias{cf_reference}
\alias{print.kavro_reference}
\alias{as.character.kavro_reference}
\title{A Reference Prepared Once for Many Lookups}
\description{
  Checks the byte order of \code{x} once and makes the table that serves
  its lookups, so that \code{\link{cf_intersect6}} and
  \code{\link{cf_setdiff1}} called with the reference pay only for their
  queries, call after call.
}
\usage{
cf_reference(x)

\method{print}{kavro_reference}(x, ...)

\method{as.character}{kavro_reference}(x, ...)
}
\arguments{
  \item{x}{for \code{cf_reference}, the reference vector, converted as the
    first argument of \code{\link{cf_intersect6}}; for the methods, a
    reference.}
  \item{...}{ignored.}
}
\details{
  A reference whose strings are all ASCII (but for a few) is keyed by R's
  string handles: R keeps one string per text and encoding, and an ASCII
  text has no encoding mark, so a query is settled without its text being
  read. Other references are keyed by their texts. A reference that is not
  in byte order gets no table, and its calls search it as the plain calls
  do. Every result equals that of the plain call on
  \code{as.character(ref)}, for every query.

  The reference holds its own vector: changing \code{x} afterwards changes
  nothing in it. An ALTREP \code{x} is copied into a plain vector first.
  The table lives outside R's heap and is given back when the reference is
  collected; \code{print()} shows its size. A reference that has been
  serialized (\code{saveRDS()}, or sent to another process) makes its table
  again on its first use; a forked child uses its parent's.
}
\value{
  \code{cf_reference} returns an object of class \code{kavro_reference}.
  \code{as.character} gives back its vector; \code{print} shows its
  length, its order and its table, and returns it invisibly.
}
\seealso{\code{\link{cf_intersect6}}, \code{\link{cf_setdiff1}}}
\examples{
states <- cf_reference(sort(state.name, method = "radix"))
states
cf_intersect6(states, names(precip))
head(cf_setdiff1(states, names(precip)))
identical(cf_intersect6(states, names(precip)),
          cf_intersect6(as.character(states), names(precip)))
}
