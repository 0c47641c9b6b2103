// interleaved_search.h: the binary search of a block of queries in x, run
// in lanes that take turns so that the cache misses of their probes
// overlap, each query probing exactly the positions of the plain loop.

#ifndef KAVRO_INTERLEAVED_SEARCH_H
#define KAVRO_INTERLEAVED_SEARCH_H

#include <Rcpp.h>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include "lookup_plan.h"
#include "string_elements.h"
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

// One lookup in flight, below the top levels, waiting for the element
// x[mid] it has asked for, then for that string.
struct Lane {
    int lo, hi, mid;
    int g;             // the query's place in the block
    SEXP probe;        // x[mid]
    const char* text;  // the query's text
    int len;           // and its length
};

// A fetch sweep reads an element of x for every lane before any of them
// uses its string: a reader that holds its last reads must hold that many.
static_assert(kLockstep <= kHeldReadsAtLeast, "a sweep's reads of x are all held");

// The search of one block of queries, as a set of lanes over x[0 .. nx-1].
template <typename XElements, typename YElements>
class LaneSearch {
public:
    LaneSearch(const XElements& x, int nx, const YElements& y, R_xlen_t first, int n, R_xlen_t ny,
               const TopLevels& top, SEXP* query, int* pos)
        : x_(x), nx_(nx), y_(y), first_(first), n_(n), ny_(ny), top_(top), query_(query), pos_(pos),
          text_offset_(string_text_offset()) {}

    void run() {
        for (R_xlen_t i = first_; i < std::min<R_xlen_t>(ny_, first_ + kAhead); ++i) y_.prefetch_text(i);
        Lane lane[kLockstep];
        int n_live = 0;
        while (n_live < kLockstep && take(lane[n_live])) ++n_live;
        while (n_live > 0) {
            // A fetch sweep: the elements asked for have arrived; ask for their strings.
            for (int j = 0; j < n_live; ++j) {
                Lane& l = lane[j];
                l.probe = x_[l.mid];
                prefetch_node(l.probe);
                // Texts near the query's in order tend to be as long as it:
                // ask for the line where the probe's text would end as well,
                // where that may lie past the node's first two lines.
                if (l.len > kEndHintFrom) {
                    prefetch(reinterpret_cast<const char*>(l.probe) + text_offset_ +
                             std::min(l.len, kSizedHintBytes) - 1);
                }
            }
            // A compare sweep: the strings have arrived. A lane whose lookup
            // ends takes the next query at once; when none is left, the last
            // lane takes its place and its turn.
            for (int j = 0; j < n_live;) {
                Lane& l = lane[j];
                if (!step(l) || take(l)) {
                    ++j;
                } else {
                    l = lane[--n_live];
                }
            }
        }
        // A query with the handle of the one before it has its text, so it
        // lands where that one does: runs (rep(), a sorted y, a compact ALTREP
        // vector) are searched once.
        for (int g = 1; g < n_; ++g) {
            if (query_[g] == query_[g - 1]) pos_[g] = pos_[g - 1];
        }
    }

private:
    // How far ahead of the query a lane takes its text is asked for.
    static constexpr int kAhead = 2 * kLockstep;
    // From how many bytes a query's probes get a hint for their text's end.
    static constexpr int kEndHintFrom = 16;

    // Starts the next query of the block in lane l, and the one after it if
    // that one needs no memory to settle, and so on. False when the block
    // has no query left.
    KAVRO_INLINE bool take(Lane& l) {
        while (next_ < n_) {
            const int g = next_++;
            const R_xlen_t i = first_ + g;
            if (i + kAhead < ny_) y_.prefetch_text(i + kAhead);
            pos_[g] = -1;
            query_[g] = y_[i];
            if (g > 0 && query_[g] == query_[g - 1]) continue;
            l.g = g;
            l.text = R_CHAR(query_[g]);
            l.len = text_length(query_[g]);
            l.lo = 0;
            l.hi = nx_ - 1;
            if (!descend(l)) return true;
        }
        return false;
    }

