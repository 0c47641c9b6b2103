// handle_table.h: the table keyed by string handles, for an x whose texts
// are ASCII but for a few, with its build and the lookup of a block of
// queries through it. R keeps one string per text and encoding, and gives an
// ASCII text no mark, so among ASCII texts one handle means one text;
// NA_STRING, which reads as "NA" beside the cached "NA", is the one
// exception. A query is settled by a hash of its handle and one table line,
// and its text is never read.
//
// The few texts that are not ASCII (a file name with an accent among a
// tree's paths) are kept apart and found by their bytes, by queries that are
// not ASCII themselves. A query whose handle x does not hold has no equal
// text in x, whatever its own mark: a text that is not ASCII differs from
// every ASCII one, and an ASCII text has the one handle.

#ifndef KAVRO_HANDLE_TABLE_H
#define KAVRO_HANDLE_TABLE_H

#include <Rcpp.h>
#include <algorithm>
#include <cstdint>
#include "inlining.h"
#include "lookup_plan.h"
#include "order_pass.h"
#include "r_compat.h"
#include "string_elements.h"
#include "table_lines.h"
#include "text_compare.h"
#include "unwind.h"
#include "write_behind.h"

namespace kavro {

// A run whose text is not ASCII: its first handle, and where the search
// lands in it. Such a text may have a handle per mark, so these runs are
// found by their bytes, in a list kept in x's order.
struct NonAsciiRun {
    SEXP handle;
    int pos;
};

// One slot: the landing position plus one (0: empty) and 32 bits of the
// handle's hash. The handle itself is x[pos], so that a slot takes 8 bytes
// and a line holds 8.
struct HandleSlot {
    std::uint32_t pos1;
    std::uint32_t tag;
};

// The distinct handles of the ASCII runs of a sorted x, each with the
// position the plain search lands on, in an open-addressed table with
// linear probing from the start of the line that the handle's hash picks.
// The run of "NA" is kept beside the table, as its two handles share one
// landing, and the runs that are not ASCII in a list beside it.
class HandleTable {
public:
    // A run of x to put in: its handle's hash and its landing.
    struct Entry {
        std::uint64_t hash;
        int pos;
    };
    static Entry entry(SEXP handle, int pos) { return Entry{handle_hash(handle), pos}; }

    // Over size slots (a power of two, at least a line, aligned to one), all
    // zero, which the caller owns; non_ascii holds room for
    // non_ascii_capacity runs whose texts are not ASCII.
    HandleTable(HandleSlot* slots, std::uint64_t size, NonAsciiRun* non_ascii, int non_ascii_capacity)
        : slot_(slots), mask_(size - 1), shift_(64 - log2(size)), non_ascii_(non_ascii),
          non_ascii_capacity_(non_ascii_capacity) {}

    // Keeps a run whose text is not ASCII, which starts at `start`; false
    // when there is no room left, or such runs are more than kNonAsciiShare
    // allows so far, as the list serves only while they are few.
    bool add_non_ascii(SEXP handle, int pos, int start) {
        if (non_ascii_count_ == non_ascii_capacity_ ||
            non_ascii_count_ > start / kNonAsciiShare + kNonAsciiSlack) {
            return false;
        }
        non_ascii_[non_ascii_count_++] = NonAsciiRun{handle, pos};
        non_ascii_lengths_ |= std::uint64_t{1} << (LENGTH(handle) & 63);
        return true;
    }
    bool has_non_ascii() const { return non_ascii_count_ > 0; }
    int non_ascii_count() const { return non_ascii_count_; }

    // Where the search lands for q's text among the runs that are not
    // ASCII, by a binary search of their bytes; -1 for a q of a length none
    // of them has (modulo 64), or an ASCII q, which none of them can equal.
    // Reads q's length, and its text only where the length may match.
    int find_non_ascii(SEXP q) const {
        const int len = LENGTH(q);
        if (((non_ascii_lengths_ >> (len & 63)) & 1u) == 0) return kAbsent;
        const char* text = R_CHAR(q);
        if (string_is_ascii(q, text, len)) return kAbsent;
        int lo = 0, hi = non_ascii_count_ - 1;
        while (lo <= hi) {
            const int mid = lo + (hi - lo) / 2;
            const SEXP h = non_ascii_[mid].handle;
            const int cmp = h == q ? 0 : compare_texts(text, len, R_CHAR(h), LENGTH(h));
            if (cmp == 0) return non_ascii_[mid].pos;
            if (cmp > 0) {
                lo = mid + 1;
            } else {
                hi = mid - 1;
            }
        }
        return kAbsent;
    }

    // Puts an entry in the first empty slot from its home.
    void insert(const Entry& e) {
        std::uint64_t i = home(e.hash);
        while (slot_[i].pos1 != 0) i = (i + 1) & mask_;
        slot_[i] = HandleSlot{static_cast<std::uint32_t>(e.pos) + 1u, static_cast<std::uint32_t>(e.hash)};
    }

    // Keeps the run of "NA" beside the table: NA_STRING and na_cached (the
    // cached "NA", which the table's owner keeps alive as long as the table
    // serves) land at na_pos, -1 where x has no such run.
    void keep_na(int na_pos, SEXP na_cached) {
        na_cached_ = na_cached;
        na_pos_ = na_pos;
    }

    KAVRO_INLINE void prefetch_line(std::uint64_t h) const { prefetch(slot_ + home(h)); }

