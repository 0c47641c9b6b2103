// sorted_lookup.h: the lookup of query strings in a reference vector
// sorted in byte order, which the set operations share. Its entry is
// lookup_each(), which hands each query's position in x to the caller.
//
// Every answer is the plain binary search's: probe mid = lo + (hi - lo) / 2,
// compare the texts as strcmp does, narrow lo or hi, and stop at the first
// probe whose text equals the query's. Equal texts therefore land on the same
// copy, which the difference relies on, and an x that is not sorted misses
// matches but never yields a false one. Two ways get there:
// - the search itself, run for 32 queries at a time in lockstep so that the
//   cache misses of their probes overlap, with the top levels of the search
//   compared by keys read once per call;
// - for calls with many queries, one pass over x that checks its order and
//   puts its distinct texts in a hash table, each with the position the
//   search would land on. In a sorted x that position follows from where the
//   text's run of copies starts and ends alone, so every query is then
//   settled by one table probe. An x found out of order gets the search.
//
// Text is read only through R_CHAR and LENGTH, never past its end; the
// addresses handed to prefetch are hints and need not be anything.

#ifndef KAVRO_SORTED_LOOKUP_H
#define KAVRO_SORTED_LOOKUP_H

#include <Rcpp.h>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include "unwind.h"

namespace kavro {

// Memory hint only: asks for the cache line at p ahead of its use.
inline void prefetch(const void* p) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}

// 8 bytes of text as a number whose order is the order of the bytes (the
// first byte most significant), whatever the machine's byte order.
inline std::uint64_t load_word(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    w = __builtin_bswap64(w);
#elif !(defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__)
    w = 0;
    for (int i = 0; i < 8; ++i) w = (w << 8) | static_cast<unsigned char>(p[i]);
#endif
    return w;
}

// The sign of strcmp(a, b), from the texts and their lengths (LENGTH):
// R's strings hold no NUL, so the first difference within the shorter text
// decides, and a text that is a prefix of the other sorts first. Compared a
// word at a time, read within the lengths, so that a shared prefix costs a
// load and a compare per 8 bytes.
inline int compare_texts(const char* a, int la, const char* b, int lb) {
    const int n = std::min(la, lb);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const std::uint64_t wa = load_word(a + i), wb = load_word(b + i);
        if (wa != wb) return wa < wb ? -1 : 1;
    }
    for (; i < n; ++i) {
        if (a[i] != b[i]) {
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]) ? -1 : 1;
        }
    }
    return (la > lb) - (la < lb);
}

// How many leading bytes two texts share.
inline int shared_prefix(const char* a, int la, const char* b, int lb) {
    const int n = std::min(la, lb);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const std::uint64_t diff = load_word(a + i) ^ load_word(b + i);
        if (diff != 0) {
#if defined(__GNUC__) || defined(__clang__)
            return i + (__builtin_clzll(diff) >> 3);
#else
            break;
#endif
        }
    }
    while (i < n && a[i] == b[i]) ++i;
    return i;
}

// Starts fetching a string node: the line of its header (which R_CHAR
// checks) and the line after it, where most of its text lies. The address is
// only a hint; the text itself is read through R_CHAR.
inline void prefetch_node(SEXP s) {
    prefetch(s);
    prefetch(reinterpret_cast<const char*>(s) + 64);
}

// The string handles of a character vector, read straight from its data.
struct DataSlots {
    const SEXP* data;
    SEXP operator[](R_xlen_t i) const { return data[i]; }
    void prefetch_slot(R_xlen_t i) const { prefetch(data + i); }
    void prefetch_string(R_xlen_t i) const { prefetch(data[i]); }
    void prefetch_text(R_xlen_t i) const { prefetch_node(data[i]); }
    void prefetch_long_text(R_xlen_t i) const {
        prefetch_node(data[i]);
        prefetch(reinterpret_cast<const char*>(data[i]) + 128);
    }
};

// The string handles of an ALTREP vector (a deferred as.character(), say),
// read through STRING_ELT: asking for its data would make R expand all of it.
// Its element method may raise an R error, so these are read inside a door.
struct EltSlots {
    SEXP v;
    SEXP operator[](R_xlen_t i) const { return STRING_ELT(v, i); }
    void prefetch_slot(R_xlen_t) const {}
    void prefetch_string(R_xlen_t) const {}
    void prefetch_text(R_xlen_t) const {}
    void prefetch_long_text(R_xlen_t) const {}
};

