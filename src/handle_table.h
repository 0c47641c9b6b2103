// handle_table.h: the table of the hashed path keyed by handles, for an x
// whose texts are all ASCII. R keeps one string per text and encoding, and
// gives an ASCII text no mark, so among ASCII texts one handle means one
// text; NA_STRING, which reads as "NA" beside the cached "NA", is the one
// exception. A query is settled by a hash of its handle and one table line,
// and its text is never read.
//
// The few texts that are not ASCII (a file name with an accent among a
// tree's paths) are kept apart and found by their bytes, by queries that are
// not ASCII themselves. A query whose handle x does not hold has no equal
// text in x, whatever its own mark: a non-ASCII text differs from every
// ASCII one, and an ASCII text has the one handle. The build from x's runs,
// which decides whether x can be keyed so, is in sorted_runs.h.

#ifndef KAVRO_HANDLE_TABLE_H
#define KAVRO_HANDLE_TABLE_H

#include <Rcpp.h>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include "inlining.h"
#include "r_compat.h"
#include "lookup_plan.h"
#include "string_elements.h"
#include "text_compare.h"

namespace kavro {

// A run of a text that is not ASCII: its first handle, and where the
// search lands in it. Such a text may have a handle per mark, so these runs
// are found by their bytes, in a list kept in x's order.
struct RareRun {
    SEXP handle;
    int pos;
};

// One slot: the landing position plus one (0: empty) and 32 bits of the
// handle's hash. The handle itself is x[pos], so a slot is 8 bytes and a
// line holds 8.
struct HandleSlot {
    std::uint32_t pos1;
    std::uint32_t tag;
};

// The distinct handles of the ASCII runs of an x that scan_runs() found
// handle_keyed (sorted_runs.h), each with the position the plain search
// lands on, in an open-addressed table with linear probing from the start
// of the cache line that the handle's hash picks.
// The run of "NA" is kept beside the table, as its two handles share one
// landing, and the runs that are not ASCII in a list beside it (RareRun).
class HandleTable {
public:
    static constexpr int kUnsettled = -2;

    // A run of x to put in: its handle's hash and its landing.
    struct Entry {
        std::uint64_t hash;
        int pos;
    };
    static Entry entry(SEXP handle, int pos) { return Entry{hash(handle), pos}; }

    // Over size slots (a power of two, at least a line, aligned to one), all
    // zero, which the caller owns; rare holds room for rare_capacity runs
    // that are not ASCII.
    HandleTable(HandleSlot* slots, std::uint64_t size, RareRun* rare, int rare_capacity)
        : slot_(slots), mask_(size - 1), shift_(64 - log2(size)), rare_(rare),
          rare_capacity_(rare_capacity) {}

    // Keeps a run that is not ASCII, which starts at `start`; false when
    // there is no room left, or such runs are more than kRareShare allows
    // so far, as the list serves only while they are few.
    bool add_rare(SEXP handle, int pos, int start) {
        if (rare_count_ == rare_capacity_ || rare_count_ > start / kRareShare + kRareSlack) return false;
        rare_[rare_count_++] = RareRun{handle, pos};
        rare_lengths_ |= std::uint64_t{1} << (LENGTH(handle) & 63);
        return true;
    }
    bool has_rare() const { return rare_count_ > 0; }
    int rare_count() const { return rare_count_; }
    // The runs that are not ASCII copied to `to`, room for rare_count(),
    // which the table reads from then on.
    void move_rare(RareRun* to) {
        std::copy(rare_, rare_ + rare_count_, to);
        rare_ = to;
        rare_capacity_ = rare_count_;
    }

    // Where the search lands for q's text among the runs that are not
    // ASCII, by a binary search of their bytes; -1 for a q of a length none
    // of them has (modulo 64), or an ASCII q, which none of them can equal.
    // Reads q's length, and its text only where the length may match.
    int find_rare(SEXP q) const {
        const int len = LENGTH(q);
        if (((rare_lengths_ >> (len & 63)) & 1u) == 0) return -1;
        const char* text = R_CHAR(q);
        if (string_is_ascii(q, text, len)) return -1;
        int lo = 0, hi = rare_count_ - 1;
        while (lo <= hi) {
            const int mid = lo + (hi - lo) / 2;
            const SEXP h = rare_[mid].handle;
            const int cmp = h == q ? 0 : compare_texts(text, len, R_CHAR(h), LENGTH(h));
            if (cmp == 0) return rare_[mid].pos;
            if (cmp > 0) {
                lo = mid + 1;
            } else {
                hi = mid - 1;
            }
        }
        return -1;
    }

    // Puts an entry in the first empty slot from its home.
    void insert(const Entry& e) {
        std::uint64_t i = home(e.hash);
        while (slot_[i].pos1 != 0) i = (i + 1) & mask_;
        slot_[i] = HandleSlot{static_cast<std::uint32_t>(e.pos) + 1u, static_cast<std::uint32_t>(e.hash)};
    }

