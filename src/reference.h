// reference.h: the index of a prepared reference, for the library's own
// reports of it.

#ifndef KAVRO_REFERENCE_H
#define KAVRO_REFERENCE_H

#include <Rcpp.h>
#include "lookup_index.h"

namespace kavro {

// The index of the reference ptr, made again if ptr came back from
// serialization; stops for anything that is not a reference.
const LookupIndex& reference_index(SEXP ptr);

} // namespace kavro

#endif
