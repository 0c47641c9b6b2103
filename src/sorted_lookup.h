// sorted_lookup.h: the lookup of query strings in a reference vector
// sorted in byte order, which the set operations share: the memory a call
// needs and the choice of its path. Its entry is lookup_each(), which hands
// each query's position in x to the caller.
//
// Every answer is the plain binary search's: probe mid = lo + (hi - lo) / 2,
// compare the texts as strcmp does, narrow lo or hi, and stop at the first
// probe whose text equals the query's. Equal texts therefore land on the same
// copy, which the difference relies on, and an x that is not sorted misses
// matches but never yields a false one. Two ways get there:
// - the search itself (interleaved_search.h), run for 32 queries at a time
//   so that the cache misses of their probes overlap, with the top levels
//   of the search compared by keys read once per call (top_levels.h);
// - for calls with many queries, one pass over x that checks its order and
//   puts its distinct texts in a hash table (text_table.h), each with the
//   position the search would land on. In a sorted x that position follows
//   from where the text's run of copies starts and ends alone, so every
//   query is then settled by one table probe. An x found out of order gets
//   the search.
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
#include <type_traits>
#include "handle_table.h"
#include "interleaved_search.h"
#include "string_slots.h"
#include "text_table.h"
#include "top_levels.h"
#include "unwind.h"
#include "zeroed_memory.h"

