\name{kavro-package}
\alias{kavro-package}
\alias{kavro}
\docType{package}
\title{Set Operations on Sorted Character Vectors}
\description{
  \pkg{kavro} looks up strings in a character vector sorted in byte order by
  binary search. \code{\link{cf_intersect6}} returns the elements of a query
  vector found in the sorted reference, \code{\link{cf_setdiff1}} the
  reference without them, and \code{\link{cf_special1}} gathers the
  strings of the members of a named list picked by a key set. Results are built from the inputs'
  own strings, never copies, so encoding marks and missing values pass
  through unchanged.
}
\section{Byte order}{
  The reference vector must be sorted in non-decreasing byte order of its
  strings, as \code{sort(x, method = "radix")} sorts them, not in the
  locale's collation order. The functions neither sort nor check it; with an
  unsorted reference they can miss matches but never report a false one.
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
  A long call checks for a user interrupt (Ctrl-C) every few thousand
  lookups or copied strings and stops within milliseconds of it, through
  R's own interrupt handling: \code{tryCatch(..., interrupt = )} sees it.
}
\section{Entry points}{
  The library registers no table of native routines: R finds its entry
  points (\code{kavro_cf_intersect6} and the others) by their symbol names,
  so R cannot check how many arguments a direct \code{.Call} passes. Call
  the package's R functions, which always pass the right number; a direct
  \code{.Call} with too few arguments reads garbage and can crash R.
}
\seealso{\code{\link{cf_intersect6}}, \code{\link{cf_setdiff1}},
  \code{\link{cf_special1}}, \code{\link{rcpp_hello_world}}}
\examples{
x <- sort(c("pear", "apple", "fig"), method = "radix")
cf_intersect6(x, c("fig", "kiwi", "apple"))
}
\keyword{package}
