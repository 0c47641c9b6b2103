\name{cf_sort}
\alias{cf_sort}
\title{Sort a Character Vector in Byte Order}
\description{
  Returns \code{x} sorted in the byte order that \code{\link{cf_intersect6}}
  and \code{\link{cf_setdiff1}} expect of their reference, so that its result
  can be passed to them as \code{x}.
}
\usage{
cf_sort(x)
}
\arguments{
  \item{x}{a character vector, or a vector that \code{as.character()}
    converts (logical, integer, double, complex, raw; a factor gives its
    labels), as for the arguments of \code{\link{cf_intersect6}}. \code{NULL},
    lists and other types are refused.}
}
\details{
  Strings are compared as the C function \code{strcmp()} compares their
  bytes: the first byte that differs decides, as an unsigned number, and a
  string that is a proper prefix of another sorts before it. \code{NA}
  sorts as the two-byte text \code{"NA"}, so it lands among any
  \code{"NA"} strings. The locale plays no part.

  The sort is stable: strings whose bytes are equal (\code{NA} and
  \code{"NA"}, or the same bytes under two encoding marks) keep their order
  in \code{x}.

  The result holds the strings of \code{x} themselves, never copies of
  their texts, so encoding marks and \code{NA} pass through unchanged.
}
\section{Encodings}{
  Only bytes are compared; encoding marks are not looked at. The same
  character in two encodings is two different texts: \code{"\\u00e9"} in
  UTF-8 (bytes \code{c3 a9}) and in latin1 (byte \code{e9}) sort apart. To
  compare texts across encodings, convert both the reference and the
  queries with \code{enc2utf8()} before sorting and looking up.
}
\value{
  A character vector of the length of \code{x}. Names, where \code{x} has
  them, move with their elements, as in \code{x[order(...)]}; no other
  attribute is kept.
}
\seealso{\code{\link{cf_intersect6}}, \code{\link{cf_setdiff1}},
  \code{\link{kavro-package}}}
\examples{
cf_sort(c("pear", "Apple", "fig", NA, "NA", ""))

# byte order: upper case before lower case, whatever the locale
cf_sort(c("b", "B", "a", "A"))

# names move with their elements
cf_sort(c(z = "3", y = "1", x = "2"))

# numbers and factors are sorted as their texts
cf_sort(c(10, 9, 100))
cf_sort(factor(c("lo", "hi", "lo")))

# a sorted reference for the lookups
x <- cf_sort(state.name)
cf_intersect6(x, c("Ohio", "Atlantis", "Iowa"))

# one character in two encodings: two texts
e_utf8 <- "\\u00e9"
e_latin1 <- iconv(e_utf8, "UTF-8", "latin1")
cf_sort(c(e_utf8, e_latin1))
cf_sort(enc2utf8(c(e_utf8, e_latin1)))
}
