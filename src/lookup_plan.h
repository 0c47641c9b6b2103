// lookup_plan.h: which path a lookup of queries in a sorted x takes, and
// every threshold of that choice, named once. Two rules sit side by side:
// one for a call, which knows its nx references and ny queries, and one
// for a prepared reference (cf_reference()), which knows only its nx and
// serves calls of every size.
//
// The paths, all giving the plain binary search's answers:
// - "search" (interleaved_search.h): kLockstep lanes that take turns over
//   blocks of kSearchBlock queries, with the top levels of the search tree
//   compared by keys read once per call (top_levels.h) once the queries are
//   kTopMinQueries or more. It reads only the texts it probes, so it serves
//   calls with few queries, and every x that a table cannot serve.
// - "handle table" (handle_table.h): one pass over x (order_pass.h) checks
//   its order and puts each run of equal texts in a table with the position
//   the search lands on, so that a query is settled by one probe. Keyed by
//   string handles, so no query's text is read: for an x that holds its
//   strings and whose texts are ASCII but for a few.
// - "text table" (text_table.h): the same pass, keyed by texts: any other x.
//
// The plan only says whether a table may serve; x itself decides which,
// and whether any does, as the pass reads it. That ladder (handle table,
// else text table, else search) is LookupIndex::build() in lookup_index.h.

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

// A call's tables serve an x of kHashMinReference to kHashMaxReference
// elements where its queries' searches would cost more than the pass over
// x and the table: a query's search makes search_depth(nx) probes, and the
// pass and the table cost pass_per_probe(nx) / 10 probes for each element
// of x, as both were timed on users' kinds of text, each call's queries new
// to the branch predictor as a user's are: a search repeated on one query
// set has its compares learnt, and costs up to half as much. Below
// kHashMinReference a search is a few probes; above kHashMaxReference a
// table (8 or 16 bytes a slot) grows past reason.
constexpr int kHashMinReference = 16;
constexpr int kHashMaxReference = 1 << 26;

// The cost of the pass and the table per element of x, in tenths of a
// probe of the search, for x below kPassMidFrom elements (where x and its
// table lie in the caches), below kPassLargeFrom, and from there on.
constexpr int kPassPerProbeSmall = 10;
constexpr int kPassPerProbeMid = 13;
constexpr int kPassPerProbe = 15;
constexpr int kPassMidFrom = 1 << 13;
constexpr int kPassLargeFrom = 1 << 16;
inline int pass_per_probe(int nx) {
    return nx < kPassMidFrom ? kPassPerProbeSmall : nx < kPassLargeFrom ? kPassPerProbeMid : kPassPerProbe;
}

// The probes of the plain search over nx texts at most: floor(log2 nx) + 1.
inline int search_depth(int nx) {
    int depth = 0;
    while (depth < 31 && (std::int64_t{1} << depth) <= nx) ++depth;
    return depth;
}

// Whether a table pays for a call of ny queries in nx texts.
inline bool table_pays(int nx, R_xlen_t ny) {
    if (nx < kHashMinReference || nx > kHashMaxReference) return false;
    return static_cast<double>(ny) * search_depth(nx) * 10 >= static_cast<double>(nx) * pass_per_probe(nx);
}

// The fewest queries for which a table pays, over nx texts (nx within the
// tables' sizes).
inline R_xlen_t table_from(int nx) {
    const double least = static_cast<double>(nx) * pass_per_probe(nx) / (10.0 * search_depth(nx));
    R_xlen_t ny = static_cast<R_xlen_t>(least);
    while (!table_pays(nx, ny)) ++ny;
    while (ny > 0 && table_pays(nx, ny - 1)) --ny;
    return ny;
}

// From how many strings on a side the hints for them go out in bursts: past
// the pages that the TLB maps, a burst lets the page walks overlap; below,
// the same bursts crowd the fill buffers.
constexpr R_xlen_t kBurstFrom = R_xlen_t{1} << 20;