namespace kavro {

// The memory that a lookup needs beyond the stack: for calls that take the
// hashed path, the slots of the hash table that serves (1.5 to 3 slots per
// element of x, zeroed, zeroed_memory.h: 8 bytes a slot keyed by handles,
// 16 keyed by texts); for calls with 1,024 queries or more, the top-level
// nodes (80 bytes each, about one per four queries, 4,095 at most). The
// caller makes it outside every door, so that it is given back however the
// call ends, a jump included; the tables are mapped only once a call knows
// which one it needs (mapping never jumps). It is the system's, not R's, so
// that it makes R's collector run no sooner. What cannot be had is done
// without: the search serves instead of the table, and the search goes
// without top levels.
class LookupSpace {
public:
    LookupSpace(int nx, R_xlen_t ny) {
        if (hashed_path_pays(nx, ny)) size_ = table_slots_for(nx);
        // Also for a dense call, which the search serves if x proves out of order.
        levels_ = top_levels_for(nx, ny);
        if (levels_ > 0) {
            const std::size_t count = std::size_t{1} << levels_;
            key_.reset(new (std::nothrow) std::uint64_t[count]);
            meta_.reset(new (std::nothrow) TopMeta[count]);
            tail_.reset(new (std::nothrow) std::uint64_t[count * kTailWords]);
            handle_.reset(new (std::nothrow) SEXP[count]);
            work_.reset(new (std::nothrow) TopWork[count]);
            if (!key_ || !meta_ || !tail_ || !handle_ || !work_) levels_ = 0;
        }
    }
    // The slot count of either table over nx texts: a power of two, for a
    // load of a third to two thirds.
    static std::uint64_t table_slots_for(int nx) {
        std::uint64_t size = 8;
        while (size < static_cast<std::uint64_t>(nx) + static_cast<std::uint64_t>(nx) / 2 + 1) size <<= 1;
        return size;
    }
    // Whether the call may take the hashed path.
    bool hashed() const { return size_ != 0; }
    std::uint64_t size() const { return size_; }
    // The zeroed slots of each table, mapped on first use; null when they
    // cannot be had.
    TableSlot* text_slots() const {
        if (text_ == nullptr) text_ = static_cast<TableSlot*>(text_memory_.allocate(size_ * sizeof(TableSlot)));
        return text_;
    }
    HandleSlot* handle_slots() const {
        if (handles_ == nullptr) handles_ = static_cast<HandleSlot*>(handle_memory_.allocate(size_ * sizeof(HandleSlot)));
        return handles_;
    }
    // Room for the runs of a handle table that are not ASCII, at most one
    // run in kRareShare of x; null when it cannot be had.
    RareRun* rare_runs(int nx) const {
        if (rare_ == nullptr) rare_.reset(new (std::nothrow) RareRun[nx / kRareShare + 1]);
        return rare_.get();
    }
    TopLevels top_levels() const {
        return TopLevels{key_.get(), meta_.get(), tail_.get(), handle_.get(), work_.get(), levels_, 1 << levels_};
    }

private:
    std::uint64_t size_ = 0;
    mutable ZeroedMemory text_memory_, handle_memory_;
    mutable TableSlot* text_ = nullptr;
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

// Blocks of `size` queries of y, each settled by settle(first, n) into
// query[] and pos[], and handed to found() in y's order. Indices are kept
// wide: a block that ends at 2^31 - 1 must not step past the largest int.
template <typename Settle, typename Found>
void in_blocks(R_xlen_t ny, int size, InterruptPoll& poll, SEXP* query, int* pos, Settle settle,
               Found& found) {
    for (R_xlen_t first = 0; first < ny; first += size) {
        const int n = static_cast<int>(std::min<R_xlen_t>(size, ny - first));
        settle(first, n);
        for (int g = 0; g < n; ++g) found(query[g], pos[g]);
        if (poll.tick(static_cast<unsigned long>(n))) return;
    }
}

// The lookups of every element of y through a table already made, handed
// to found(query, position) in y's order (position -1: absent). Each runs
// inside a door: the reads of an ALTREP y may jump.
template <typename XSlots, typename Found>
void lookup_by_handles(const HandleTable& table, const XSlots& xs, SEXP y, R_xlen_t ny,
                       InterruptPoll& poll, Found& found) {
    SEXP query[kLockstep];
    int pos[kLockstep];
    with_slots(y, [&](const auto& ys) {
        in_blocks(ny, kLockstep, poll, query, pos, [&](R_xlen_t first, int n) {
            handle_lookup(table, xs, ys, first, n, query, pos);
        }, found);
    });
}

template <typename Found>
void lookup_by_texts(const TextTable& table, SEXP y, R_xlen_t ny, InterruptPoll& poll, Found& found) {
    SEXP query[kLockstep];
    int pos[kLockstep];
    with_slots(y, [&](const auto& ys) {
        // The form of the hints, chosen once per call.
        auto lookups = [&](auto bursts) {
            in_blocks(ny, kLockstep, poll, query, pos, [&](R_xlen_t first, int n) {
                table_lookup<decltype(bursts)::value>(table, ys, ny, first, n, query, pos);
            }, found);
        };
        if (ny >= kBurstFrom) {
            lookups(std::true_type{});
        } else {
            lookups(std::false_type{});
        }
    });
}

// The search of every element of y in x[0 .. nx-1], with the top levels
// that `space` has room for.
template <typename XSlots, typename Found>
void lookup_by_search(const XSlots& xs, int nx, SEXP y, R_xlen_t ny, const LookupSpace& space,
                      InterruptPoll& poll, Found& found) {
    SEXP query[kSearchBlock];
    int pos[kSearchBlock];
    TopLevels top = space.top_levels();
    if (!top.make(xs, nx, poll)) return;
    with_slots(y, [&](const auto& ys) {
        in_blocks(ny, kSearchBlock, poll, query, pos, [&](R_xlen_t first, int n) {
            sorted_lookup(xs, nx, ys, first, n, ny, top, query, pos);
        }, found);
    });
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
    HandleSlot* handle_slots = held != nullptr ? space.handle_slots() : nullptr;
    RareRun* rare = handle_slots != nullptr ? space.rare_runs(nx) : nullptr;
    if (rare != nullptr) {
        const DataSlots xs{held, string_text_offset()};
        HandleTable table(handle_slots, space.size(), rare, nx / kRareShare + 1);
        const RunScan scan = scan_runs(xs, nx, poll, table);
        if (scan.verdict == RunScan::interrupted) return;
        unsorted = scan.verdict == RunScan::unsorted;
        if (scan.verdict == RunScan::handle_keyed) {
            int protected_count = 0;
            table.finish(nx, scan.na_first, scan.na_last, cached_na(scan, &protected_count));
            lookup_by_handles(table, xs, y, ny, poll, found);
            UNPROTECT(protected_count);
            return;
        }
    }
    with_slots(x, [&](const auto& xs) {
        TableSlot* text_slots = space.hashed() && !unsorted ? space.text_slots() : nullptr;
        if (text_slots != nullptr) {
            TextTable table(text_slots, space.size());
            if (table.build(xs, nx, poll)) {
                lookup_by_texts(table, y, ny, poll, found);
                return;
            }
            if (poll.interrupted()) return;
        }
        lookup_by_search(xs, nx, y, ny, space, poll, found);
    });
}

} // namespace kavro

#endif
