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
#include "interleaved_search.h"
#include "string_slots.h"
#include "text_table.h"
#include "top_levels.h"
#include "unwind.h"
#include "zeroed_memory.h"

namespace kavro {

// The memory that a lookup needs beyond the stack: for calls that take the
// hashed path, the hash table's slots (1.5 to 3 slots of 16 bytes per
// element of x, zeroed, zeroed_memory.h); for calls with 1,024 queries or
// more, the top-level nodes (80 bytes each, about one per four queries,
// 4,095 at most). The caller makes it outside every door, so that it is
// given back however the call ends, a jump included; it is the system's,
// not R's, so that it makes R's collector run no sooner. What cannot be
// had is done without: the search serves instead of the table, and the
// search goes without top levels.
class LookupSpace {
public:
    LookupSpace(int nx, R_xlen_t ny) {
        if (hashed_path_pays(nx, ny)) {
            size_ = 1;
            while (size_ < static_cast<std::uint64_t>(nx) + static_cast<std::uint64_t>(nx) / 2 + 1) size_ <<= 1;
            slots_ = static_cast<TableSlot*>(table_memory_.allocate(size_ * sizeof(TableSlot)));
            if (slots_ == nullptr) size_ = 0;
        }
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
    TableSlot* slots() const { return slots_; }
    std::uint64_t size() const { return size_; }
    TopLevels top_levels() const {
        return TopLevels{key_.get(), meta_.get(), tail_.get(), handle_.get(), work_.get(), levels_, 1 << levels_};
    }

private:
    ZeroedMemory table_memory_;
    TableSlot* slots_ = nullptr;
    std::uint64_t size_ = 0;
    std::unique_ptr<std::uint64_t[]> key_;
    std::unique_ptr<TopMeta[]> meta_;
    std::unique_ptr<std::uint64_t[]> tail_;
    std::unique_ptr<SEXP[]> handle_;
    std::unique_ptr<TopWork[]> work_;
    int levels_ = 0;
};

// Runs the lookup of every element of y in x (nx > 0) and hands
// found(query, position) the results in the order of y (position -1:
// absent). space is the caller's LookupSpace(nx, ny). Stops early when poll
// sees an interrupt. Runs inside a door: the reads of an ALTREP vector may
// jump.
template <typename Found>
void lookup_each(SEXP x, int nx, SEXP y, int ny, const LookupSpace& space, InterruptPoll& poll,
                 Found found) {
    with_slots(x, [&](const auto& xs) {
        // Blocks of `size` queries, each settled by `settle`. Indices are
        // kept wide: a block that ends at 2^31 - 1 must not step past the
        // largest int.
        SEXP query[kSearchBlock];
        int pos[kSearchBlock];
        auto in_blocks = [&](int size, auto settle) {
            for (R_xlen_t first = 0; first < ny; first += size) {
                const int n = static_cast<int>(std::min<R_xlen_t>(size, ny - first));
                settle(first, n);
                for (int g = 0; g < n; ++g) found(query[g], pos[g]);
                if (poll.tick(static_cast<unsigned long>(n))) return;
            }
        };
        if (space.slots() != nullptr) {
            TextTable table(space.slots(), space.size());
            if (table.build(xs, nx, poll)) {
                with_slots(y, [&](const auto& ys) {
                    // The form of the hints, chosen once per call.
                    auto lookups = [&](auto bursts) {
                        in_blocks(kLockstep, [&](R_xlen_t first, int n) {
                            table_lookup<decltype(bursts)::value>(table, ys, ny, first, n, query, pos);
                        });
                    };
                    if (ny >= kBurstFrom) {
                        lookups(std::true_type{});
                    } else {
                        lookups(std::false_type{});
                    }
                });
                return;
            }
            if (poll.interrupted()) return;
        }
        TopLevels top = space.top_levels();
        if (!top.make(xs, nx, poll)) return;
        with_slots(y, [&](const auto& ys) {
            in_blocks(kSearchBlock, [&](R_xlen_t first, int n) {
                sorted_lookup(xs, nx, ys, first, n, ny, top, query, pos);
            });
        });
    });
}

} // namespace kavro

#endif