// A handle table keeps the runs whose texts are not ASCII in a list, which
// serves while they are at most one in kNonAsciiShare of x (kNonAsciiSlack
// more let through near the start): a query may then have to be looked for
// there by its bytes. Past that, the text table serves.
constexpr int kNonAsciiShare = 16;
constexpr int kNonAsciiSlack = 64;

// Where those runs are few beside a call's queries, at most one for every
// kQueriesPerMarkedRun of them, the table also keys each run's text under
// every mark R gives a string, so that no query needs its string read: the
// strings of those marks are made once per run. A reference counts as one
// call with as many queries as x has elements.
constexpr int kQueriesPerMarkedRun = 128;

// The top levels: none below kTopMinQueries queries, kTopFirstLevels from
// there, one more for every doubling of the queries, up to kMaxTopLevels
// (4,095 nodes of 80 bytes): about a node for every four queries, whose
// build costs less than the probes it saves from a few dozen queries on,
// in the caches as well as beyond them.
constexpr R_xlen_t kTopMinQueries = 16;
constexpr int kTopFirstLevels = 2;
constexpr int kMaxTopLevels = 12;

// The slot count of either table over nx texts: a power of two, for a load
// of a third to two thirds.
inline std::uint64_t table_slots_for(int nx) {
    std::uint64_t size = 8;
    while (size < static_cast<std::uint64_t>(nx) + static_cast<std::uint64_t>(nx) / 2 + 1) size <<= 1;
    return size;
}

// The room a handle table makes for runs whose texts are not ASCII.
inline int non_ascii_capacity_for(int nx) { return nx / kNonAsciiShare + 1; }

// Whether a table may serve, and its sizes.
struct IndexPlan {
    bool tables = false;              // a table may serve, if x allows
    std::uint64_t table_slots = 0;    // of either table
    int non_ascii_capacity = 0;       // of a handle table's list
    int marked_runs = 0;              // the most of those runs keyed by every mark

    // A call of ny queries in nx references: a table where its pass over x
    // costs less than the searches it saves (table_pays()).
    static IndexPlan for_call(int nx, R_xlen_t ny) { return with_tables(table_pays(nx, ny), nx, ny); }
    // A reference kept for call after call: a table for every size it can
    // be had for, since its pass is paid once.
    static IndexPlan for_reference(int nx) { return with_tables(nx >= 1 && nx <= kHashMaxReference, nx, nx); }

private:
    // The plan of `queries` queries in nx references.
    static IndexPlan with_tables(bool tables, int nx, R_xlen_t queries) {
        IndexPlan plan;
        if (!tables) return plan;
        plan.tables = true;
        plan.table_slots = table_slots_for(nx);
        plan.non_ascii_capacity = non_ascii_capacity_for(nx);
        plan.marked_runs = static_cast<int>(std::min<R_xlen_t>(plan.non_ascii_capacity, queries / kQueriesPerMarkedRun));
        return plan;
    }
};

// How many top levels the search of ny queries in nx texts makes; never
// more than the search tree over nx texts has.
inline int top_levels_for(int nx, R_xlen_t ny) {
    if (ny < kTopMinQueries) return 0;
    int levels = kTopFirstLevels;
    for (R_xlen_t q = ny / kTopMinQueries; q > 1 && levels < kMaxTopLevels; q /= 2) ++levels;
    return std::min(levels, search_depth(nx));
}

// The hint modes, as types, so that the loops they shape test nothing for
// them.
struct SpreadHints {
    static constexpr bool kBursts = false;
};
struct BurstHints {
    static constexpr bool kBursts = true;
};

// Calls f with the hint mode for a vector of n strings.
template <typename F>
void with_hints_for(R_xlen_t n, F f) {
    if (n >= kBurstFrom) {
        f(BurstHints{});
    } else {
        f(SpreadHints{});
    }
}

} // namespace kavro

#endif
