// interleaved_search.h: the binary search of a group of queries in x,
// interleaved so that the cache misses of their probes overlap, each query
// probing exactly the positions of the plain loop.

#ifndef KAVRO_INTERLEAVED_SEARCH_H
#define KAVRO_INTERLEAVED_SEARCH_H

#include <Rcpp.h>
#include <algorithm>
#include <cstddef>
#include "string_slots.h"
#include "text_compare.h"
#include "top_levels.h"

namespace kavro {

// Bound updates after a probe at mid that did not match, without a branch on
// the sign of cmp: lo = mid + 1 above, hi = mid - 1 below.
inline void narrow(int cmp, int mid, int& lo, int& hi) {
    const int above = -static_cast<int>(cmp > 0);   // all ones or zero
    lo = ((mid + 1) & above) | (lo & ~above);
    hi = ((mid - 1) & ~above) | (hi & above);
}

// The state of one lookup in flight.
struct Lane {
    int lo, hi, mid;
    SEXP probe;        // x[mid]
    const char* text;  // the query's text
    int len;           // and its length
};

// The sorted lookup, for the queries y[first .. first+n-1] (n <= kLockstep):
// binary search of each one's text in x[0 .. nx-1], which the caller
// guarantees to be sorted in non-decreasing byte order (strcmp; NA_STRING
// reads as "NA"), nx > 0. query[g] is set to the handle of y[first+g] and
// pos[g] to the 0-based position of the first probe whose text equals its
// text, or -1.
//
// Each lookup probes exactly the positions of the plain loop
//     mid = lo + (hi - lo) / 2; cmp = strcmp(text, x[mid]); narrow lo or hi
// in the same order, so equal texts land on the same position, which the
// difference relies on. The probes of the top levels are compared by key
// when `top` is made; a tie of keys whose texts go on is settled by the
// texts. Below them the lookups take turns, two sweeps per probe: in a
// compare sweep each one compares with its probe, narrows, and asks for the
// slot of its next probe; in the fetch sweep that follows, the slot has
// arrived and it asks for that string, which has arrived by the next compare
// sweep. So the cache misses of the group overlap instead of following one
// another, and no line is fetched that the search does not use (fetching
// the slots of both probes that can follow, one of them in vain, takes
// fill buffers from the misses that count).
template <typename XSlots, typename YSlots>
void sorted_lookup(const XSlots& x, int nx, const YSlots& y, R_xlen_t first, int n,
                   const TopLevels& top, SEXP* query, int* pos) {
    Lane lane[kLockstep];
    int live[kLockstep];
    int n_live = 0;
    // Where a string's text starts in its node: for prefetch hints only.
    const std::ptrdiff_t text_offset = R_CHAR(R_BlankString) - reinterpret_cast<const char*>(R_BlankString);

    // A query with the handle of the one before it has its text, so it
    // lands where that one does: runs (rep(), a sorted y, a compact ALTREP
    // vector) are searched once per group, and copy the result at the end.
    for (int g = 0; g < n; ++g) {
        pos[g] = -1;
        query[g] = y[first + g];
        if (g > 0 && query[g] == query[g - 1]) continue;
        Lane& l = lane[g];
        l.text = R_CHAR(query[g]);
        l.len = LENGTH(query[g]);
        l.lo = 0;
        l.hi = nx - 1;
        bool found = false;
        for (int node = 1; node < top.count && l.lo <= l.hi; ) {
            const TopMeta& m = top.meta[node];
            const int mid = l.lo + (l.hi - l.lo) / 2;
            int cmp = m.order;
            if (cmp == 0) {
                bool ends;
                const std::uint64_t key = text_key(l.text, l.len, m.from, &ends);
                cmp = (key > top.key[node]) - (key < top.key[node]);
                if (cmp == 0 && !ends && !m.ends) {
                    // The keys tie and both texts go on: the node's text settles it.
                    SEXP probe = top.handle[node];
                    const int from = m.from + 8;
                    cmp = compare_texts(l.text + from, l.len - from,
                                        R_CHAR(probe) + from, LENGTH(probe) - from);
                }
            }
            if (cmp == 0) {
                pos[g] = mid;
                found = true;
                break;
            }
            narrow(cmp, mid, l.lo, l.hi);
            node = 2 * node + (cmp > 0);
        }
        if (found || l.lo > l.hi) continue;
        l.mid = l.lo + (l.hi - l.lo) / 2;
        x.prefetch_slot(l.mid);
        live[n_live++] = g;
    }
    // Every lookup still in flight has asked for the slot of its next probe.
    while (n_live > 0) {
        // A fetch sweep: the slots have arrived; ask for the strings.
        for (int j = 0; j < n_live; ++j) {
            Lane& l = lane[live[j]];
            l.probe = x[l.mid];
            prefetch_node(l.probe);
            // Texts near the query's in order tend to be as long as it: ask
            // for the line where the probe's text would end as well.
            if (l.len > 16) {
                prefetch(reinterpret_cast<const char*>(l.probe) + text_offset + std::min(l.len, 160) - 1);
            }
        }
        // A compare sweep: each lookup compares with its probe, narrows, and
        // asks for the slot of its next probe.
        int kept = 0;
        for (int j = 0; j < n_live; ++j) {
            const int g = live[j];
            Lane& l = lane[g];
            // One handle means one text: no bytes to compare.
            const int cmp = l.probe == query[g] ? 0 : compare_texts(l.text, l.len, R_CHAR(l.probe), LENGTH(l.probe));
            if (cmp == 0) {
                pos[g] = l.mid;
                continue;
            }
            narrow(cmp, l.mid, l.lo, l.hi);
            if (l.lo > l.hi) continue;   // absent
            l.mid = l.lo + (l.hi - l.lo) / 2;   // no overflow of lo + hi
            x.prefetch_slot(l.mid);
            live[kept++] = g;
        }
        n_live = kept;
    }
    for (int g = 1; g < n; ++g) {
        if (query[g] == query[g - 1]) pos[g] = pos[g - 1];
    }
}

} // namespace kavro

#endif
