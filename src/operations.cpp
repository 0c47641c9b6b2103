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

// Memory hint only: asks for the cache line at p ahead of its use.
inline void prefetch(const void* p) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}

// strcmp(a, b), inline: the texts differ within their first few bytes as a
// rule, where a library call would cost more than the comparison.
inline int compare_text(const char* a, const char* b) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* q = reinterpret_cast<const unsigned char*>(b);
    while (*p != 0 && *p == *q) {
        ++p;
        ++q;
    }
    return static_cast<int>(*p) - static_cast<int>(*q);
}

// The string handles of a character vector, read straight from its data.
struct DataSlots {
    const SEXP* data;
    SEXP operator[](int i) const { return data[i]; }
    void prefetch_slot(int i) const { prefetch(data + i); }
    void prefetch_string(int i) const { prefetch(data[i]); }
};

// The string handles of an ALTREP vector (a deferred as.character(), say),
// read through STRING_ELT: asking for its data would make R expand all of it.
struct EltSlots {
    SEXP v;
    SEXP operator[](int i) const { return STRING_ELT(v, i); }
    void prefetch_slot(int) const {}
    void prefetch_string(int) const {}
};

// Calls f with the slots of v, read in the way that suits v.
template <typename F>
void with_slots(SEXP v, F f) {
    if (ALTREP(v)) {
        f(EltSlots{v});
    } else {
        f(DataSlots{STRING_PTR_RO(v)});
    }
}

// How many lookups run in lockstep: enough independent probes in flight to
// hide the memory accesses of each behind the work on the others, few
// enough that their state stays in L1. All of it is on the stack.
constexpr int kLockstep = 16;

// The sorted lookup, for the queries y[first .. first+n-1] (n <= kLockstep):
// binary search of each one's text in x[0 .. nx-1], which the caller
// guarantees to be sorted in non-decreasing byte order (strcmp; NA_STRING
// reads as "NA"). pos[g] is the 0-based position of the first probe whose
// text equals that of y[first+g], or -1.
//
// Each lookup probes exactly the positions of the plain loop
//     mid = lo + (hi - lo) / 2; cmp = strcmp(text, x[mid]); narrow lo or hi
// in the same order, so equal texts land on the same position, which the
// difference relies on. The lookups only take turns, one probe each per
// sweep. When a lookup settles on its next probe it reads the slot, starts
// fetching that string, and starts fetching the slots of both probes that
// can follow; by its next turn, a sweep later, they have arrived. So the
// cache misses of the group overlap instead of following one another.
template <typename XSlots, typename YSlots>
void sorted_lookup(const XSlots& x, int nx, const YSlots& y, int first, int n, int* pos) {
    int lo[kLockstep], hi[kLockstep], mid[kLockstep], live[kLockstep];
    SEXP query[kLockstep], probe[kLockstep];
    const char* text[kLockstep];

    for (int g = 0; g < n; ++g) pos[g] = -1;
    if (nx == 0) return;   // no probe at all, and no text of y is read

    // Starts fetching the slots of the two probes that can follow mid.
    auto prefetch_next = [&](int l, int m, int h) {
        if (l <= m - 1) x.prefetch_slot(l + (m - 1 - l) / 2);
        if (m + 1 <= h) x.prefetch_slot(m + 1 + (h - m - 1) / 2);
    };
    const int first_mid = (nx - 1) / 2;   // every lookup's first probe
    const SEXP first_probe = x[first_mid];
    int n_live = 0;
    for (int g = 0; g < n; ++g) {
        query[g] = y[first + g];
        text[g] = R_CHAR(query[g]);
        lo[g] = 0;
        hi[g] = nx - 1;
        mid[g] = first_mid;
        probe[g] = first_probe;
        live[n_live++] = g;
    }
    prefetch_next(0, first_mid, nx - 1);

    while (n_live > 0) {
        int kept = 0;
        for (int j = 0; j < n_live; ++j) {
            const int g = live[j];
            // One handle means one text: no bytes to compare.
            const int cmp = probe[g] == query[g] ? 0 : compare_text(text[g], R_CHAR(probe[g]));
            if (cmp == 0) {
                pos[g] = mid[g];
                continue;
            }
            // Either bound moves; written so as not to branch on the sign.
            lo[g] = cmp > 0 ? mid[g] + 1 : lo[g];
            hi[g] = cmp < 0 ? mid[g] - 1 : hi[g];
            if (lo[g] > hi[g]) continue;   // absent
            const int m = lo[g] + (hi[g] - lo[g]) / 2;   // no overflow of lo + hi
            mid[g] = m;
            probe[g] = x[m];
            prefetch(probe[g]);
            prefetch_next(lo[g], m, hi[g]);
            live[kept++] = g;
        }
        n_live = kept;
    }
}

// Runs the sorted lookup of every element of y in x and hands
// found(i, position) the results in the order of y (position -1: absent).
template <typename Found>
void lookup_each(SEXP x, int nx, SEXP y, int ny, Found found) {
    with_slots(x, [&](const auto& xs) {
        with_slots(y, [&](const auto& ys) {
            int pos[kLockstep];
            for (int first = 0; first < ny; first += kLockstep) {
                const int n = std::min(kLockstep, ny - first);
                // The next group's query strings, fetched while this group runs.
                for (int i = first + n; i < std::min(ny, first + 2 * kLockstep); ++i) {
                    ys.prefetch_string(i);
                }
                sorted_lookup(xs, nx, ys, first, n, pos);
                for (int g = 0; g < n; ++g) found(first + g, pos[g]);
            }
        });
    });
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
    lookup_each(x, nx, y, ny, [&](int i, int p) {
        if (p >= 0) SET_STRING_ELT(scratch, n++, STRING_ELT(y, i));
    });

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
    lookup_each(x, nx, y, ny, [&](int, int p) {
        if (p < 0) return;
        const std::uint32_t bit = 1u << (p & 31);
        // A repeated text lands where its first copy did; count it once.
        if (retained[p >> 5] & bit) {
            retained[p >> 5] &= ~bit;
            ++removed;
        }
    });

    Rcpp::CharacterVector result(Rf_allocVector(STRSXP, nx - removed));
    with_slots(x, [&](const auto& xs) {
        // SET_STRING_ELT reads each string's header for the write barrier;
        // in a large x those are scattered, so fetch them a little ahead.
        constexpr int ahead = 16;
        int k = 0;
        for (int p = 0; p < nx; ++p) {
            if (p + ahead < nx) xs.prefetch_string(p + ahead);
            if (retained[p >> 5] & (1u << (p & 31))) {
                SET_STRING_ELT(result, k++, xs[p]);
            }
        }
    });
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
