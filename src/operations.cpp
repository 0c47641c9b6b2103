// operations.cpp: the set operations on a reference vector sorted in byte
// order (one binary search, shared by all of them) and the gathering of
// named-list members.
//
// Results are built from the inputs' own string handles (CHARSXPs), never
// from copies of their texts, so encoding marks and NA pass through.

#include <Rcpp.h>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <stdexcept>
#include <vector>
#include "conversions.h"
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

// Keys pick members of first by the identity of their string handles: R keeps
// one CHARSXP per text and encoding, so this is equality of text within one
// encoding (NA included) without comparing a byte.
Rcpp::CharacterVector cf_special1(const Rcpp::List& first, const Rcpp::List& second,
                                  Rcpp::IntegerVector which) {
    // which[0] is 1-based; a key set outside second would be read out of bounds.
    const R_xlen_t n_sets = second.size();
    const int k = which.size() > 0 ? which[0] : NA_INTEGER;
    if (k == NA_INTEGER || k < 1 || k > n_sets) {
        const std::string given = which.size() == 0 ? "empty" :
            k == NA_INTEGER ? "NA" : std::to_string(k);
        if (n_sets == 0) {
            Rcpp::stop("'which' must be the position of a key set in 'second', "
                       "but 'second' is empty ('which' is %s)", given);
        }
        Rcpp::stop("'which' must be the position of a key set in 'second' (1 to %.0f), not %s",
                   static_cast<double>(n_sets), given);
    }
    const Rcpp::CharacterVector keys = kavro::character_argument(VECTOR_ELT(second, k - 1));

    // Every key is resolved before any member is converted, so a missing key
    // is reported even when an earlier one picks an unconvertible member.
    const R_xlen_t n_keys = keys.size();
    if (n_keys > 1073741823) {
        throw std::length_error("vector::reserve");
    }
    std::vector<R_xlen_t> picked;
    picked.reserve(n_keys);
    SEXP names = Rf_getAttrib(first, R_NamesSymbol);   // held by first
    if (Rf_isNull(names)) {
        Rcpp::stop("names is null");
    }
    const R_xlen_t n_names = std::min(Rf_xlength(names), first.size());
    for (R_xlen_t i = 0; i < n_keys; ++i) {
        SEXP key = STRING_ELT(keys, i);
        R_xlen_t pos = 0;
        while (pos < n_names && STRING_ELT(names, pos) != key) ++pos;
        if (pos == n_names) {
            Rcpp::stop("not found");
        }
        picked.push_back(pos);   // the lowest position wins among equal names
    }

    // Each picked member is converted once, and that one conversion both sizes
    // and fills the result: an as.character() method that answered
    // differently on a second call could otherwise overrun it.
    Rcpp::List converted(Rf_allocVector(VECSXP, n_keys));
    double total = 0;   // exact for any sum of lengths that can exist
    for (R_xlen_t i = 0; i < n_keys; ++i) {
        SEXP strings = kavro::as_character(VECTOR_ELT(first, picked[i]));
        SET_VECTOR_ELT(converted, i, strings);
        total += static_cast<double>(Rf_xlength(strings));
    }
    if (total > INT_MAX) {
        Rcpp::stop("the picked members hold %.0f strings; at most %d fit in the result",
                   total, INT_MAX);
    }

    Rcpp::CharacterVector result(Rf_allocVector(STRSXP, static_cast<R_xlen_t>(total)));
    R_xlen_t offset = 0;
    for (R_xlen_t i = 0; i < n_keys; ++i) {
        SEXP strings = VECTOR_ELT(converted, i);
        const R_xlen_t n = Rf_xlength(strings);
        for (R_xlen_t j = 0; j < n; ++j) {
            SET_STRING_ELT(result, offset + j, STRING_ELT(strings, j));
        }
        offset += n;
    }
    return result;
}
