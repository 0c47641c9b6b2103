// sorted_lookup.h: the lookup of query strings in a reference vector
// sorted in byte order, which the set operations share: the memory a call
// needs, and the path its LookupPlan (lookup_plan.h) and x's kind choose.
// Its entry is lookup_each(), which hands each query's position in x to the
// caller.
//
// Every answer is the plain binary search's: probe mid = lo + (hi - lo) / 2,
// compare the texts as strcmp does, narrow lo or hi, and stop at the first
// probe whose text equals the query's. Equal texts therefore land on the same
// copy, which the difference relies on, and an x that is not sorted misses
// matches but never yields a false one.
//
// Text is read only through R_CHAR and LENGTH, never past its end; the
// addresses handed to prefetch are hints and need not be anything.

#ifndef KAVRO_SORTED_LOOKUP_H
#define KAVRO_SORTED_LOOKUP_H

#include <Rcpp.h>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include "handle_table.h"
#include "interleaved_search.h"
#include "lookup_plan.h"
#include "sorted_runs.h"
#include "string_elements.h"
#include "text_table.h"
#include "top_levels.h"
#include "unwind.h"
#include "zeroed_memory.h"

namespace kavro {

// The memory that a lookup needs beyond the stack, as its plan sizes it:
// for calls that may take the hashed path, the slots of the table that
// serves (zeroed, zeroed_memory.h); for calls with kTopMinQueries queries
// or more, the top-level nodes (80 bytes each). The caller makes it outside
// every door, so that it is given back however the call ends, a jump
// included; the tables are mapped only once a call knows which one it needs
// (mapping never jumps). It is the system's, not R's, so that it makes R's
// collector run no sooner. What cannot be had is done without: the search
// serves instead of the table, and the search goes without top levels.
class LookupSpace {
public:
    LookupSpace(int nx, R_xlen_t ny) : plan_(nx, ny) {
        // Also for a dense call, which the search serves if x proves out of order.
        int levels = plan_.top_levels;
        if (levels > 0) {
            const std::size_t count = std::size_t{1} << levels;
            key_.reset(new (std::nothrow) std::uint64_t[count]);
            meta_.reset(new (std::nothrow) TopMeta[count]);
            tail_.reset(new (std::nothrow) std::uint64_t[count * kTailWords]);
            handle_.reset(new (std::nothrow) SEXP[count]);
            work_.reset(new (std::nothrow) TopWork[count]);
            if (!key_ || !meta_ || !tail_ || !handle_ || !work_) levels = 0;
        }
        levels_ = levels;
    }
    const LookupPlan& plan() const { return plan_; }
    // Whether the call may take the hashed path.
    bool hashed() const { return plan_.hashed; }
    std::uint64_t size() const { return plan_.table_slots; }
    // The zeroed slots of each table, mapped on first use; null when they
    // cannot be had.
    TextSlot* text_slots() const {
        if (text_ == nullptr) text_ = static_cast<TextSlot*>(text_memory_.allocate(size() * sizeof(TextSlot)));
        return text_;
    }
    HandleSlot* handle_slots() const {
        if (handles_ == nullptr) {
            handles_ = static_cast<HandleSlot*>(handle_memory_.allocate(size() * sizeof(HandleSlot)));
        }
        return handles_;
    }
    // Room for the runs of a handle table that are not ASCII; null when it
    // cannot be had.
    RareRun* rare_runs() const {
        if (rare_ == nullptr) rare_.reset(new (std::nothrow) RareRun[plan_.rare_capacity]);
        return rare_.get();
    }
    TopLevels top_levels() const {
        return TopLevels{key_.get(), meta_.get(), tail_.get(), handle_.get(), work_.get(), levels_, 1 << levels_};
    }

private:
    LookupPlan plan_;
    mutable ZeroedMemory text_memory_, handle_memory_;
    mutable TextSlot* text_ = nullptr;
    mutable HandleSlot* handles_ = nullptr;
    mutable std::unique_ptr<RareRun[]> rare_;
    std::unique_ptr<std::uint64_t[]> key_;
    std::unique_ptr<TopMeta[]> meta_;
    std::unique_ptr<std::uint64_t[]> tail_;
    std::unique_ptr<SEXP[]> handle_;
    std::unique_ptr<TopWork[]> work_;
    int levels_ = 0;
};

// The string handles of x when x holds them itself: a plain vector, or an
// ALTREP one that has its data (an expanded deferred vector, say); null for
// an ALTREP vector whose element method may hand out strings that nothing
// holds. Its method is asked inside a door.
inline const SEXP* held_elements(SEXP x) {
    if (!ALTREP(x)) return STRING_PTR_RO(x);
    return static_cast<const SEXP*>(DATAPTR_OR_NULL(x));
}

// The cached "NA", which a handle-keyed x must know whether it holds it or
// only NA_STRING: scan.na_cached, or made (and protected by the caller) when
// x's run of "NA" holds NA_STRING alone. Null when x has no such run.
inline SEXP cached_na(const RunScan& scan, int* protected_count) {
    if (scan.na_first < 0) return nullptr;
    if (scan.na_cached != nullptr) return scan.na_cached;
    ++*protected_count;
    return PROTECT(Rf_mkChar("NA"));
}

// Blocks of kBlock queries of y, each settled by settle(first, n) into
// query[] and pos[], and handed to found() in y's order. Indices are kept
// wide: a block that ends at 2^31 - 1 must not step past the largest int.
template <int kBlock, typename Settle, typename Found>
void in_blocks(R_xlen_t ny, InterruptPoll& poll, Settle settle, Found& found) {
    SEXP query[kBlock];
    int pos[kBlock];
    for (R_xlen_t first = 0; first < ny; first += kBlock) {
        const int n = static_cast<int>(std::min<R_xlen_t>(kBlock, ny - first));
        settle(first, n, query, pos);
        for (int g = 0; g < n; ++g) found(query[g], pos[g]);
        if (poll.tick(static_cast<unsigned long>(n))) return;
    }
}

// The lookups of every element of y through a table already made, handed
// to found(query, position) in y's order (position -1: absent). Each runs
// inside a door: the reads of an ALTREP y may jump.
template <typename XElements, typename Found>
void lookup_by_handles(const HandleTable& table, const XElements& xs, SEXP y, R_xlen_t ny,
                       InterruptPoll& poll, Found& found) {
    with_elements(y, [&](const auto& ys) {
        in_blocks<kLockstep>(ny, poll, [&](R_xlen_t first, int n, SEXP* query, int* pos) {
            handle_lookup_block(table, xs, ys, first, n, query, pos);
        }, found);
    });
}

template <typename Hints, typename YElements, typename Found>
void texts_in_blocks(const TextTable& table, const YElements& ys, R_xlen_t ny, InterruptPoll& poll,
                     Found& found) {
    in_blocks<kLockstep>(ny, poll, [&](R_xlen_t first, int n, SEXP* query, int* pos) {
        text_lookup_block<Hints>(table, ys, ny, first, n, query, pos);
    }, found);
}

template <typename Found>
void lookup_by_texts(const TextTable& table, SEXP y, R_xlen_t ny, InterruptPoll& poll, Found& found) {
    with_elements(y, [&](const auto& ys) {
        with_hints_for(ny, [&](auto hints) { texts_in_blocks<decltype(hints)>(table, ys, ny, poll, found); });
    });
}

// The search of every element of y in x[0 .. nx-1], with the top levels
// that `space` has room for.
template <typename XElements, typename Found>
void lookup_by_search(const XElements& xs, int nx, SEXP y, R_xlen_t ny, const LookupSpace& space,
                      InterruptPoll& poll, Found& found) {
    TopLevels top = space.top_levels();
    if (!top.make(xs, nx, poll)) return;
    with_elements(y, [&](const auto& ys) {
        in_blocks<kSearchBlock>(ny, poll, [&](R_xlen_t first, int n, SEXP* query, int* pos) {
            search_block(xs, nx, ys, first, n, ny, top, query, pos);
        }, found);
    });
}

// The handle-keyed try of the hashed path, for an x that holds its strings
// (held): the verdict of its pass, and the lookups done where it is
// handle_keyed. text_keyed too where the table's memory cannot be had.
template <typename Found>
RunScan::Verdict lookup_through_handles(const SEXP* held, int nx, SEXP y, R_xlen_t ny,
                                        const LookupSpace& space, InterruptPoll& poll, Found& found) {
    HandleSlot* slots = space.handle_slots();
    RareRun* rare = slots != nullptr ? space.rare_runs() : nullptr;
    if (rare == nullptr) return RunScan::text_keyed;
    const DataElements xs{held, string_text_offset()};
    HandleTable table(slots, space.size(), rare, space.plan().rare_capacity);
    const RunScan scan = scan_runs(xs, nx, poll, table);
    if (scan.verdict != RunScan::handle_keyed) return scan.verdict;
    int protected_count = 0;
    table.keep_na(na_landing(scan, nx), cached_na(scan, &protected_count));
    lookup_by_handles(table, xs, y, ny, poll, found);
    UNPROTECT(protected_count);
    return scan.verdict;
}

// The text-keyed try of the hashed path; false when it did not serve and
// the call has not stopped: the search serves then.
template <typename XElements, typename Found>
bool lookup_through_texts(const XElements& xs, int nx, SEXP y, R_xlen_t ny, const LookupSpace& space,
                          InterruptPoll& poll, Found& found) {
    TextSlot* slots = space.text_slots();
    if (slots == nullptr) return false;
    TextTable table(slots, space.size());
    const bool built = build_text_table(xs, nx, poll, table);
    if (built) lookup_by_texts(table, y, ny, poll, found);
    return built || poll.interrupted();
}

// Runs the lookup of every element of y in x (nx > 0) and hands
// found(query, position) the results in the order of y (position -1:
// absent). space is the caller's LookupSpace(nx, ny). Stops early when poll
// sees an interrupt. Runs inside a door: the reads of an ALTREP vector may
// jump.
template <typename Found>
void lookup_each(SEXP x, int nx, SEXP y, int ny, const LookupSpace& space, InterruptPoll& poll,
                 Found found) {
    bool unsorted = false;
    // An x that holds its strings and whose texts are ASCII is keyed by its
    // handles, which settle a query without reading its text.
    const SEXP* held = space.hashed() ? held_elements(x) : nullptr;
    if (held != nullptr) {
        const RunScan::Verdict verdict = lookup_through_handles(held, nx, y, ny, space, poll, found);
        if (verdict == RunScan::handle_keyed || verdict == RunScan::interrupted) return;
        unsorted = verdict == RunScan::unsorted;
    }
    with_elements(x, [&](const auto& xs) {
        if (space.hashed() && !unsorted && lookup_through_texts(xs, nx, y, ny, space, poll, found)) return;
        lookup_by_search(xs, nx, y, ny, space, poll, found);
    });
}

} // namespace kavro

#endif
