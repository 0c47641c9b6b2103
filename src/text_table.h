// text_table.h: the table keyed by texts, for an x that the handle table
// cannot serve (texts that are not ASCII, or strings that only an ALTREP
// method hands out): each distinct text of a sorted x with the position the
// plain search lands on, in slots grouped by cache line, with its build and
// the lookup of a block of queries through it.

#ifndef KAVRO_TEXT_TABLE_H
#define KAVRO_TEXT_TABLE_H

#include <Rcpp.h>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include "inlining.h"
#include "lookup_plan.h"
#include "order_pass.h"
#include "string_elements.h"
#include "table_lines.h"
#include "text_compare.h"
#include "unwind.h"
#include "write_behind.h"

namespace kavro {

// One slot. All zero bytes is an empty slot, so that the table starts as
// memory the system hands out zeroed (zeroed_memory.h).
struct TextSlot {
    SEXP handle;         // a copy of the text in x, held by x; null: empty
    int pos;             // where the search lands
    std::uint32_t tag;   // the hash's upper half
};

// An open-addressed table with linear probing from the start of the cache
// line that a text's hash picks (its home), over slots that the caller owns
// (lookup_index.h): a probe's first slots are one line.
class TextTable {
public:
    static constexpr unsigned kLineSlots = 4;
    static_assert(sizeof(TextSlot) * kLineSlots == kLineBytes,
                  "a line of slots is a cache line, so that settle() reads one");
    static_assert((kLineSlots & (kLineSlots - 1)) == 0, "a home is the hash with its low bits cleared");

    // A run of x to put in: its first handle, its landing and its hash.
    struct Entry {
        SEXP handle;
        int pos;
        std::uint64_t hash;
    };
    static Entry entry(SEXP handle, int pos, const char* text, int len) {
        return Entry{handle, pos, text_hash(text, len)};
    }

    // Over size slots (a power of two, at least a line, aligned to one), all
    // empty.
    TextTable(TextSlot* slots, std::uint64_t size) : slot_(slots), mask_(size - 1) {}

    KAVRO_INLINE void prefetch_line(std::uint64_t hash) const { prefetch(slot_ + home(hash)); }

    // Puts an entry in the first empty slot from its home: found in the home
    // line without a branch on each slot, past it one by one. Each text is
    // put in once.
    void insert(const Entry& e) {
        std::uint64_t i = home(e.hash);
        const unsigned empty = empty_slots(slot_ + i);
        if (empty != 0) {
            i += static_cast<unsigned>(__builtin_ctz(empty));
        } else {
            i = (i + kLineSlots) & mask_;
            while (slot_[i].handle != nullptr) i = (i + 1) & mask_;
        }
        slot_[i] = TextSlot{e.handle, e.pos, tag_of(e.hash)};
    }

    // What q's home line tells of where the search lands for its text: the
    // position when the line holds q's own handle; kAbsent when it holds an
    // empty slot and no slot of q's tag (a text lies past its home line only
    // if that line was full when it was put in); and kUnsettled when it
    // cannot tell. It takes no branch on what the line holds, so that queries
    // whose lines are still on their way do not wait for one another.
    int settle(SEXP q, std::uint64_t hash) const {
        const std::uint32_t tag = tag_of(hash);
        const TextSlot* line = slot_ + home(hash);
        unsigned same = 0, tagged = 0;
        for (unsigned k = 0; k < kLineSlots; ++k) {
            same |= static_cast<unsigned>(line[k].handle == q) << k;
            tagged |= static_cast<unsigned>(line[k].tag == tag) << k;
        }
        const unsigned empty = empty_slots(line);
        // One slot at most holds q: a text has one slot, and a handle one
        // text. Its position is read from the line either way, and the
        // answer chosen by masks, which the compiler cannot make a branch.
        const int at = line[__builtin_ctz(same | (1u << kLineSlots)) & (kLineSlots - 1)].pos;
        const int unsettled = ((tagged != 0) | (empty == 0)) ? kUnsettled : kAbsent;
        const int found = -static_cast<int>(same != 0);
        return (at & found) | (unsettled & ~found);
    }

