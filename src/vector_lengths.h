// vector_lengths.h: the lengths of R vectors as the operations count them,
// in 32-bit positions.

#ifndef KAVRO_VECTOR_LENGTHS_H
#define KAVRO_VECTOR_LENGTHS_H

#include <Rcpp.h>
#include <climits>
#include "unwind.h"

namespace kavro {

// The length of v. An ALTREP vector answers through a method of its class,
// which may raise an R error, so it is asked through the door.
inline R_xlen_t length_of(SEXP v) {
    return ALTREP(v) ? safely([v] { return Rf_xlength(v); }) : XLENGTH(v);
}

// Length of a character argument as the 32-bit count the operations work
// with. Checked before any element is read, so a long vector is refused
// instead of being searched with a wrapped length.
inline int int_length(SEXP v, const char* arg) {
    const R_xlen_t n = length_of(v);
    if (n > INT_MAX) {
        Rcpp::stop("'%s' has %.0f elements; at most %d are supported",
                   arg, static_cast<double>(n), INT_MAX);
    }
    return static_cast<int>(n);
}

} // namespace kavro

#endif