    // The lookup's next step, once the memory it waits for has arrived.
    // True when the lookup has ended.
    KAVRO_INLINE bool step(Lane& l) {
        // One handle means one text: no bytes to compare.
        const int cmp = l.probe == query_[l.g]
                            ? 0
                            : compare_texts<TailBy::values>(l.text, l.len, R_CHAR(l.probe), text_length(l.probe));
        if (cmp == 0) return found(l);
        narrow(cmp, l.mid, l.lo, l.hi);
        if (l.lo > l.hi) return true;   // absent
        l.mid = l.lo + (l.hi - l.lo) / 2;   // no overflow of lo + hi
        x_.prefetch_element(l.mid);
        return false;
    }

    bool found(const Lane& l) {
        pos_[l.g] = l.mid;
        return true;
    }

    // Walks the top levels by keys, which lie in cache, and a tie by the
    // node's words (and string, past them). Ends the lookup (true), or
    // stops below the top levels at its first deep probe, having asked for
    // that element (false).
    KAVRO_INLINE bool descend(Lane& l) {
        for (int node = 1; node < top_.count && l.lo <= l.hi;) {
            const TopMeta& m = top_.meta[node];
            l.mid = l.lo + (l.hi - l.lo) / 2;
            int cmp = m.order;
            if (cmp == 0) {
                bool ends;
                const std::uint64_t key = text_key(l.text, l.len, m.from, &ends);
                cmp = (key > top_.key[node]) - (key < top_.key[node]);
                if (cmp == 0 && !ends && !m.ends) cmp = compare_with_node(top_, node, l.text, l.len);
            }
            if (cmp == 0) return found(l);
            narrow(cmp, l.mid, l.lo, l.hi);
            node = 2 * node + (cmp > 0);
        }
        if (l.lo > l.hi) return true;
        l.mid = l.lo + (l.hi - l.lo) / 2;
        x_.prefetch_element(l.mid);
        return false;
    }

    const XElements& x_;
    const int nx_;
    const YElements& y_;
    const R_xlen_t first_;
    const int n_;
    const R_xlen_t ny_;
    const TopLevels& top_;
    SEXP* const query_;
    int* const pos_;
    const std::ptrdiff_t text_offset_;   // where a string's text starts in its node: for hints only
    int next_ = 0;
};

// The search of a block, the queries y[first .. first+n-1] (n <=
// kSearchBlock) of y's ny: the binary search of each one's text in x[0 ..
// nx-1], which the caller guarantees to be sorted in non-decreasing byte
// order (strcmp; NA_STRING reads as "NA"), nx > 0. query[g] is set to the
// handle of y[first+g] and pos[g] to the 0-based position of the first
// probe whose text equals its text, or -1.
//
// Each lookup probes exactly the positions of the plain loop
//     mid = lo + (hi - lo) / 2; cmp = strcmp(text, x[mid]); narrow lo or hi
// in the same order, so equal texts land on the same position, which the
// difference relies on. The probes of the top levels are compared by key
// when `top` is made; a tie of keys whose texts go on is settled by the
// node's next words, then its text. Below them the lookups run in kLockstep
// lanes that take turns, two sweeps per probe: in a compare sweep each lane
// compares with its probe, narrows, and asks for the element of its next
// probe; in the fetch sweep that follows, the element has arrived and it asks
// for that string, which has arrived by the next compare sweep. So the
// cache misses of many lookups overlap instead of following one another,
// and no line is fetched that the search does not use (fetching the elements
// of both probes that can follow, one of them in vain, takes fill buffers
// from the misses that count). A lane whose lookup ends takes the next
// query at once, so no lookup waits for a slower one.
template <typename XElements, typename YElements>
void search_block(const XElements& x, int nx, const YElements& y, R_xlen_t first, int n, R_xlen_t ny,
                  const TopLevels& top, SEXP* query, int* pos) {
    LaneSearch<XElements, YElements>(x, nx, y, first, n, ny, top, query, pos).run();
}

} // namespace kavro

#endif