// Calls f with the slots of v, read in the way that suits v.
template <typename F>
void with_slots(SEXP v, F f) {
    if (ALTREP(v)) {
        f(EltSlots{v});
    } else {
        f(DataSlots{STRING_PTR_RO(v)});
    }
}

// 8 bytes of a text of len bytes from byte `from` (from <= len), as a number
// whose order is the order of the bytes, bytes past its end taken as 0; so
// two keys that differ order their texts' tails as strcmp does. No byte past
// the text's end is read. `ends` tells whether the text ends within those 8
// bytes: two equal keys of which one ends mean equal tails, for a text holds
// no NUL and a key's padding is one.
inline std::uint64_t text_key(const char* s, int len, int from, bool* ends) {
    const int rest = len - from;
    *ends = rest < 8;
    if (rest >= 8) return load_word(s + from);
    // The text's last 8 bytes, those before `from` shifted out.
    if (len >= 8) return rest == 0 ? 0 : load_word(s + len - 8) << (8 * (8 - rest));
    std::uint64_t key = 0;
    for (int i = 0; i < rest; ++i) {
        key |= static_cast<std::uint64_t>(static_cast<unsigned char>(s[from + i])) << (56 - 8 * i);
    }
    return key;
}

// Bound updates after a probe at mid that did not match, without a branch on
// the sign of cmp: lo = mid + 1 above, hi = mid - 1 below.
inline void narrow(int cmp, int mid, int& lo, int& hi) {
    const int above = -static_cast<int>(cmp > 0);   // all ones or zero
    lo = ((mid + 1) & above) | (lo & ~above);
    hi = ((mid - 1) & ~above) | (hi & above);
}

// How many lookups run in lockstep: enough independent probes in flight to
// hide the memory accesses of each behind the work on the others, few
// enough that their state stays in L1. All of it is on the stack.
constexpr int kLockstep = 32;

// ---- The top levels of the search ----
//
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
// the bytes where they differ, and a query crosses these levels without
// reading x unless its key ties with a node's, when the node's text settles
// it. What the queries read is kept apart from what only the build needs, so
// that the levels near the root stay in the first-level cache.

// What a query reads of a node besides its key.
struct TopMeta {
    std::uint16_t from;   // the bytes known shared with every query that reaches it
    std::int8_t order;    // nonzero: every query that reaches it compares so
    bool ends;            // the text ends within the key
};

// What the build needs of a node: its position, then the bytes its text
// shares with its lower and upper bound.
struct TopWork {
    int pos;
    int shared_lo, shared_hi;
};

// 32 bytes a node in all: 128 KB for the 4,095 nodes of 12 levels.
constexpr int kMaxTopLevels = 12;
constexpr R_xlen_t kTopMinQueries = 1024;

// How many top levels a call with ny queries into nx texts makes: none below
// kTopMinQueries, 8 from there, and one more for every doubling of the
// queries, up to kMaxTopLevels; never more than the search tree has.
inline int top_levels_for(int nx, R_xlen_t ny) {
    if (ny < kTopMinQueries) return 0;
    int levels = 8;
    for (R_xlen_t q = ny / kTopMinQueries; q > 1 && levels < kMaxTopLevels; q /= 2) ++levels;
    int depth = 0;   // levels of the search tree over nx texts
    while (depth < 31 && (std::int64_t{1} << depth) <= nx) ++depth;
    return std::min(levels, depth);
}

// The ancestors of node i that bound it: the deepest it lies right of
// (its lower bound) and left of (its upper bound); 0 for none.
inline int lower_bound_node(int i) {
    return i >> (__builtin_ctz(static_cast<unsigned>(i)) + 1);
}
inline int upper_bound_node(int i) {
    return i >> (__builtin_ctz(~static_cast<unsigned>(i)) + 1);
}

