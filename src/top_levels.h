// top_levels.h: the keyed top levels of the search, read once per call
// with many queries, so that a query crosses them by comparing 8-byte keys
// and reads x only where its key ties with a node's.

#ifndef KAVRO_TOP_LEVELS_H
#define KAVRO_TOP_LEVELS_H

#include <Rcpp.h>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include "lookup_plan.h"
#include "string_elements.h"
#include "text_compare.h"
#include "unwind.h"

namespace kavro {

// For calls with many queries, the texts at every position that the first
// `levels` probes of a lookup can take are read once per call, into nodes
// laid out as a breadth-first walk of the search tree (node i has children
// 2i and 2i + 1). Each node keeps 8 bytes of its text as a key, taken after
// the bytes that every query reaching it is known to share with it:
//
// A query reaches a node only by having compared above the text of its
// lower bound A (the deepest ancestor it went right at) and below that of its
// upper bound B. A < q < B in byte order means that q begins with the bytes
// A and B share, whatever the rest of x holds. The node's own text P shares
// them too when x is sorted; where it does not (x out of order), P parts from
// A inside them, and that byte decides q against P for every query that
// reaches the node, which the node then records instead of a key. Either way
// the answer is strcmp's, exactly.
//
// So texts with long common stems (paths, URLs, identifiers) are compared by
// the bytes where they differ. A query whose key ties with a node's goes on
// with the node's next kTailWords words, kept beside the key, and reads the
// node's string only where they tie too: the nodes' strings lie on as many
// pages as there are nodes, and a tie that reads one pays a miss of the
// address cache beside the deep probes'. What the queries read is kept
// apart from what only the build needs, so that the levels near the root
// stay in the first-level cache.

// What a query reads of a node besides its key.
struct TopMeta {
    std::uint16_t from;   // the bytes known shared with every query that reaches it
    std::int8_t order;    // nonzero: every query that reaches it compares so
    bool ends;            // the text ends within the key
};

// The words of a node's text after its key, kept beside it (8 bytes each).
constexpr int kTailWords = 6;

// What the build needs of a node: its position, then the bytes its text
// shares with its lower and upper bound.
struct TopWork {
    int pos;
    int shared_lo, shared_hi;
};

// A node takes 80 bytes in all; lookup_plan.h decides how many levels a
// call makes.

// The ancestors of node i that bound it: the deepest it lies right of
// (its lower bound) and left of (its upper bound); 0 for none.
inline int lower_bound_node(int i) {
    return i >> (__builtin_ctz(static_cast<unsigned>(i)) + 1);
}
inline int upper_bound_node(int i) {
    return i >> (__builtin_ctz(~static_cast<unsigned>(i)) + 1);
}

// The top levels of one call, over memory that its TopLevelSpace holds.
struct TopLevels {
    std::uint64_t* key;
    TopMeta* meta;
    std::uint64_t* tail;   // kTailWords a node
    SEXP* handle;   // null: no node (its range is empty)
    TopWork* work;
    int levels;     // 0: none
    int count;      // 1 << levels: nodes 1 .. count-1

    // The tail words of node i.
    std::uint64_t* words(int i) const { return tail + std::size_t{kTailWords} * static_cast<unsigned>(i); }

    void place(int lo, int hi, int i) {
        if (lo > hi || i >= count) return;
        const int mid = lo + (hi - lo) / 2;
        work[i].pos = mid;
        handle[i] = R_BlankString;   // present; read in make()
        place(lo, mid - 1, 2 * i);
        place(mid + 1, hi, 2 * i + 1);
    }