    // Where the search lands for the text of q (its text and length given),
    // or kAbsent when x does not hold it: the probe slot by slot from q's home.
    int find(SEXP q, const char* text, int len, std::uint64_t hash) const {
        const std::uint32_t tag = tag_of(hash);
        for (std::uint64_t i = home(hash);; i = (i + 1) & mask_) {
            const TextSlot& s = slot_[i];
            if (s.handle == nullptr) return kAbsent;
            if (s.tag == tag && (s.handle == q || (text_length(s.handle) == len &&
                                 std::memcmp(R_CHAR(s.handle), text, static_cast<size_t>(len)) == 0))) {
                return s.pos;
            }
        }
    }

private:
    static std::uint32_t tag_of(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> 32); }
    std::uint64_t home(std::uint64_t hash) const {
        return hash & mask_ & ~static_cast<std::uint64_t>(kLineSlots - 1);
    }
    // Bit k set where slot k of the line at `line` is empty.
    static unsigned empty_slots(const TextSlot* line) {
        unsigned empty = 0;
        for (unsigned k = 0; k < kLineSlots; ++k) empty |= static_cast<unsigned>(line[k].handle == nullptr) << k;
        return empty;
    }

    TextSlot* slot_;
    std::uint64_t mask_;
};

// The text table's side of the order pass (order_pass.h): each run goes in
// with its first handle and text. It takes every x that is in order.
template <typename Hints>
class TextRuns {
public:
    TextRuns(TextTable& table, int nx) : nx_(nx), ring_(table) {}

    // A text's hash needs its bytes: the ring waits for its line instead.
    static constexpr bool kLooksAhead = false;
    void ahead(SEXP) {}

    void start(SEXP s, const char* text, int len, int) {
        run_ = s;
        run_text_ = text;
        run_len_ = len;
    }
    bool same_text(SEXP) { return true; }
    KAVRO_INLINE bool end(int first, int last) {
        ring_.add(TextTable::entry(run_, landing_position(first, last, nx_), run_text_, run_len_));
        return true;
    }
    // Writes the entries still waiting, once the pass has ended in order.
    void flush() { ring_.flush(); }

private:
    const int nx_;
    WriteBehind<TextTable, Hints> ring_;
    SEXP run_ = nullptr;   // the run's first handle, and its text
    const char* run_text_ = nullptr;
    int run_len_ = 0;
};

// Builds the text table over x[0 .. nx-1] (nx > 0) in one pass, with the
// hints for nx strings. Unless the outcome is in_order, the table is of no
// use.
template <typename Hints, typename XElements>
PassOutcome build_text_table_with(const XElements& x, int nx, InterruptPoll& poll, TextTable& table) {
    TextRuns<Hints> runs(table, nx);
    const PassOutcome outcome = order_pass<Hints>(x, nx, poll, runs);
    if (outcome.verdict == PassOutcome::in_order) runs.flush();
    return outcome;
}

template <typename XElements>
PassOutcome build_text_table(const XElements& x, int nx, InterruptPoll& poll, TextTable& table) {
    PassOutcome outcome{PassOutcome::interrupted, -1};
    with_hints_for(nx, [&](auto hints) { outcome = build_text_table_with<decltype(hints)>(x, nx, poll, table); });
    return outcome;
}

// Settles the queries y[first .. first+n-1] (n <= kLockstep) by the table:
// their hashes first, with the lines they start at fetched, then the probes.
// With BurstHints the texts of the next block and the lines of this one are
// asked for together; with SpreadHints one at a time.
template <typename Hints, typename YElements>
void text_lookup_block(const TextTable& table, const YElements& y, R_xlen_t ny, R_xlen_t first, int n,
                       SEXP* query, int* pos) {
    const char* text[kLockstep];
    int len[kLockstep];
    std::uint64_t hash[kLockstep];
    for (int g = 0; g < n; ++g) {
        // The texts of the next block: all at once, sized as this block's
        // first, or one at a time, sized as the query before.
        if (!Hints::kBursts && first + g + kLockstep < ny) {
            y.prefetch_text_sized(first + g + kLockstep, g > 0 ? len[g - 1] : kSizedHintBytes);
        }
        query[g] = y[first + g];
        text[g] = R_CHAR(query[g]);
        len[g] = text_length(query[g]);
        if (Hints::kBursts && g == 0) {
            const R_xlen_t end = std::min<R_xlen_t>(ny, first + 2 * kLockstep);
            for (R_xlen_t k = first + kLockstep; k < end; ++k) y.prefetch_text_sized(k, len[0]);
        }
        hash[g] = text_hash(text[g], len[g]);
        if (!Hints::kBursts) table.prefetch_line(hash[g]);
    }
    if (Hints::kBursts) {
        for (int g = 0; g < n; ++g) table.prefetch_line(hash[g]);
    }
    for (int g = 0; g < n; ++g) pos[g] = table.settle(query[g], hash[g]);
    for (int g = 0; g < n; ++g) {
        if (pos[g] == kUnsettled) pos[g] = table.find(query[g], text[g], len[g], hash[g]);
    }
}

} // namespace kavro

#endif