// The top levels of one call, over memory that a LookupSpace holds.
struct TopLevels {
    std::uint64_t* key;
    TopMeta* meta;
    SEXP* handle;   // null: no node (its range is empty)
    TopWork* work;
    int levels;     // 0: none
    int count;      // 1 << levels: nodes 1 .. count-1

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
    template <typename XSlots>
    bool make(const XSlots& x, int nx, InterruptPoll& poll) {
        if (levels == 0) return true;
        std::fill(handle, handle + count, nullptr);
        place(0, nx - 1, 1);
        constexpr int ahead = 16;
        for (int i = 1; i < count; ++i) {
            if (i + ahead < count && handle[i + ahead]) x.prefetch_slot(work[i + ahead].pos);
            if (handle[i]) handle[i] = x[work[i].pos];
        }
        if (poll.tick(static_cast<unsigned long>(count))) return false;
        for (int i = 1; i < count; ++i) {
            if (i + ahead < count && handle[i + ahead]) prefetch_node(handle[i + ahead]);
            if (!handle[i]) continue;
            const char* text = R_CHAR(handle[i]);
            const int len = LENGTH(handle[i]);
            const int a = lower_bound_node(i), b = upper_bound_node(i);
            TopWork& w = work[i];
            w.shared_lo = a ? shared_prefix(text, len, R_CHAR(handle[a]), LENGTH(handle[a])) : 0;
            w.shared_hi = b ? shared_prefix(text, len, R_CHAR(handle[b]), LENGTH(handle[b])) : 0;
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
        }
        return !poll.tick(static_cast<unsigned long>(count));
    }
};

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


// ---- The hashed path of dense calls ----

// A hash of all of a text's bytes, read 8 at a time within its length, so
// that texts with long common prefixes cost a multiply per word rather than
// a compare per byte. Two words are mixed at a time into two chains that do
// not wait for each other.
inline std::uint64_t text_hash(const char* s, int len) {
    constexpr std::uint64_t k1 = 0x9E3779B97F4A7C15ull, k2 = 0xC2B2AE3D27D4EB4Full;
    std::uint64_t h1 = k1 ^ static_cast<std::uint64_t>(len), h2 = k2;
    int i = 0;
    for (; i + 16 <= len; i += 16) {
        std::uint64_t w1, w2;
        std::memcpy(&w1, s + i, 8);
        std::memcpy(&w2, s + i + 8, 8);
        h1 = (h1 ^ w1) * k1;
        h2 = (h2 ^ w2) * k2;
        h1 ^= h1 >> 29;
        h2 ^= h2 >> 31;
    }
    if (i < len) {
        // The last 1 to 15 bytes, zero-padded: the length is in h1 already.
        std::uint64_t w1 = 0, w2 = 0;
        const int rest = len - i;
        std::memcpy(&w1, s + i, static_cast<size_t>(std::min(rest, 8)));
        if (rest > 8) std::memcpy(&w2, s + i + 8, static_cast<size_t>(rest - 8));
        h1 = (h1 ^ w1) * k1;
        h2 = (h2 ^ w2) * k2;
    }
    std::uint64_t h = h1 ^ (h2 >> 7) ^ (h2 << 57);
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return h;
}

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

// When a call takes the hashed path: when the queries are many enough that
// a pass over x costs less than their searches, and x small enough that the
// table (16 bytes a slot, 1.5 to 3 slots per element of x) stays within
// reason; outside these bounds the search serves.
constexpr int kHashMinReference = 2048;
constexpr int kHashMaxReference = 1 << 26;
inline bool hashed_path_pays(int nx, R_xlen_t ny) {
    return nx >= kHashMinReference && nx <= kHashMaxReference && ny >= nx / 4;
}

// One slot of the hash table.
struct TableSlot {
    SEXP handle;         // a copy of the text in x, held by x
    int pos;             // where the search lands; -1: empty
    std::uint32_t tag;   // the hash's upper half
};

