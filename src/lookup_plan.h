// lookup_plan.h: which path a lookup of ny queries in a sorted x of nx
// elements takes, and the sizes it works with. Every threshold of that
// choice is named here, once; the mechanisms it chooses among live in their
// own headers, and DESIGN.md gives the measurements behind each number.
//
// The paths, all giving the plain binary search's answers:
// - the search (interleaved_search.h): kLockstep lanes that take turns over
//   blocks of kSearchBlock queries, with the top levels of the search tree
//   compared by keys read once per call (top_levels.h) once the queries are
//   kTopMinQueries or more;
// - the hashed path, for calls with many queries (hashed_path_pays()): one
//   pass over x checks its order and puts each run of equal texts in a
//   table with the position the search lands on (sorted_runs.h), so that a
//   query is settled by one probe. An x whose elements are its own handles
//   and whose texts are ASCII is keyed by handles (handle_table.h), any
//   other by texts (text_table.h); an x out of order gets the search.
//
// The hints of a pass and of the lookups over a vector of a million strings
// or more go out in bursts (BurstHints), below that one string at a time
// (SpreadHints): the mode is a type, chosen once per call.

#ifndef KAVRO_LOOKUP_PLAN_H
#define KAVRO_LOOKUP_PLAN_H

#include <Rcpp.h>
#include <algorithm>
#include <cstdint>

namespace kavro {

// How many queries a lookup settles at a time, on either path: enough
// independent reads in flight to hide each one's misses behind the others',
// few enough that their state stays in L1. All of it is on the stack.
constexpr int kLockstep = 32;

// How many queries the search takes in one block: lanes run dry only at a
// block's end, so a long block keeps them full; its results wait on the
// stack (12 bytes a query) until the block is handed on in order.
constexpr int kSearchBlock = 1024;

// The hashed path serves an x of kHashMinReference to kHashMaxReference
// elements, with at least one query for every kHashQueryShare of them:
// below that share, or below that size, the searches cost less than a pass
// over x; above that size the table (8 or 16 bytes a slot) grows past reason.
constexpr int kHashMinReference = 2048;
constexpr int kHashMaxReference = 1 << 26;
constexpr int kHashQueryShare = 6;

// From how many strings on a side the hints for them go out in bursts: past
// the pages that the TLB maps, a burst lets the page walks overlap; below,
// the same bursts crowd the fill buffers.
constexpr R_xlen_t kBurstFrom = R_xlen_t{1} << 20;

// A handle-keyed table keeps the runs that are not ASCII in a list, which
// serves while they are at most one in kRareShare of x (kRareSlack more let
// through near the start); past that, the text table serves.
constexpr int kRareShare = 16;
constexpr int kRareSlack = 64;

// The top levels: none below kTopMinQueries queries, kTopFirstLevels from
// there, one more for every doubling of the queries, up to kMaxTopLevels
// (4,095 nodes of 80 bytes).
constexpr R_xlen_t kTopMinQueries = 1024;
constexpr int kTopFirstLevels = 8;
constexpr int kMaxTopLevels = 12;

// Whether a call of ny queries in nx texts may take the hashed path.
inline bool hashed_path_pays(int nx, R_xlen_t ny) {
    return nx >= kHashMinReference && nx <= kHashMaxReference && ny >= nx / kHashQueryShare;
}

// The slot count of either table over nx texts: a power of two, for a load
// of a third to two thirds.
inline std::uint64_t table_slots_for(int nx) {
    std::uint64_t size = 8;
    while (size < static_cast<std::uint64_t>(nx) + static_cast<std::uint64_t>(nx) / 2 + 1) size <<= 1;
    return size;
}

// The room a handle-keyed table makes for runs that are not ASCII.
inline int rare_capacity_for(int nx) { return nx / kRareShare + 1; }

// How many top levels a call of ny queries in nx texts makes; never more
// than the search tree over nx texts has.
inline int top_levels_for(int nx, R_xlen_t ny) {
    if (ny < kTopMinQueries) return 0;
    int levels = kTopFirstLevels;
    for (R_xlen_t q = ny / kTopMinQueries; q > 1 && levels < kMaxTopLevels; q /= 2) ++levels;
    int depth = 0;
    while (depth < 31 && (std::int64_t{1} << depth) <= nx) ++depth;
    return std::min(levels, depth);
}

// The hint modes, as types, so that the loops they shape test nothing for
// them.
struct SpreadHints {
    static constexpr bool kBursts = false;
};
struct BurstHints {
    static constexpr bool kBursts = true;
};

// Whether the hints over a vector of n strings go out in bursts.
inline bool hints_in_bursts(R_xlen_t n) { return n >= kBurstFrom; }

// Calls f with the hint mode for a vector of n strings.
template <typename F>
void with_hints_for(R_xlen_t n, F f) {
    if (hints_in_bursts(n)) {
        f(BurstHints{});
    } else {
        f(SpreadHints{});
    }
}

// The path and sizes of one call, decided from nx and ny alone; the kinds
// of x (its handles held or made by a method, its texts ASCII or not, its
// order) pick among the hashed path's tables as the pass reads x.
struct LookupPlan {
    LookupPlan(int nx, R_xlen_t ny)
        : hashed(hashed_path_pays(nx, ny)), table_slots(hashed ? table_slots_for(nx) : 0),
          rare_capacity(rare_capacity_for(nx)), top_levels(top_levels_for(nx, ny)) {}
    bool hashed;                 // the hashed path may serve
    std::uint64_t table_slots;   // of either table; 0 off the hashed path
    int rare_capacity;           // runs that are not ASCII a handle table keeps
    int top_levels;              // of the search, should it serve
};

} // namespace kavro

#endif
