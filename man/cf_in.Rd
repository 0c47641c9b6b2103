\name{cf_in}
\alias{cf_in}
\title{Whether Each Query Is Found in a Sorted Reference}
\description{
  A logical vector as long as \code{y}: \code{TRUE} where the binary search
  of \code{y[i]} in \code{x}, which must be sorted in byte order, finds its
  text. It is what \code{\link{cf_intersect6}} keeps, in the shape that
  \code{\%in\%} gives, for \code{filter()}, \code{DT[...]} and \code{[}.
}
\usage{
cf_in(x, y)
}
\arguments{
  \item{x}{the reference, as for \code{\link{cf_intersect6}}: a character
    vector sorted in byte order (\code{\link{cf_sort}}), or a reference
    made by \code{\link{cf_reference}}.}
  \item{y}{the queries, in any order.}
}
\details{
  The conversions, the errors, the comparison of bytes (whatever the
  encoding marks; \code{NA} compares as the text \code{"NA"}) and the
  search are those of \code{\link{cf_intersect6}}, so that
  \code{cf_intersect6(x, y)} is \code{y[cf_in(x, y)]} for a character
  vector \code{y} without attributes. With an \code{x} out of byte order
  the search can miss texts that \code{x} holds (\code{\link{cf_is_sorted}}
  tells), but it never finds one that \code{x} lacks.

  Unlike \code{\%in\%}, \code{cf_in} compares bytes: a text stored in
  latin1 is not found among the same text stored in UTF-8. Apply
  \code{enc2utf8()} to both sides to compare texts across encodings.
  \code{cf_in} draws no random numbers and leaves \code{.Random.seed} alone.
}
\value{
  A logical vector without attributes, as long as \code{y}, with no
  \code{NA}.
}
\seealso{\code{\link{cf_match}} for the positions, \code{\link{cf_intersect6}}.}
\examples{
states <- cf_sort(state.name)
cities <- names(precip)[1:8]
cf_in(states, cities)
cities[cf_in(states, cities)]

# as a filter, with a reference prepared once
ref <- cf_reference(states)
df <- data.frame(city = names(precip), inches = unname(precip))
subset(df, cf_in(ref, city))
# dplyr::filter(df, cf_in(ref, city)) gives the same rows
}