// The memory that a lookup needs beyond the stack: for calls that take the
// hashed path, the hash table's slots (1.5 to 3 slots of 16 bytes per
// element of x); for calls with 1,024 queries or more, the top-level nodes
// (32 bytes each, about one per four queries, 4,095 at most). The caller
// makes it outside every door, so that it is given back however the call
// ends, a jump included; it is the C heap's, not R's, so that it makes R's
// collector run no sooner. What cannot be had is done without: the search
// serves instead of the table, and the search goes without top levels.
class LookupSpace {
public:
    LookupSpace(int nx, R_xlen_t ny) {
        if (hashed_path_pays(nx, ny)) {
            size_ = 1;
            while (size_ < static_cast<std::uint64_t>(nx) + static_cast<std::uint64_t>(nx) / 2 + 1) size_ <<= 1;
            slots_.reset(new (std::nothrow) TableSlot[size_]);
            if (!slots_) size_ = 0;
        }
        // Also for a dense call, which the search serves if x proves out of order.
        levels_ = top_levels_for(nx, ny);
        if (levels_ > 0) {
            const std::size_t count = std::size_t{1} << levels_;
            key_.reset(new (std::nothrow) std::uint64_t[count]);
            meta_.reset(new (std::nothrow) TopMeta[count]);
            handle_.reset(new (std::nothrow) SEXP[count]);
            work_.reset(new (std::nothrow) TopWork[count]);
            if (!key_ || !meta_ || !handle_ || !work_) levels_ = 0;
        }
    }
    TableSlot* slots() const { return slots_.get(); }
    std::uint64_t size() const { return size_; }
    TopLevels top_levels() const {
        return TopLevels{key_.get(), meta_.get(), handle_.get(), work_.get(), levels_, 1 << levels_};
    }

private:
    std::unique_ptr<TableSlot[]> slots_;
    std::uint64_t size_ = 0;
    std::unique_ptr<std::uint64_t[]> key_;
    std::unique_ptr<TopMeta[]> meta_;
    std::unique_ptr<SEXP[]> handle_;
    std::unique_ptr<TopWork[]> work_;
    int levels_ = 0;
};

// The distinct texts of a sorted x, each with the position the plain search
// lands on, in an open-addressed table with linear probing, over the slots
// of a LookupSpace.
class TextTable {
public:
    explicit TextTable(const LookupSpace& space) : slot_(space.slots()), mask_(space.size() - 1) {}

    // Makes the table over x[0 .. nx-1] in one pass, checking that x is in
    // non-decreasing byte order. False when it is not (the table is then of
    // no use) or when poll saw an interrupt.
    template <typename XSlots>
    bool build(const XSlots& x, int nx, InterruptPoll& poll) {
        for (std::uint64_t i = 0; i <= mask_; ++i) slot_[i] = TableSlot{nullptr, -1, 0};

        constexpr int ahead = 16;
        SEXP run = x[0];   // the first copy of the current run's text
        int run_start = 0, run_len = LENGTH(run);
        const char* run_text = R_CHAR(run);
        for (int i = 1; i < nx; ++i) {
            if (i + ahead < nx) x.prefetch_long_text(i + ahead);
            SEXP s = x[i];
            if (s != run) {   // one handle means one text
                const char* text = R_CHAR(s);
                const int len = LENGTH(s);
                const int cmp = compare_texts(run_text, run_len, text, len);
                if (cmp > 0) return false;   // out of order
                if (cmp < 0) {
                    add(run, landing_position(run_start, i - 1, nx), run_text, run_len);
                    run = s;
                    run_start = i;
                    run_len = len;
                    run_text = text;
                }
            }
            if ((i & 4095) == 0 && poll.tick(4096)) return false;
        }
        add(run, landing_position(run_start, nx - 1, nx), run_text, run_len);
        for (int k = 0; k < kPending; ++k) flush_one();
        return true;
    }

    // Where the search lands for the text of q (its text and length given),
    // or -1 when x does not hold it.
    int find(SEXP q, const char* text, int len, std::uint64_t hash) const {
        const std::uint32_t tag = static_cast<std::uint32_t>(hash >> 32);
        for (std::uint64_t i = hash & mask_;; i = (i + 1) & mask_) {
            const TableSlot& s = slot_[i];
            if (s.pos < 0) return -1;
            if (s.tag == tag && (s.handle == q || (LENGTH(s.handle) == len &&
                                 std::memcmp(R_CHAR(s.handle), text, static_cast<size_t>(len)) == 0))) {
                return s.pos;
            }
        }
    }

    void prefetch_slot(std::uint64_t hash) const { prefetch(slot_ + (hash & mask_)); }

private:
    TableSlot* slot_;
    std::uint64_t mask_;