    // Keeps the run of "NA" beside the table: NA_STRING and na_cached (the
    // cached "NA", which the caller keeps alive as long as the table serves)
    // land at na_pos, -1 where x has no such run.
    void keep_na(int na_pos, SEXP na_cached) {
        na_cached_ = na_cached;
        na_pos_ = na_pos;
    }

    static KAVRO_INLINE std::uint64_t hash(SEXP q) {
        return (reinterpret_cast<std::uintptr_t>(q) >> 3) * 0x9E3779B97F4A7C15ull;
    }
    KAVRO_INLINE void prefetch_line(std::uint64_t h) const { prefetch(slot_ + home(h)); }

    // What q's home line tells: the one position whose slot carries q's tag
    // (which x[pos] == q must then confirm), -1 when the line has an empty
    // slot and none of q's tag, kUnsettled otherwise. The run of "NA" is
    // answered here, without the table. No branch on the line's slots.
    KAVRO_INLINE int settle(SEXP q, std::uint64_t h) const {
        const std::uint32_t tag = static_cast<std::uint32_t>(h);
        const HandleSlot* line = slot_ + home(h);
        unsigned tagged = 0, empty = 0;
        for (unsigned k = 0; k < kLineSlots; ++k) {
            tagged |= static_cast<unsigned>(line[k].tag == tag && line[k].pos1 != 0) << k;
            empty |= static_cast<unsigned>(line[k].pos1 == 0) << k;
        }
        const int at = static_cast<int>(line[__builtin_ctz(tagged | (1u << kLineSlots)) & (kLineSlots - 1)].pos1) - 1;
        int answer = tagged == 0 ? (empty != 0 ? -1 : kUnsettled) : ((tagged & (tagged - 1)) ? kUnsettled : at);
        if (is_na(q)) answer = na_pos_;
        return answer;
    }

    bool is_na(SEXP q) const { return q == NA_STRING || q == na_cached_; }

    // Where the search lands for q, slot by slot from its home line's start.
    // NA_STRING and the cached "NA" are settled by settle() alone.
    template <typename XElements>
    int find(const XElements& x, SEXP q, std::uint64_t h) const {
        const std::uint32_t tag = static_cast<std::uint32_t>(h);
        for (std::uint64_t i = home(h);; i = (i + 1) & mask_) {
            const HandleSlot s = slot_[i];
            if (s.pos1 == 0) return -1;
            if (s.tag == tag && x[s.pos1 - 1] == q) return static_cast<int>(s.pos1 - 1);
        }
    }

private:
    static constexpr unsigned kLineSlots = 8;
    static_assert(sizeof(HandleSlot) == 8, "a slot is 8 bytes");
    static_assert(sizeof(HandleSlot) * kLineSlots == 64, "a line of slots is a cache line");
    static_assert((kLineSlots & (kLineSlots - 1)) == 0, "a home is the hash with its low bits cleared");

    static int log2(std::uint64_t size) {
        int bits = 0;
        while ((std::uint64_t{1} << bits) < size) ++bits;
        return bits;
    }
    // The first slot of the line that the hash's top bits pick.
    std::uint64_t home(std::uint64_t h) const {
        return (h >> shift_) & mask_ & ~static_cast<std::uint64_t>(kLineSlots - 1);
    }
    HandleSlot* slot_;
    std::uint64_t mask_;
    int shift_;
    RareRun* rare_;
    int rare_capacity_, rare_count_ = 0;
    std::uint64_t rare_lengths_ = 0;   // bit len & 63 set for each run's length
    SEXP na_cached_ = nullptr;
    int na_pos_ = -1;
};

// Settles the queries y[first .. first+n-1] (n <= kLockstep) by the table:
// their handles' lines asked for, then settled, then each candidate's
// element of x asked for and confirmed.
template <typename XElements, typename YElements>
KAVRO_INLINE void handle_lookup_block(const HandleTable& table, const XElements& x, const YElements& y,
                                R_xlen_t first, int n, SEXP* query, int* pos) {
    std::uint64_t hash[kLockstep];
    for (int g = 0; g < n; ++g) {
        query[g] = y[first + g];
        hash[g] = HandleTable::hash(query[g]);
        table.prefetch_line(hash[g]);
    }
    const bool rare = table.has_rare();
    for (int g = 0; g < n; ++g) {
        pos[g] = table.settle(query[g], hash[g]);
        if (pos[g] >= 0) x.prefetch_element(pos[g]);
        if (rare && pos[g] == -1) prefetch(query[g]);   // its length tells
    }
    for (int g = 0; g < n; ++g) {
        int p = pos[g];
        if (p == HandleTable::kUnsettled || (p >= 0 && x[p] != query[g] && !table.is_na(query[g]))) {
            p = table.find(x, query[g], hash[g]);
        }
        // A text that is not ASCII may be in x under another handle.
        if (rare && p < 0 && !table.is_na(query[g])) p = table.find_rare(query[g]);
        pos[g] = p;
    }
}

} // namespace kavro

#endif
