// operations.cpp: the set operations on a reference vector sorted in byte
// order (one binary search, shared by all of them) and the gathering of
// named-list members.
//
// Results are built from the inputs' own string handles (CHARSXPs), never
// from copies of their texts, so encoding marks and NA pass through.

#include <Rcpp.h>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>
#include "kavro.h"

namespace {

// Length of a character argument as the 32-bit count the operations work
// with. Checked before any element is read, so a long vector is refused
// instead of being searched with a wrapped length.
int int_length(SEXP v, const char* arg) {
    const R_xlen_t n = Rf_xlength(v);
    if (n > INT_MAX) {
        Rcpp::stop("'%s' has %.0f elements; at most %d are supported",
                   arg, static_cast<double>(n), INT_MAX);
    }
    return static_cast<int>(n);
}

// Binary search of text in x[0 .. nx-1], which the caller guarantees to be
// sorted in non-decreasing byte order (strcmp), NA_STRING reading as "NA".
// Returns the 0-based position of the first probe whose text equals text,
// or -1. Equal texts take the same path of probes, so they land on the same
// position; callers that remove elements rely on that.
int sorted_lookup(SEXP x, int nx, const char* text) {
    int lo = 0, hi = nx - 1;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;   // no overflow of lo + hi
        const int cmp = std::strcmp(text, R_CHAR(STRING_ELT(x, mid)));
        if (cmp == 0) return mid;
        if (cmp > 0) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    return -1;
}

} // namespace

Rcpp::CharacterVector cf_intersect6(const Rcpp::CharacterVector& x,
                                    const Rcpp::CharacterVector& y) {
    const int ny = int_length(y, "y");
    const int nx = int_length(x, "x");

    // Hits go to a scratch vector first so that the result is allocated once,
    // at its final length.
    Rcpp::CharacterVector scratch(Rf_allocVector(STRSXP, ny));
    int n = 0;
    for (int i = 0; i < ny; ++i) {
        SEXP s = STRING_ELT(y, i);
        if (sorted_lookup(x, nx, R_CHAR(s)) >= 0) {
            SET_STRING_ELT(scratch, n++, s);
        }
    }

    Rcpp::CharacterVector result(Rf_allocVector(STRSXP, n));
    for (int k = 0; k < n; ++k) {
        SET_STRING_ELT(result, k, STRING_ELT(scratch, k));
    }
    return result;
}

Rcpp::CharacterVector cf_setdiff1(const Rcpp::CharacterVector& x,
                                  const Rcpp::CharacterVector& y) {
    const int ny = int_length(y, "y");
    const int nx = int_length(x, "x");

    // One bit per element of x, bit p & 31 of word p >> 5, set while x[p] is
    // retained. Owned by the vector, so it is freed on every path out.
    std::vector<std::uint32_t> retained((static_cast<std::uint32_t>(nx) + 31u) >> 5, ~0u);
    int removed = 0;
    for (int i = 0; i < ny; ++i) {
        const int p = sorted_lookup(x, nx, R_CHAR(STRING_ELT(y, i)));
        if (p < 0) continue;
        const std::uint32_t bit = 1u << (p & 31);
        // A repeated text lands where its first copy did; count it once.
        if (retained[p >> 5] & bit) {
            retained[p >> 5] &= ~bit;
            ++removed;
        }
    }

    Rcpp::CharacterVector result(Rf_allocVector(STRSXP, nx - removed));
    int k = 0;
    for (int p = 0; p < nx; ++p) {
        if (retained[p >> 5] & (1u << (p & 31))) {
            SET_STRING_ELT(result, k++, STRING_ELT(x, p));
        }
    }
    return result;
}