    // Reads the nodes' texts, one pass per step, so that the reads of a
    // step are independent of each other and their misses overlap. False if
    // poll saw an interrupt.
    template <typename XElements>
    bool make(const XElements& x, int nx, InterruptPoll& poll) {
        if (levels == 0) return true;
        std::fill(handle, handle + count, nullptr);
        place(0, nx - 1, 1);
        constexpr int ahead = 16;
        for (int i = 1; i < count; ++i) {
            if (i + ahead < count && handle[i + ahead]) x.prefetch_element(work[i + ahead].pos);
            if (handle[i]) handle[i] = x[work[i].pos];
        }
        if (poll.tick(static_cast<unsigned long>(count))) return false;
        for (int i = 1; i < count; ++i) {
            if (i + ahead < count && handle[i + ahead]) prefetch_node(handle[i + ahead]);
            if (!handle[i]) continue;
            const char* text = R_CHAR(handle[i]);
            const int len = text_length(handle[i]);
            const int a = lower_bound_node(i), b = upper_bound_node(i);
            TopWork& w = work[i];
            w.shared_lo = a ? shared_prefix(text, len, R_CHAR(handle[a]), text_length(handle[a])) : 0;
            w.shared_hi = b ? shared_prefix(text, len, R_CHAR(handle[b]), text_length(handle[b])) : 0;
            TopMeta& m = meta[i];
            m.order = 0;
            m.from = 0;
            if (a && b) {
                // What A and B share: what the parent shares with the bound
                // on this node's side.
                const int bounds = (i & 1) ? work[i / 2].shared_hi : work[i / 2].shared_lo;
                if (w.shared_lo >= bounds) {
                    m.from = static_cast<std::uint16_t>(std::min(bounds, 65535));
                } else {
                    // P parts from A (and B) at byte shared_lo, where q holds A's byte.
                    const unsigned char held = static_cast<unsigned char>(R_CHAR(handle[a])[w.shared_lo]);
                    m.order = w.shared_lo == len ? 1 :
                        held < static_cast<unsigned char>(text[w.shared_lo]) ? -1 : 1;
                }
            }
            key[i] = text_key(text, len, m.from, &m.ends);
            if (m.ends) continue;
            std::uint64_t* tail_words = words(i);
            bool ends = false;
            for (int k = 0, at = m.from + 8; k < kTailWords; ++k, at += 8) {
                tail_words[k] = ends ? 0 : text_key(text, len, at, &ends);
            }
        }
        return !poll.tick(static_cast<unsigned long>(count));
    }
};

// The memory of the top levels of a search of ny queries in nx texts, as
// many as top_levels_for() gives, had on first use: a call that a table
// serves never needs it. Its owner lives outside every door, so that it is
// given back however the call ends; what cannot be had is done without,
// and the search goes without top levels.
class TopLevelSpace {
public:
    TopLevelSpace(int nx, R_xlen_t ny) : wanted_(top_levels_for(nx, ny)) {}

    TopLevels top_levels() {
        if (wanted_ > 0) {
            const std::size_t count = std::size_t{1} << wanted_;
            key_.reset(new (std::nothrow) std::uint64_t[count]);
            meta_.reset(new (std::nothrow) TopMeta[count]);
            tail_.reset(new (std::nothrow) std::uint64_t[count * kTailWords]);
            handle_.reset(new (std::nothrow) SEXP[count]);
            work_.reset(new (std::nothrow) TopWork[count]);
            levels_ = key_ && meta_ && tail_ && handle_ && work_ ? wanted_ : 0;
            wanted_ = 0;
        }
        return TopLevels{key_.get(), meta_.get(), tail_.get(), handle_.get(), work_.get(), levels_, 1 << levels_};
    }

private:
    int wanted_, levels_ = 0;
    std::unique_ptr<std::uint64_t[]> key_;
    std::unique_ptr<TopMeta[]> meta_;
    std::unique_ptr<std::uint64_t[]> tail_;
    std::unique_ptr<SEXP[]> handle_;
    std::unique_ptr<TopWork[]> work_;
};

// The sign of strcmp between a query of len bytes that reaches node i and
// the node's text, when the query's key ties with the node's and neither
// text ends within it: by the node's tail words, then by its string from
// where they end.
inline int compare_with_node(const TopLevels& top, int i, const char* text, int len) {
    const TopMeta& m = top.meta[i];
    const std::uint64_t* words = top.words(i);
    int at = m.from + 8;   // within both texts: neither ended within the key
    for (int k = 0; k < kTailWords; ++k, at += 8) {
        bool ends;
        const std::uint64_t word = text_key(text, len, at, &ends);
        if (word != words[k]) return word > words[k] ? 1 : -1;
        // Equal words: both texts end within them (equal tails), or neither.
        if (ends) return 0;
    }
    SEXP node = top.handle[i];
    return compare_texts(text + at, len - at, R_CHAR(node) + at, text_length(node) - at);
}

} // namespace kavro

#endif