    // Slots are written kPending runs after their hash is known, so that the
    // line each one lands in has been fetched by then: the table is far
    // larger than the cache, and each insertion would otherwise wait for it.
    static constexpr int kPending = 16;
    struct Pending {
        SEXP handle;
        int pos;
        std::uint64_t hash;
    };
    Pending pending_[kPending];
    int next_ = 0, filled_ = 0;

    // Each run is added once: in a sorted x, equal texts are adjacent.
    void add(SEXP handle, int pos, const char* text, int len) {
        if (filled_ == kPending) flush_one();
        const std::uint64_t hash = text_hash(text, len);
        prefetch(slot_ + (hash & mask_));
        pending_[(next_ + filled_) % kPending] = Pending{handle, pos, hash};
        ++filled_;
    }

    void flush_one() {
        if (filled_ == 0) return;
        const Pending& p = pending_[next_];
        std::uint64_t i = p.hash & mask_;
        while (slot_[i].pos >= 0) i = (i + 1) & mask_;
        slot_[i] = TableSlot{p.handle, p.pos, static_cast<std::uint32_t>(p.hash >> 32)};
        next_ = (next_ + 1) % kPending;
        --filled_;
    }
};

// Settles the queries y[first .. first+n-1] (n <= kLockstep) by the table:
// their hashes first, with the slots they start at fetched, then the probes.
template <typename YSlots>
void table_lookup(const TextTable& table, const YSlots& y, R_xlen_t ny, R_xlen_t first, int n,
                  SEXP* query, int* pos) {
    const char* text[kLockstep];
    int len[kLockstep];
    std::uint64_t hash[kLockstep];
    for (int g = 0; g < n; ++g) {
        // The text of the same query of the next group, fetched one at a
        // time: a burst of them would take more fill buffers than there are.
        if (first + g + kLockstep < ny) y.prefetch_long_text(first + g + kLockstep);
        query[g] = y[first + g];
        text[g] = R_CHAR(query[g]);
        len[g] = LENGTH(query[g]);
        hash[g] = text_hash(text[g], len[g]);
        table.prefetch_slot(hash[g]);
    }
    for (int g = 0; g < n; ++g) pos[g] = table.find(query[g], text[g], len[g], hash[g]);
}

// Runs the lookup of every element of y in x (nx > 0) and hands
// found(query, position) the results in the order of y (position -1:
// absent). space is the caller's LookupSpace(nx, ny). Stops early when poll
// sees an interrupt. Runs inside a door: the reads of an ALTREP vector may
// jump.
template <typename Found>
void lookup_each(SEXP x, int nx, SEXP y, int ny, const LookupSpace& space, InterruptPoll& poll,
                 Found found) {
    with_slots(x, [&](const auto& xs) {
        // Groups of queries, each settled by `settle`. Indices are kept wide:
        // a group that ends at 2^31 - 1 must not step past the largest int.
        auto in_groups = [&](auto settle) {
            SEXP query[kLockstep];
            int pos[kLockstep];
            for (R_xlen_t first = 0; first < ny; first += kLockstep) {
                const int n = static_cast<int>(std::min<R_xlen_t>(kLockstep, ny - first));
                settle(first, n, query, pos);
                for (int g = 0; g < n; ++g) found(query[g], pos[g]);
                if (poll.tick(static_cast<unsigned long>(n))) return;
            }
        };
        if (space.slots() != nullptr) {
            TextTable table(space);
            if (table.build(xs, nx, poll)) {
                with_slots(y, [&](const auto& ys) {
                    in_groups([&](R_xlen_t first, int n, SEXP* query, int* pos) {
                        table_lookup(table, ys, ny, first, n, query, pos);
                    });
                });
                return;
            }
            if (poll.interrupted()) return;
        }
        TopLevels top = space.top_levels();
        if (!top.make(xs, nx, poll)) return;
        with_slots(y, [&](const auto& ys) {
            in_groups([&](R_xlen_t first, int n, SEXP* query, int* pos) {
                // The next group's query strings, fetched while this group runs.
                const R_xlen_t ahead_end = std::min<R_xlen_t>(ny, first + 2 * kLockstep);
                for (R_xlen_t i = first + n; i < ahead_end; ++i) {
                    ys.prefetch_text(i);
                }
                sorted_lookup(xs, nx, ys, first, n, top, query, pos);
            });
        });
    });
}

} // namespace kavro

#endif
