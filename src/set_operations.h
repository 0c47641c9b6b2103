// set_operations.h: the results of the lookups, built from the answers of
// whatever index serves the call: one made for the call, or a prepared
// reference's (lookup_index.h). The intersection and the difference hold
// the inputs' own string handles, never copies of their texts; membership
// and positions are one logical or integer per query. Each result comes
// back unprotected, for the caller to hold before it next allocates.

#ifndef KAVRO_SET_OPERATIONS_H
#define KAVRO_SET_OPERATIONS_H

#include <Rcpp.h>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>
#include "lookup_answers.h"
#include "string_elements.h"
#include "unwind.h"

namespace kavro {

// Room for a lookup's ny positions: the library's memory, made outside the
// door, or an R vector made inside it where that cannot be had. positions()
// pushes one protection either way, which the caller pops.
class AnswerSpace {
public:
    explicit AnswerSpace(R_xlen_t ny) : own_(new (std::nothrow) int[ny > 0 ? ny : 1]), ny_(ny) {}
    int* positions() {
        if (own_) {
            PROTECT(R_NilValue);
            return own_.get();
        }
        return INTEGER(PROTECT(Rf_allocVector(INTSXP, ny_)));
    }

private:
    std::unique_ptr<int[]> own_;
    R_xlen_t ny_;
};

// out[k] = from[at[k]] for k in [0, n): the fill of both results. One
// function out of line, aligned to a cache line and with its loop inlined
// into it (flatten), so that the loop, which a call with few queries spends
// much of its time in, runs from the same place in every build.
// SET_STRING_ELT reads each string's header for the write barrier; in a
// large vector those are scattered, so they are fetched well ahead.
__attribute__((noinline, flatten, aligned(64))) inline void copy_picked(SEXP out, const SEXP* from, const int* at,
                                                                       R_xlen_t n, InterruptPoll& poll) {
    constexpr R_xlen_t ahead = 64;
    in_chunks(n, poll, [&](R_xlen_t begin, R_xlen_t end) {
        for (R_xlen_t k = begin; k < end; ++k) {
            if (k + ahead < n) prefetch(from[at[k + ahead]]);
            SET_STRING_ELT(out, k, from[at[k]]);
        }
    });
}

// The retained elements of x (mask: bit p set where x[p] stays) into out,
// in x's order; kept_at, room for nx positions, or null.
inline void fill_retained(SEXP x, int nx, const std::uint32_t* mask, int* kept_at, SEXP out, InterruptPoll& poll) {
    if (kept_at != nullptr) {
        int n = 0;
        for (int p = 0; p < nx; ++p) {
            kept_at[n] = p;
            n += (mask[p >> 5] >> (p & 31)) & 1u;
        }
        copy_picked(out, STRING_PTR_RO(x), kept_at, n, poll);
        return;
    }
    with_elements(x, [&](const auto& xs) {
        R_xlen_t k = 0;
        in_chunks(nx, poll, [&](R_xlen_t begin, R_xlen_t end) {
            for (R_xlen_t p = begin; p < end; ++p) {
                if (mask[p >> 5] & (1u << (p & 31))) SET_STRING_ELT(out, k++, xs[p]);
            }
        });
    }, Reads::stored_at_once);
}

// The elements of y whose text the lookup finds, in y's order.
// lookup(poll, answers) fills answers (lookup_answers.h) with every query's
// position in x (-1: absent); it runs inside the door. x_empty: nothing
// can be found, and the lookup is not run.
template <typename Lookup>
SEXP intersection(SEXP y, int ny, bool x_empty, Lookup lookup) {
    InterruptPoll poll(kPollLookups);
    AnswerSpace space(x_empty ? 0 : ny);   // no lookup runs over an empty x
    // Everything that reads the inputs or allocates runs in one door: an
    // ALTREP element method or a failed allocation may jump, and the holds on
    // x and y must still be given up.
    SEXP result = safely([&] {
        if (x_empty) return Rf_allocVector(STRSXP, 0);
        // An ALTREP y hands its queries over as they are read: its element
        // method is not asked a second time.
        int* hit_at = space.positions();
        SEXP queries = PROTECT(ALTREP(y) ? Rf_allocVector(STRSXP, ny) : R_NilValue);
        lookup(poll, Answers{hit_at, queries});
        if (poll.interrupted()) {
            UNPROTECT(2);
            return R_NilValue;
        }
        // The positions in y of the hits, in place of the answers (a hit's
        // place is never past its answer's), so that the result is
        // allocated once, at its final length. Hits and misses mix at
        // random: no branch on which.
        int n = 0;
        for (int i = 0; i < ny; ++i) {
            const int p = hit_at[i];
            hit_at[n] = i;
            n += p >= 0;
        }
        SEXP out = PROTECT(Rf_allocVector(STRSXP, n));
        copy_picked(out, STRING_PTR_RO(queries != R_NilValue ? queries : y), hit_at, n, poll);
        UNPROTECT(3);
        return poll.interrupted() ? R_NilValue : out;
    });
    poll.rethrow();
    return result;
}

// x without the element that the lookup lands on for each distinct text of
// y (ny of them), in x's order; lookup as for intersection().
template <typename Lookup>
SEXP difference(SEXP x, int nx, int ny, Lookup lookup) {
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

    AnswerSpace space(nx == 0 ? 0 : ny);   // no lookup runs over an empty x
    SEXP result = safely([&] {
        if (nx == 0) return Rf_allocVector(STRSXP, 0);   // nothing to keep
        int* landed = space.positions();
        lookup(poll, Answers{landed, R_NilValue});
        if (poll.interrupted()) {
            UNPROTECT(1);
            return R_NilValue;
        }
        int removed = 0;
        for (int i = 0; i < ny; ++i) {
            const int p = landed[i];
            const std::uint32_t word = p >= 0 ? static_cast<std::uint32_t>(p) >> 5 : words;
            const std::uint32_t bit = 1u << (p & 31);
            // A repeated text lands where its first copy did; count it once.
            removed += (mask[word] & bit) != 0;
            mask[word] &= ~bit;
        }
        SEXP out = PROTECT(Rf_allocVector(STRSXP, nx - removed));
        fill_retained(x, nx, mask, kept_at.get(), out, poll);
        UNPROTECT(2);
        return poll.interrupted() ? R_NilValue : out;
    });
    poll.rethrow();
    return result;
}

// One answer per element of y, in y's order: answer(position) for what the
// lookup found (position -1: absent), into a new vector of `type`, where
// the lookup puts its positions first. x_empty: nothing can be found, and
// the lookup is not run.
template <SEXPTYPE type, typename Answer, typename Lookup>
SEXP per_query(int ny, bool x_empty, Answer answer, Lookup lookup) {
    InterruptPoll poll(kPollLookups);
    SEXP result = safely([&] {
        SEXP out = PROTECT(Rf_allocVector(type, ny));
        int* values = type == LGLSXP ? LOGICAL(out) : INTEGER(out);
        if (x_empty) {
            std::fill(values, values + ny, -1);
        } else {
            lookup(poll, Answers{values, R_NilValue});
        }
        for (int i = 0; i < ny; ++i) values[i] = answer(values[i]);
        UNPROTECT(1);
        return poll.interrupted() ? R_NilValue : out;
    });
    poll.rethrow();
    return result;
}

// TRUE where the lookup finds y[i], FALSE elsewhere.
template <typename Lookup>
SEXP membership(int ny, bool x_empty, Lookup lookup) {
    return per_query<LGLSXP>(ny, x_empty, [](int p) { return static_cast<int>(p >= 0); }, lookup);
}

// The 1-based position in x where the lookup lands for y[i], or nomatch.
template <typename Lookup>
SEXP positions(int ny, bool x_empty, int nomatch, Lookup lookup) {
    return per_query<INTSXP>(ny, x_empty, [nomatch](int p) { return p >= 0 ? p + 1 : nomatch; }, lookup);
}

} // namespace kavro

#endif
