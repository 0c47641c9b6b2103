// sorted_runs.h: the builds of the hashed path's tables, each one pass over
// x in order that checks its byte order and puts every run of equal texts
// in the table with the position the plain search lands on. In a sorted x
// that position follows from where the run starts and ends alone.

#ifndef KAVRO_SORTED_RUNS_H
#define KAVRO_SORTED_RUNS_H

#include <Rcpp.h>
#include <algorithm>
#include "handle_table.h"
#include "inlining.h"
#include "lookup_plan.h"
#include "string_elements.h"
#include "text_compare.h"
#include "text_table.h"
#include "unwind.h"
#include "write_behind.h"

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

// The hints of a pass over x, at element i: the string kPassAhead on, sized
// as the text at hand, or with BurstHints the next kPassAhead strings from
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

// How often a pass asks whether the user interrupted, in elements.
constexpr int kPassPollEvery = 4096;
static_assert((kPassPollEvery & (kPassPollEvery - 1)) == 0, "tested by a mask");

// Makes the text table over x[0 .. nx-1] (nx > 0) with the hints of Hints.
// False when x is out of order (the table is then of no use) or when poll
// saw an interrupt.
template <typename Hints, typename XElements>
bool build_text_table_with(const XElements& x, int nx, InterruptPoll& poll, TextTable& table) {
    WriteBehind<TextTable, Hints> ring(table);
    SEXP run = x[0];   // the first copy of the current run's text
    int run_start = 0, run_len = LENGTH(run);
    const char* run_text = R_CHAR(run);
    for (int i = 1; i < nx; ++i) {
        prefetch_pass<Hints>(x, i, nx, run_len);
        SEXP s = x[i];
        if (s != run) {   // one handle means one text
            const char* text = R_CHAR(s);
            const int len = LENGTH(s);
            const int cmp = compare_texts(run_text, run_len, text, len);
            if (cmp > 0) return false;
            if (cmp < 0) {
                ring.add(TextTable::entry(run, landing_position(run_start, i - 1, nx), run_text, run_len));
                run = s;
                run_start = i;
                run_len = len;
                run_text = text;
            }
        }
        if ((i & (kPassPollEvery - 1)) == 0 && poll.tick(kPassPollEvery)) return false;
    }
    ring.add(TextTable::entry(run, landing_position(run_start, nx - 1, nx), run_text, run_len));
    ring.flush();
    return true;
}

// The same, with the hint mode for nx strings.
template <typename XElements>
bool build_text_table(const XElements& x, int nx, InterruptPoll& poll, TextTable& table) {
    bool built = false;
    with_hints_for(nx, [&](auto hints) { built = build_text_table_with<decltype(hints)>(x, nx, poll, table); });
    return built;
}

// The text "NA", which NA_STRING reads as.
inline bool na_text(const char* s, int len) { return len == 2 && s[0] == 'N' && s[1] == 'A'; }

// What the pass that builds a handle table tells of x.
struct RunScan {
    enum Verdict {
        handle_keyed,   // sorted, one handle per ASCII text but "NA", and
                        // few texts that are not ASCII: the table serves
        text_keyed,     // many texts that are not ASCII, or a second handle
                        // of an ASCII text: the order is left to the text
                        // table
        unsorted,       // out of byte order: the search serves
        interrupted
    };
    Verdict verdict = interrupted;
    int na_first = -1, na_last = -1;   // the run of the text "NA", if any
    SEXP na_cached = nullptr;          // the cached "NA" in that run, if any
};

// The pass of scan_runs(), run by run.
template <typename Hints, typename XElements>
class RunScanner {
public:
    RunScanner(const XElements& x, int nx, HandleTable& table) : x_(x), nx_(nx), table_(table), ring_(table) {}

    RunScan scan(InterruptPoll& poll) {
        scan_.verdict = RunScan::text_keyed;
        run_ = x_[0];
        run_text_ = R_CHAR(run_);
        run_len_ = LENGTH(run_);
        enter(run_, run_text_, run_len_, 0);
        for (int i = 1; i < nx_; ++i) {
            prefetch_pass<Hints>(x_, i, nx_, run_len_);
            if ((i & (kPassPollEvery - 1)) == 0 && poll.tick(kPassPollEvery)) {
                scan_.verdict = RunScan::interrupted;
                return scan_;
            }
            SEXP s = x_[i];
            if (s != run_ && !next(s, i)) return scan_;
        }
        if (!close(nx_)) return scan_;
        ring_.flush();
        scan_.verdict = RunScan::handle_keyed;
        return scan_;
    }

private:
    // A run starts at i with the string s: whether it is ASCII ("NA" is,
    // whatever R's flag says of NA_STRING), and where the run of "NA" starts
    // and what it holds.
    void enter(SEXP s, const char* text, int len, int i) {
        run_rare_ = !na_text(text, len) && !string_is_ascii(s, text, len);
        if (na_text(text, len)) {
            scan_.na_first = i;
            if (s != NA_STRING) scan_.na_cached = s;
        }
        run_start_ = i;
    }

    // The run that ends at i - 1 goes to its place; false when it cannot.
    bool close(int i) {
        const int landing = landing_position(run_start_, i - 1, nx_);
        if (run_rare_) return table_.add_rare(run_, landing, run_start_);
        if (run_start_ == scan_.na_first) {
            scan_.na_last = i - 1;
        } else {
            ring_.add(HandleTable::entry(run_, landing));
        }
        return true;
    }

    // The handle s at i, other than the run's; false when it settles the
    // verdict (left in scan_).
    bool next(SEXP s, int i) {
        const char* text = R_CHAR(s);
        const int len = LENGTH(s);
        const int cmp = compare_texts(run_text_, run_len_, text, len);
        if (cmp > 0) {
            scan_.verdict = RunScan::unsorted;
            return false;
        }
        if (cmp == 0) {
            // The same text under another handle: a text that is not ASCII
            // under another mark, or NA_STRING beside "NA"; an ASCII text
            // has no other.
            if (!run_rare_ && !na_text(text, len)) return false;
            if (!run_rare_ && s != NA_STRING) scan_.na_cached = s;
        } else {
            if (!close(i)) return false;
            enter(s, text, len, i);
        }
        run_ = s;
        run_text_ = text;
        run_len_ = len;
        return true;
    }

    const XElements& x_;
    const int nx_;
    HandleTable& table_;
    // The handle table's lines are asked for one by one at every size: in
    // bursts they were slower to write (DESIGN.md).
    WriteBehind<HandleTable, SpreadHints> ring_;
    RunScan scan_;
    SEXP run_ = nullptr;   // the run's latest handle
    const char* run_text_ = nullptr;
    int run_len_ = 0, run_start_ = 0;
    bool run_rare_ = false;   // the run's text is not ASCII
};

// Reads every text of x[0 .. nx-1] (nx > 0) once, in order, and puts each
// run in `table` as it ends. Stops at the first text that settles the
// verdict; the table serves only if it is handle_keyed, and the caller then
// keeps the run of "NA" beside it (HandleTable::keep_na()). The hints of
// the pass take the mode for nx strings.
template <typename XElements>
RunScan scan_runs(const XElements& x, int nx, InterruptPoll& poll, HandleTable& table) {
    RunScan scan;
    with_hints_for(nx, [&](auto hints) { scan = RunScanner<decltype(hints), XElements>(x, nx, table).scan(poll); });
    return scan;
}

// The landing of the run of "NA" that a scan found, -1 for none.
inline int na_landing(const RunScan& scan, int nx) {
    return scan.na_first < 0 ? -1 : landing_position(scan.na_first, scan.na_last, nx);
}

} // namespace kavro

#endif
