// order_pass.h: the pass over x in order that both tables' builds run. It
// checks x's byte order, text by text, and hands each run of equal texts to
// the build as it ends, so that the build can put it in its table with the
// position the plain search lands on in it: in a sorted x that position
// follows from where the run starts and ends alone.

#ifndef KAVRO_ORDER_PASS_H
#define KAVRO_ORDER_PASS_H

#include <Rcpp.h>
#include <algorithm>
#include <type_traits>
#include "inlining.h"
#include "lookup_plan.h"
#include "string_elements.h"
#include "text_compare.h"
#include "unwind.h"

namespace kavro {

// The position at which the plain search over a sorted x of nx elements
// first probes inside [a, b], the run of copies of the text looked for:
// every probe before it lies wholly below or above the run.
inline int landing_position(int a, int b, int nx) {
    if (a == b) return a;   // the only position that holds the text
    int lo = 0, hi = nx - 1;
    for (;;) {
        const int mid = lo + (hi - lo) / 2;
        if (mid < a) {
            lo = mid + 1;
        } else if (mid > b) {
            hi = mid - 1;
        } else {
            return mid;
        }
    }
}

// The text "NA", which NA_STRING reads as.
inline bool na_text(const char* s, int len) { return len == 2 && s[0] == 'N' && s[1] == 'A'; }

// The hints of the pass, at element i: the string kPassAhead on, sized as
// the text at hand, or with BurstHints the next kPassAhead strings from
// kPassAhead on, once every kPassAhead elements.
constexpr int kPassAhead = 16;
template <typename Hints, typename XElements>
KAVRO_INLINE void prefetch_pass(const XElements& x, int i, int nx, int len) {
    if (!Hints::kBursts) {
        if (i + kPassAhead < nx) x.prefetch_text_sized(i + kPassAhead, len);
    } else if (i % kPassAhead == 1) {
        const int end = std::min(nx, i + 2 * kPassAhead);
        for (int k = i + kPassAhead; k < end; ++k) x.prefetch_text_sized(k, len);
    }
}

// How often the pass asks whether the user interrupted, in elements.
constexpr int kPassPollEvery = 4096;
static_assert((kPassPollEvery & (kPassPollEvery - 1)) == 0, "tested by a mask");

// How a pass ended.
struct PassOutcome {
    enum Verdict {
        in_order,      // x is sorted, and every run went to the build
        unsorted,      // x[unsorted_at - 1] > x[unsorted_at] in byte order
        refused,       // the build cannot take x (it says why)
        interrupted
    };
    Verdict verdict;
    int unsorted_at;   // 0-based; -1 unless unsorted
};

// Reads every text of x[0 .. nx-1] (nx > 0) once, in order, and tells
// `runs`, the build's side of the pass, of each run:
//   runs.start(s, text, len, i)  a run of the text of s starts at i;
//   runs.same_text(s)            s, another handle, holds the run's text;
//   runs.end(first, last)        the run [first, last] has ended;
//   runs.ahead(s)                s is the element kPassAhead on (only where
//                                Runs::kLooksAhead, and x holds its strings).
// same_text() and end() answer false when the build cannot take x, which
// ends the pass. It stops at the first element out of order too.
template <typename Hints, typename XElements, typename Runs>
PassOutcome order_pass(const XElements& x, int nx, InterruptPoll& poll, Runs& runs) {
    SEXP run = x[0];   // the run's latest handle
    const char* run_text = R_CHAR(run);
    int run_len = text_length(run), run_start = 0;
    runs.start(run, run_text, run_len, 0);
    for (int i = 1; i < nx; ++i) {
        prefetch_pass<Hints>(x, i, nx, run_len);
        if constexpr (Runs::kLooksAhead && std::is_same_v<XElements, DataElements>) {
            if (i + kPassAhead < nx) runs.ahead(x[i + kPassAhead]);
        }
        if ((i & (kPassPollEvery - 1)) == 0 && poll.tick(kPassPollEvery)) {
            return {PassOutcome::interrupted, -1};
        }
        SEXP s = x[i];
        if (s == run) continue;   // one handle means one text
        const char* text = R_CHAR(s);
        const int len = text_length(s);
        const int cmp = compare_texts(run_text, run_len, text, len);
        if (cmp > 0) return {PassOutcome::unsorted, i};
        if (cmp == 0) {
            if (!runs.same_text(s)) return {PassOutcome::refused, -1};
        } else {
            if (!runs.end(run_start, i - 1)) return {PassOutcome::refused, -1};
            runs.start(s, text, len, i);
            run_start = i;
        }
        run = s;
        run_text = text;
        run_len = len;
    }
    if (!runs.end(run_start, nx - 1)) return {PassOutcome::refused, -1};
    return {PassOutcome::in_order, -1};
}

// The pass with the hint mode for nx strings.
template <typename XElements, typename Runs>
PassOutcome order_pass(const XElements& x, int nx, InterruptPoll& poll, Runs& runs) {
    PassOutcome outcome{PassOutcome::interrupted, -1};
    with_hints_for(nx, [&](auto hints) { outcome = order_pass<decltype(hints)>(x, nx, poll, runs); });
    return outcome;
}

// The side of a pass that only checks the order: every run is taken.
struct AnyRuns {
    static constexpr bool kLooksAhead = false;
    void ahead(SEXP) {}
    void start(SEXP, const char*, int, int) {}
    bool same_text(SEXP) { return true; }
    bool end(int, int) { return true; }
};

// Whether x[0 .. nx-1] (nx > 0) is in byte order, by the very pass that
// the builds run: in_order, or unsorted and where, or interrupted.
template <typename XElements>
PassOutcome check_order(const XElements& x, int nx, InterruptPoll& poll) {
    AnyRuns runs;
    return order_pass(x, nx, poll, runs);
}

// check_order() over a character vector of nx > 0 elements, read as suits
// it. Runs inside a door: an ALTREP vector's reads may jump.
inline PassOutcome check_vector_order(SEXP x, int nx, InterruptPoll& poll) {
    PassOutcome outcome{PassOutcome::interrupted, -1};
    with_elements(x, [&](const auto& xs) { outcome = check_order(xs, nx, poll); });
    return outcome;
}

} // namespace kavro

#endif
