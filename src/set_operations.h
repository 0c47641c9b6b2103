// set_operations.h: the results of the lookups, built from the answers of
// whatever index serves the call: one made for the call, or a prepared
// reference's (lookup_index.h). The intersection and the difference hold
// the inputs' own string handles, never copies of their texts; membership
// and positions are one logical or integer per query.

#ifndef KAVRO_SET_OPERATIONS_H
#define KAVRO_SET_OPERATIONS_H

#include <Rcpp.h>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>
#include "string_elements.h"
#include "unwind.h"

namespace kavro {

// The elements of y whose text the lookup finds, in y's order. lookup(poll,
// found) hands found(query, position) every element's answer in y's order
// (position -1: absent); it runs inside the door. x_empty: nothing can be
// found, and the lookup is not run.
template <typename Lookup>
Rcpp::CharacterVector intersection(SEXP y, int ny, bool x_empty, Lookup lookup) {
    InterruptPoll poll(kPollLookups);
    // The positions in y of the hits, so that the result is allocated once,
    // at its final length, with no R vector of ny strings beside it. Not for
    // an ALTREP y, whose element method would be asked a second time: its
    // hits go to an R vector, as they do when this memory cannot be had.
    std::unique_ptr<int[]> hit_at(ALTREP(y) ? nullptr : new (std::nothrow) int[ny > 0 ? ny : 1]);

    // Everything that reads the inputs or allocates runs in one door: an
    // ALTREP element method or a failed allocation may jump, and the holds on
    // x and y must still be given up.
    SEXP result = safely([&] {
        if (x_empty) return Rf_allocVector(STRSXP, 0);
        if (hit_at) {
            int n = 0, i = 0;
            lookup(poll, [&](SEXP, int p) {
                // Hits and misses mix at random: no branch on which.
                hit_at[n] = i;
                n += p >= 0;
                ++i;
            });
            if (poll.interrupted()) return R_NilValue;
            SEXP out = PROTECT(Rf_allocVector(STRSXP, n));
            const SEXP* ys = STRING_PTR_RO(y);
            // SET_STRING_ELT reads each string's header; fetch them ahead.
            constexpr R_xlen_t ahead = 64;
            in_chunks(n, poll, [&](R_xlen_t begin, R_xlen_t end) {
                for (R_xlen_t k = begin; k < end; ++k) {
                    if (k + ahead < n) prefetch(ys[hit_at[k + ahead]]);
                    SET_STRING_ELT(out, k, ys[hit_at[k]]);
                }
            });
            UNPROTECT(1);
            return poll.interrupted() ? R_NilValue : out;
        }
        SEXP scratch = PROTECT(Rf_allocVector(STRSXP, ny));
        int n = 0;
        lookup(poll, [&](SEXP query, int p) {
            if (p >= 0) SET_STRING_ELT(scratch, n++, query);
        });
        if (poll.interrupted()) {
            UNPROTECT(1);
            return R_NilValue;
        }
        SEXP out = PROTECT(Rf_allocVector(STRSXP, n));
        const SEXP* hits = STRING_PTR_RO(scratch);
        in_chunks(n, poll, [&](R_xlen_t begin, R_xlen_t end) {
            for (R_xlen_t k = begin; k < end; ++k) SET_STRING_ELT(out, k, hits[k]);
        });
        UNPROTECT(2);
        return poll.interrupted() ? R_NilValue : out;
    });
    poll.rethrow();
    return Rcpp::CharacterVector(result);
}

// x without the element that the lookup lands on for each distinct text of
// y, in x's order; lookup as for intersection().
template <typename Lookup>
Rcpp::CharacterVector difference(SEXP x, int nx, Lookup lookup) {
    InterruptPoll poll(kPollLookups);
    // One bit per element of x, bit p & 31 of word p >> 5, set while x[p] is
    // retained, and one word more that is always 0: a miss clears a bit
    // there, so that hits and misses, which mix at random, take one path.
    // Owned by the vector, made before the door and freed after it on every
    // path out, a jump included.
    const std::uint32_t words = (static_cast<std::uint32_t>(nx) + 31u) >> 5;
    std::vector<std::uint32_t> retained(words + 1, ~0u);
    retained[words] = 0;
    std::uint32_t* mask = retained.data();
    // The positions of the retained elements, so that the fill takes no
    // branch on which are; not for an ALTREP x, whose strings are read by
    // its element method, nor when this memory cannot be had.
    std::unique_ptr<int[]> kept_at(ALTREP(x) ? nullptr : new (std::nothrow) int[nx > 0 ? nx : 1]);

    SEXP result = safely([&] {
        if (nx == 0) return Rf_allocVector(STRSXP, 0);   // nothing to keep
        int removed = 0;
        lookup(poll, [&](SEXP, int p) {
            const std::uint32_t word = p >= 0 ? static_cast<std::uint32_t>(p) >> 5 : words;
            const std::uint32_t bit = 1u << (p & 31);
            // A repeated text lands where its first copy did; count it once.
            removed += (mask[word] & bit) != 0;
            mask[word] &= ~bit;
        });
        if (poll.interrupted()) return R_NilValue;

        SEXP out = PROTECT(Rf_allocVector(STRSXP, nx - removed));
        // SET_STRING_ELT reads each string's header for the write barrier; in
        // a large x those are scattered, so fetch them well ahead.
        constexpr R_xlen_t ahead = 64;
        if (kept_at) {
            int n = 0;
            for (int p = 0; p < nx; ++p) {
                kept_at[n] = p;
                n += (mask[p >> 5] >> (p & 31)) & 1u;
            }
            const SEXP* xs = STRING_PTR_RO(x);
            in_chunks(n, poll, [&](R_xlen_t begin, R_xlen_t end) {
                for (R_xlen_t k = begin; k < end; ++k) {
                    if (k + ahead < n) prefetch(xs[kept_at[k + ahead]]);
                    SET_STRING_ELT(out, k, xs[kept_at[k]]);
                }
            });
        } else {
            with_elements(x, [&](const auto& xs) {
                R_xlen_t k = 0;
                in_chunks(nx, poll, [&](R_xlen_t begin, R_xlen_t end) {
                    for (R_xlen_t p = begin; p < end; ++p) {
                        if (mask[p >> 5] & (1u << (p & 31))) SET_STRING_ELT(out, k++, xs[p]);
                    }
                });
            }, Reads::stored_at_once);
        }
        UNPROTECT(1);
        return poll.interrupted() ? R_NilValue : out;
    });
    poll.rethrow();
    return Rcpp::CharacterVector(result);
}

// One answer per element of y, in y's order: answer(position) for what the
// lookup found (position -1: absent), into a new vector of `type`.
// x_empty: nothing can be found, and the lookup is not run.
template <SEXPTYPE type, typename Answer, typename Lookup>
SEXP per_query(int ny, bool x_empty, Answer answer, Lookup lookup) {
    InterruptPoll poll(kPollLookups);
    SEXP result = safely([&] {
        SEXP out = PROTECT(Rf_allocVector(type, ny));
        int* values = type == LGLSXP ? LOGICAL(out) : INTEGER(out);
        if (x_empty) {
            std::fill(values, values + ny, answer(-1));
        } else {
            int i = 0;
            lookup(poll, [&](SEXP, int p) { values[i++] = answer(p); });
        }
        UNPROTECT(1);
        return poll.interrupted() ? R_NilValue : out;
    });
    poll.rethrow();
    return result;
}

// TRUE where the lookup finds y[i], FALSE elsewhere.
template <typename Lookup>
Rcpp::LogicalVector membership(int ny, bool x_empty, Lookup lookup) {
    return Rcpp::LogicalVector(per_query<LGLSXP>(ny, x_empty, [](int p) { return static_cast<int>(p >= 0); }, lookup));
}

// The 1-based position in x where the lookup lands for y[i], or nomatch.
template <typename Lookup>
Rcpp::IntegerVector positions(int ny, bool x_empty, int nomatch, Lookup lookup) {
    return Rcpp::IntegerVector(per_query<INTSXP>(ny, x_empty, [nomatch](int p) { return p >= 0 ? p + 1 : nomatch; },
                                                 lookup));
}

} // namespace kavro

#endif