    // What q's home line tells: the one position whose slot carries q's tag
    // (which x[pos] == q must then confirm), kAbsent when the line has an
    // empty slot and none of q's tag, kUnsettled otherwise. The run of "NA"
    // is answered here, without the table. No branch on the line's slots.
    KAVRO_INLINE int settle(SEXP q, std::uint64_t h) const {
        const std::uint32_t tag = static_cast<std::uint32_t>(h);
        const HandleSlot* line = slot_ + home(h);
        unsigned tagged = 0, empty = 0;
        for (unsigned k = 0; k < kLineSlots; ++k) {
            tagged |= static_cast<unsigned>(line[k].tag == tag && line[k].pos1 != 0) << k;
            empty |= static_cast<unsigned>(line[k].pos1 == 0) << k;
        }
        const int at = static_cast<int>(line[__builtin_ctz(tagged | (1u << kLineSlots)) & (kLineSlots - 1)].pos1) - 1;
        int answer = tagged == 0 ? (empty != 0 ? kAbsent : kUnsettled) : ((tagged & (tagged - 1)) ? kUnsettled : at);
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
            if (s.pos1 == 0) return kAbsent;
            if (s.tag == tag && x[s.pos1 - 1] == q) return static_cast<int>(s.pos1 - 1);
        }
    }

private:
    static constexpr unsigned kLineSlots = 8;
    static_assert(sizeof(HandleSlot) * kLineSlots == kLineBytes,
                  "a line of slots is a cache line, so that settle() reads one");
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
    NonAsciiRun* non_ascii_;
    int non_ascii_capacity_, non_ascii_count_ = 0;
    std::uint64_t non_ascii_lengths_ = 0;   // bit len & 63 set for each run's length
    SEXP na_cached_ = nullptr;
    int na_pos_ = -1;
};

// What a handle table's build tells besides the pass's outcome: where x's
// run of the text "NA" lies, and the cached "NA" if x holds it.
struct NaRun {
    int first = -1, last = -1;    // -1: x has no such run
    SEXP cached = nullptr;        // the cached "NA" in that run, if any
};

// The handle table's side of the order pass (order_pass.h). It refuses an
// x that holds an ASCII text under two handles (where R made one of them
// without the cache: none of R's ways do), or more texts that are not ASCII
// than the list serves: the text table serves those.
class HandleRuns {
public:
    HandleRuns(HandleTable& table, int nx) : table_(table), nx_(nx), ring_(table) {}

    void start(SEXP s, const char* text, int len, int i) {
        // "NA" is ASCII, whatever R's flag says of NA_STRING.
        run_non_ascii_ = !na_text(text, len) && !string_is_ascii(s, text, len);
        if (na_text(text, len)) {
            na_.first = i;
            if (s != NA_STRING) na_.cached = s;
        }
        run_ = s;
        run_start_ = i;
    }

    bool same_text(SEXP s) {
        // Another handle of the run's text: a text that is not ASCII under
        // another mark, or NA_STRING beside "NA"; an ASCII text has no other.
        if (run_non_ascii_) return true;
        if (run_start_ != na_.first) return false;
        if (s != NA_STRING) na_.cached = s;
        return true;
    }

    KAVRO_INLINE bool end(int first, int last) {
        const int landing = landing_position(first, last, nx_);
        if (run_non_ascii_) return table_.add_non_ascii(run_, landing, first);
        if (first == na_.first) {
            na_.last = last;
        } else {
            ring_.add(HandleTable::entry(run_, landing));
        }
        return true;
    }

    // Writes the entries still waiting, once the pass has ended in order.
    void flush() { ring_.flush(); }
    const NaRun& na() const { return na_; }

private:
    HandleTable& table_;
    const int nx_;
    // The handle table's lines are asked for one at a time at every size,
    // whatever the pass's mode: written in bursts, its build ran slower.
    WriteBehind<HandleTable, SpreadHints> ring_;
    NaRun na_;
    SEXP run_ = nullptr;   // the run's first handle
    int run_start_ = 0;
    bool run_non_ascii_ = false;
};

// Builds the handle table over x[0 .. nx-1] (nx > 0) in one pass. Unless
// the outcome is in_order, the table is of no use; where it is, the caller
// keeps x's run of "NA" beside it (HandleTable::keep_na()).
template <typename XElements>
PassOutcome build_handle_table(const XElements& x, int nx, InterruptPoll& poll, HandleTable& table, NaRun* na) {
    HandleRuns runs(table, nx);
    const PassOutcome outcome = order_pass(x, nx, poll, runs);
    if (outcome.verdict == PassOutcome::in_order) runs.flush();
    *na = runs.na();
    return outcome;
}

// Settles the queries y[first .. first+n-1] (n <= kLockstep) by the table:
// their handles' lines asked for, then settled, then each candidate's
// element of x asked for and confirmed.
template <typename XElements, typename YElements>
KAVRO_INLINE void handle_lookup_block(const HandleTable& table, const XElements& x, const YElements& y,
                                      R_xlen_t first, int n, SEXP* query, int* pos) {
    std::uint64_t hash[kLockstep];
    for (int g = 0; g < n; ++g) {
        query[g] = y[first + g];
        hash[g] = handle_hash(query[g]);
        table.prefetch_line(hash[g]);
    }
    const bool non_ascii = table.has_non_ascii();
    for (int g = 0; g < n; ++g) {
        pos[g] = table.settle(query[g], hash[g]);
        if (pos[g] >= 0) x.prefetch_element(pos[g]);
        if (non_ascii && pos[g] == kAbsent) prefetch(query[g]);   // its length tells
    }
    for (int g = 0; g < n; ++g) {
        int p = pos[g];
        if (p == kUnsettled || (p >= 0 && x[p] != query[g] && !table.is_na(query[g]))) {
            p = table.find(x, query[g], hash[g]);
        }
        // A text that is not ASCII may be in x under another handle.
        if (non_ascii && p < 0 && !table.is_na(query[g])) p = table.find_non_ascii(query[g]);
        pos[g] = p;
    }
}

} // namespace kavro

#endif
