// text_table.h: the hashed path of dense calls: one pass over a sorted x
// puts each distinct text in a hash table with the position the plain
// search lands on, so that each query is settled by one table probe.

#ifndef KAVRO_TEXT_TABLE_H
#define KAVRO_TEXT_TABLE_H

#include <Rcpp.h>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include "string_slots.h"
#include "text_compare.h"
#include "unwind.h"

namespace kavro {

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
// a pass over x costs less than their searches (measured, the two cost the
// same from about a tenth to an eighth of nx), and x small enough that the
// table (8 or 16 bytes a slot, 1.5 to 3 slots per element of x) stays
// within reason; outside these bounds the search serves.
constexpr int kHashMinReference = 2048;
constexpr int kHashMaxReference = 1 << 26;
constexpr int kHashQueryShare = 6;
inline bool hashed_path_pays(int nx, R_xlen_t ny) {
    return nx >= kHashMinReference && nx <= kHashMaxReference && ny >= nx / kHashQueryShare;
}

// From how many strings on a side the hints for them are asked for in
// bursts. A million strings lie on more pages than the TLB maps, and there
// a call's time sits on the prefetch of the string ahead, as if each waited
// for its page walk before the next could start: asked for a group at a
// time, they overlap, and at 1e7 the build and the lookups took 0.53 to
// 0.76 of their time. Below it the same bursts cost up to a tenth more,
// crowding the fill buffers, and the hints stay spread one per string.
constexpr R_xlen_t kBurstFrom = R_xlen_t{1} << 20;

// The hints of a pass over x in order, at element i: the string kAhead on,
// sized as the text at hand, or in bursts the next kAhead strings from
// kAhead on, once every kAhead elements.
constexpr int kPassAhead = 16;
template <typename XSlots>
KAVRO_INLINE void prefetch_pass(const XSlots& x, int i, int nx, int len, bool bursts) {
    if (!bursts) {
        if (i + kPassAhead < nx) x.prefetch_text_sized(i + kPassAhead, len);
    } else if (i % kPassAhead == 1) {
        const int end = std::min(nx, i + 2 * kPassAhead);
        for (int k = i + kPassAhead; k < end; ++k) x.prefetch_text_sized(k, len);
    }
}

// One slot of the hash table. All zero bytes is an empty slot, so that the
// table starts as memory the kernel hands out zeroed (zeroed_memory.h).
struct TableSlot {
    SEXP handle;         // a copy of the text in x, held by x; null: empty
    int pos;             // where the search lands
    std::uint32_t tag;   // the hash's upper half
};

// The distinct texts of a sorted x, each with the position the plain search
// lands on, in an open-addressed table with linear probing from the start
// of a cache line (home()), over the slots that the call's memory holds
// (sorted_lookup.h).
class TextTable {
public:
    // Over size slots (a power of two), all empty, which the caller owns.
    TextTable(TableSlot* slots, std::uint64_t size) : slot_(slots), mask_(size - 1) {}

