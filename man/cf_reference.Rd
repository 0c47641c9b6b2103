\name{cf_reference}
\alias{cf_reference}
\alias{print.kavro_reference}
\alias{as.character.kavro_reference}
\alias{all.equal.kavro_reference}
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

\method{all.equal}{kavro_reference}(target, current, ...)
}
\arguments{
  \item{x}{for \code{cf_reference}, the reference vector, converted as the
    first argument of \code{\link{cf_intersect6}}; for the methods, a
    reference.}
  \item{target, current}{two references (\code{current} may be anything).}
  \item{...}{ignored, but for \code{all.equal}, which passes it on to the
    comparison of the vectors.}
}
\details{
  A reference whose strings are all ASCII (but for a few) is keyed by R's
  string handles: R keeps one string per text and encoding, and an ASCII
  text has no encoding mark, so a query is settled without its text being
  read. The few strings that are not ASCII are keyed by their own handles
  too, and looked up by their bytes for a query under another mark, or, where there is at most one for every 128 elements, keyed under each
  encoding mark R can give the same bytes, whose strings the reference
  then keeps. Other references are keyed by their texts. A reference that is not
  in byte order gets no table, and its calls search it as the plain calls
  do. Every result equals that of the plain call on
  \code{as.character(ref)}, for every query.

  The reference holds its own copy of the elements of \code{x}, which no
  other R object shares: changing \code{x} afterwards, even in place (as
  \code{data.table::set()} or C code may), changes nothing in it, and
  \code{as.character()} gives a new vector each time. The table lives
  outside R's heap and is given back when the reference is collected;
  \code{print()} shows its size. A reference that has been serialized
  (\code{saveRDS()}, or sent to another process) makes its table again on
  its first use, from its vector alone; a forked child uses its parent's.
  Where the memory for the table cannot be had, calls search the vector,
  with the same results, and the table is tried again on the next call.

  A reference is an external pointer, which R never copies: \code{r2 <-
  ref} names the same object, so \code{class(r2) <- NULL} takes the class
  from \code{ref} as well. A vector, list or expression that merely carries the
  class \code{kavro_reference} is taken as what it is.

  The calls on a reference draw no random numbers and open no
  random-number scope, so they leave \code{.Random.seed} alone (the plain
  calls open one, as every function made with Rcpp's attributes does).
}
\value{
  \code{cf_reference} returns an object of class \code{kavro_reference}.
  \code{as.character} gives a new vector of its elements; \code{print}
  shows its length, its order and its table, and returns it invisibly;
  \code{all.equal} is \code{TRUE} when both vectors are equal, and
  otherwise says how they differ.
}
\seealso{\code{\link{cf_intersect6}}, \code{\link{cf_setdiff1}}}
\examples{
states <- cf_reference(cf_sort(state.name))
states
cf_intersect6(states, names(precip))
head(cf_setdiff1(states, names(precip)))
identical(cf_intersect6(states, names(precip)),
          cf_intersect6(as.character(states), names(precip)))
all.equal(states, cf_reference(cf_sort(state.name)[-1]))
}
