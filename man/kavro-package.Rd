\name{kavro-package}
\alias{kavro-package}
\alias{kavro}
\docType{package}
\title{Set Operations on Sorted Character Vectors}
\description{
  \pkg{kavro} looks up strings in a character vector sorted in byte order by
  binary search. \code{\link{cf_intersect6}} returns the elements of a query
  vector found in the sorted reference, \code{\link{cf_setdiff1}} the
  reference without them, \code{\link{cf_in}} and \code{\link{cf_match}}
  whether and where each query is found, and \code{\link{cf_special1}} gathers the
  strings of the members of a named list picked by a key set. Results are built from the inputs'
  own strings, never copies, so encoding marks and missing values pass
  through unchanged.
}
\section{Byte order}{
  The reference vector \code{x} must be sorted in non-decreasing byte order:
  strings compare as \code{strcmp()} compares their bytes, whatever their
  encoding marks, and \code{NA} compares as the two bytes of \code{"NA"}
  (after \code{"N"}, before \code{"NAB"} and \code{"Na"}). That is not the
  locale's collation that \code{sort(x)} uses, which can put
  \code{"apple"} before \code{"Banana"}. \code{\link{cf_sort}} puts
  \code{x} in byte order and \code{\link{cf_is_sorted}} checks it; do it
  once, when \code{x} is made, not before every call.

  The calls do not sort \code{x}. A call with many queries reads all of
  \code{x} and checks its order, but only to choose how to look its
  queries up; its results are the binary search's either way. With an
  unsorted \code{x} that search can miss strings that \code{x} holds, so
  \code{cf_intersect6} can return fewer elements and \code{cf_setdiff1}
  keep more than a sorted \code{x} would, but neither ever matches a string
  that \code{x} does not hold. \code{\link{cf_reference}} warns when its
  \code{x} is out of order.
}
\section{Encodings}{
  Bytes are compared, not characters: the same text stored in latin1 and
  in UTF-8 does not match. Apply \code{enc2utf8()} to both sides to compare
  texts across encodings.
}
\section{Random numbers}{
  \code{cf_intersect6}, \code{cf_setdiff1}, \code{cf_special1} and
  \code{rcpp_hello_world} open R's random-number scope, as every function
  made with Rcpp's attributes does, so a first call in a session without
  \code{.Random.seed} makes one (and \pkg{future} warns of random numbers
  drawn in a future: give it \code{seed = TRUE}, or call \code{set.seed()}
  in the worker). The calls on a reference, \code{\link{cf_in}},
  \code{\link{cf_match}}, \code{cf_sort} and \code{cf_is_sorted} open
  none.
}
\section{Errors}{
  Arguments of other types are converted as documented on each function's
  page, or refused. Every failure raises an R condition of class
  \code{c(<C++ exception class>, "C++Error", "error", "condition")} whose
  \code{call} is the call of the \pkg{kavro} function.

  Errors that R itself raises on the way (a failed allocation, or an error
  from an element method of an ALTREP vector) go on as R's own errors; the
  call gives up everything it holds first.
}
\section{Interrupts}{
  A long call checks for a user interrupt (Ctrl-C) once every 10
  milliseconds and stops within milliseconds more, through R's own
  interrupt handling: \code{tryCatch(..., interrupt = )} sees it. A check
  runs R's event handlers (those of tcltk, say, once it is loaded), so a
  call shorter than that makes none, and R takes the interrupt as the call
  returns.
}
\section{Entry points}{
  The library registers no table of native routines: R finds its entry
  points (\code{kavro_cf_intersect6} and the others) by their symbol names,
  so R cannot check how many arguments a direct \code{.Call} passes. Call
  the package's R functions, which always pass the right number; a direct
  \code{.Call} with too few arguments reads garbage and can crash R.
}
\seealso{\code{\link{cf_intersect6}}, \code{\link{cf_setdiff1}},
  \code{\link{cf_in}}, \code{\link{cf_match}}, \code{\link{cf_sort}},
  \code{\link{cf_reference}}, \code{\link{cf_special1}},
  \code{\link{rcpp_hello_world}}}
\examples{
x <- cf_sort(c("pear", NA, "apple", "Fig"))
x   # "Fig" before "apple", NA where the text "NA" goes
cf_is_sorted(x)
cf_intersect6(x, c("apple", NA, "kiwi"))
}
\keyword{package}