    // Makes the table over x[0 .. nx-1] in one pass, checking that x is in
    // non-decreasing byte order. False when it is not (the table is then of
    // no use) or when poll saw an interrupt.
    template <typename XSlots>
    bool build(const XSlots& x, int nx, InterruptPoll& poll) {
        bursts_ = nx >= kBurstFrom;
        SEXP run = x[0];   // the first copy of the current run's text
        int run_start = 0, run_len = LENGTH(run);
        const char* run_text = R_CHAR(run);
        for (int i = 1; i < nx; ++i) {
            prefetch_pass(x, i, nx, run_len, bursts_);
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
        write_pending(added_);
        return true;
    }

    // What q's home line tells of where the search lands for its text: the
    // position when the line holds q's own handle; -1 when it holds an empty
    // slot and no slot of q's tag (a text lies past its home line only if
    // that line was full when it was put in); and kUnsettled when it cannot
    // tell. It takes no branch on what the line holds, so that queries whose
    // lines are still on their way do not wait for one another.
    static constexpr int kUnsettled = -2;
    int settle(SEXP q, std::uint64_t hash) const {
        const std::uint32_t tag = static_cast<std::uint32_t>(hash >> 32);
        const TableSlot* line = slot_ + home(hash);
        unsigned same = 0, tagged = 0;
        auto test = [&](unsigned k) {
            same |= static_cast<unsigned>(line[k].handle == q) << k;
            tagged |= static_cast<unsigned>(line[k].tag == tag) << k;
        };
        test(0);
        test(1);
        test(2);
        test(3);
        const unsigned empty = empty_slots(line);
        // One slot at most holds q: a text has one slot, and a handle one
        // text. Its position is read from the line either way, and the
        // answer chosen by masks, which the compiler cannot make a branch.
        const int at = line[__builtin_ctz(same | (1u << kLineSlots)) & (kLineSlots - 1)].pos;
        const int unsettled = ((tagged != 0) | (empty == 0)) ? kUnsettled : -1;
        const int found = -static_cast<int>(same != 0);
        return (at & found) | (unsettled & ~found);
    }

    // Where the search lands for the text of q (its text and length given),
    // or -1 when x does not hold it: the probe slot by slot from the start
    // of q's home line, as the build put the texts.
    int find(SEXP q, const char* text, int len, std::uint64_t hash) const {
        const std::uint32_t tag = static_cast<std::uint32_t>(hash >> 32);
        for (std::uint64_t i = home(hash);; i = (i + 1) & mask_) {
            const TableSlot& s = slot_[i];
            if (s.handle == nullptr) return -1;
            if (s.tag == tag && (s.handle == q || (LENGTH(s.handle) == len &&
                                 std::memcmp(R_CHAR(s.handle), text, static_cast<size_t>(len)) == 0))) {
                return s.pos;
            }
        }
    }

    void prefetch_slot(std::uint64_t hash) const { prefetch(slot_ + home(hash)); }

private:
    TableSlot* slot_;
    std::uint64_t mask_;
    bool bursts_ = false;   // the build's hints in bursts (kBurstFrom)

    // Each text's probe starts at the first slot of the cache line its hash
    // falls in (the slots are 16 bytes, their memory aligned to 64), so
    // that the probe's first four slots are one line.
    static constexpr unsigned kLineSlots = 4;
    std::uint64_t home(std::uint64_t hash) const {
        return hash & mask_ & ~static_cast<std::uint64_t>(kLineSlots - 1);
    }
    // Bit k set where slot k of the line at `line` is empty.
    static unsigned empty_slots(const TableSlot* line) {
        static_assert(kLineSlots == 4, "the line's slots are tested one by one");
        return static_cast<unsigned>(line[0].handle == nullptr) |
               static_cast<unsigned>(line[1].handle == nullptr) << 1 |
               static_cast<unsigned>(line[2].handle == nullptr) << 2 |
               static_cast<unsigned>(line[3].handle == nullptr) << 3;
    }

    // Slots are written at least kPending runs after their hash is known, so
    // that the line each one lands in has been fetched by then: the table is
    // far larger than the cache, and each insertion would otherwise wait for
    // it. They are written kPending at a time, the older half of a ring of
    // twice that, which costs less bookkeeping than one at a time.
    static constexpr unsigned kPending = 16;
    struct Pending {
        SEXP handle;
        int pos;
        std::uint64_t hash;
    };
    Pending pending_[2 * kPending];
    unsigned added_ = 0, written_ = 0;   // runs added and written so far

    // Each run is added once: in a sorted x, equal texts are adjacent.
    KAVRO_INLINE void add(SEXP handle, int pos, const char* text, int len) {
        const std::uint64_t hash = text_hash(text, len);
        if (!bursts_) prefetch(slot_ + home(hash));
        pending_[added_ % (2 * kPending)] = Pending{handle, pos, hash};
        ++added_;
        if (added_ % kPending != 0) return;
        if (bursts_) {   // the half just filled: its lines asked for together
            const Pending* half = pending_ + (added_ - kPending) % (2 * kPending);
            for (unsigned k = 0; k < kPending; ++k) prefetch(slot_ + home(half[k].hash));
        }
        if (added_ - written_ == 2 * kPending) write_pending(written_ + kPending);
    }

    // Writes the pending runs up to the one numbered `until`.
    void write_pending(unsigned until) {
        for (; written_ != until; ++written_) {
            const Pending& p = pending_[written_ % (2 * kPending)];
            // The first empty slot from the home line's start: found in the
            // line without a branch on each slot, past it one by one.
            std::uint64_t i = home(p.hash);
            const unsigned empty = empty_slots(slot_ + i);
            if (empty != 0) {
                i += static_cast<unsigned>(__builtin_ctz(empty));
            } else {
                i = (i + kLineSlots) & mask_;
                while (slot_[i].handle != nullptr) i = (i + 1) & mask_;
            }
            slot_[i] = TableSlot{p.handle, p.pos, static_cast<std::uint32_t>(p.hash >> 32)};
        }
    }
};

// Settles the queries y[first .. first+n-1] (n <= kLockstep) by the table:
// their hashes first, with the slots they start at fetched, then the probes.
// With kBursts (for ny >= kBurstFrom) the hints go out in bursts, chosen
// once per call so that the loop tests nothing for them.
template <bool kBursts, typename YSlots>
void table_lookup(const TextTable& table, const YSlots& y, R_xlen_t ny, R_xlen_t first, int n,
                  SEXP* query, int* pos) {
    const char* text[kLockstep];
    int len[kLockstep];
    std::uint64_t hash[kLockstep];
    for (int g = 0; g < n; ++g) {
        // The texts of the next group: all at once, sized as this group's
        // first, or one at a time, sized as the query before.
        if (!kBursts && first + g + kLockstep < ny) {
            y.prefetch_text_sized(first + g + kLockstep, g > 0 ? len[g - 1] : 160);
        }
        query[g] = y[first + g];
        text[g] = R_CHAR(query[g]);
        len[g] = LENGTH(query[g]);
        if (kBursts && g == 0) {
            const R_xlen_t end = std::min<R_xlen_t>(ny, first + 2 * kLockstep);
            for (R_xlen_t k = first + kLockstep; k < end; ++k) y.prefetch_text_sized(k, len[0]);
        }
        hash[g] = text_hash(text[g], len[g]);
        if (!kBursts) table.prefetch_slot(hash[g]);
    }
    if (kBursts) {
        for (int g = 0; g < n; ++g) table.prefetch_slot(hash[g]);
    }
    for (int g = 0; g < n; ++g) pos[g] = table.settle(query[g], hash[g]);
    for (int g = 0; g < n; ++g) {
        if (pos[g] == TextTable::kUnsettled) pos[g] = table.find(query[g], text[g], len[g], hash[g]);
    }
}

} // namespace kavro

#endif
