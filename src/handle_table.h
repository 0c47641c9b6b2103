// handle_table.h: the hashed path of dense calls over an x whose texts are
// all ASCII. R keeps one string per text and encoding, and gives an ASCII
// text no mark, so among ASCII texts one handle means one text; NA_STRING,
// which reads as "NA" beside the cached "NA", is the one exception. Such an
// x is keyed by its handles: a query is settled by a hash of its handle and
// one table line, and its text is never read.
//
// One pass, scan_runs(), reads every text of x once, checking the byte
// order and that every ASCII text has one handle, and puts each run's
// handle in the table as it goes. The few texts that are not ASCII (a file
// name with an accent among a tree's paths) are kept apart and found by
// their bytes, by queries that are not ASCII themselves. A query whose handle x does not hold has no
// equal text in x, whatever its own mark: a non-ASCII text differs from
// every ASCII one, and an ASCII text has the one handle.

#ifndef KAVRO_HANDLE_TABLE_H
#define KAVRO_HANDLE_TABLE_H

#include <Rcpp.h>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include "inlining.h"
#include "r_compat.h"
#include "string_slots.h"
#include "text_compare.h"
#include "text_table.h"
#include "unwind.h"

namespace kavro {

// The text "NA", which NA_STRING reads as.
inline bool na_text(const char* s, int len) { return len == 2 && s[0] == 'N' && s[1] == 'A'; }

// The list of runs that are not ASCII serves while they are at most one in
// kRareShare of x, counted as the pass goes (kRareSlack runs more are let
// through near the start): past that, the text table serves, and a pass
// that stops early has read little in vain.
constexpr int kRareShare = 16;
constexpr int kRareSlack = 64;

// A run of a text that is not ASCII: its first handle, and where the
// search lands in it. Such a text may have a handle per mark, so these runs
// are found by their bytes, in a list kept in x's order.
struct RareRun {
    SEXP handle;
    int pos;
};

// What one pass over x tells of it.
struct RunScan {
    enum Verdict {
        handle_keyed,   // sorted, one handle per ASCII text but "NA", and
                        // few texts that are not ASCII
        text_keyed,     // many texts that are not ASCII, or a second handle
                        // of an ASCII text: the order is left to the text
                        // table
        unsorted,       // out of byte order: the search serves
        interrupted
    };
    Verdict verdict = interrupted;
    int na_first = -1, na_last = -1;   // the run of the text "NA", if any
    SEXP na_cached = nullptr;          // the cached "NA" in that run, if any
};

// One slot: the landing position plus one (0: empty) and 32 bits of the
// handle's hash. The handle itself is x[pos], so a slot is 8 bytes and a
// line holds 8.
struct HandleSlot {
    std::uint32_t pos1;
    std::uint32_t tag;
};

// The distinct handles of the ASCII runs of an x that scan_runs() found
// handle_keyed, each with the position the plain search lands on, in an
// open-addressed table with linear probing from the start of a cache line.
// The run of "NA" is kept beside the table, as its two handles share one
// landing, and the runs that are not ASCII in a list beside it (RareRun).
class HandleTable {
public:
    static constexpr int kUnsettled = -2;

    // Over size slots (a power of two, at least a line), all zero, which
    // the caller owns.
    // rare holds room for rare_capacity runs that are not ASCII.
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

    // Puts the run whose one handle is `handle` in the table, with the
    // position the search lands on. Its slot is written kPending runs
    // later, once the line it lands in has been fetched: the table is far
    // larger than the cache, and each insertion would otherwise wait for it.
    KAVRO_INLINE void add(SEXP handle, int pos) {
        const std::uint64_t h = hash(handle);
        prefetch(slot_ + home(h));
        if (added_ >= kPending) insert(pending_[added_ % kPending]);
        pending_[added_ % kPending] = Pending{h, pos};
        ++added_;
    }

    // Writes the runs still pending, and keeps the run of "NA" [na_first,
    // na_last] (na_first < 0: none) beside the table. na_cached is the
    // cached "NA", which the caller keeps alive as long as the table serves.
    void finish(int nx, int na_first, int na_last, SEXP na_cached) {
        for (unsigned k = added_ > kPending ? added_ - kPending : 0; k < added_; ++k) {
            insert(pending_[k % kPending]);
        }
        added_ = 0;
        na_cached_ = na_cached;
        na_pos_ = na_first < 0 ? -1 : landing_position(na_first, na_last, nx);
    }

    static KAVRO_INLINE std::uint64_t hash(SEXP q) {
        return (reinterpret_cast<std::uintptr_t>(q) >> 3) * 0x9E3779B97F4A7C15ull;
    }
    KAVRO_HINT void prefetch_line(std::uint64_t h) const { prefetch(slot_ + home(h)); }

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
        if (q == NA_STRING || q == na_cached_) answer = na_pos_;
        return answer;
    }

    bool is_na(SEXP q) const { return q == NA_STRING || q == na_cached_; }

    // Where the search lands for q, slot by slot from its home line's start.
    template <typename XSlots>
    int find(const XSlots& x, SEXP q, std::uint64_t h) const {
        if (is_na(q)) return na_pos_;
        const std::uint32_t tag = static_cast<std::uint32_t>(h);
        for (std::uint64_t i = home(h);; i = (i + 1) & mask_) {
            const HandleSlot s = slot_[i];
            if (s.pos1 == 0) return -1;
            if (s.tag == tag && x[s.pos1 - 1] == q) return static_cast<int>(s.pos1 - 1);
        }
    }

private:
    static constexpr unsigned kLineSlots = 8;
    static_assert(sizeof(HandleSlot) * kLineSlots == 64, "a line of slots is a cache line");
    static constexpr unsigned kPending = 16;
    struct Pending {
        std::uint64_t hash;
        int pos;
    };
    Pending pending_[kPending];
    unsigned added_ = 0;

    static int log2(std::uint64_t size) {
        int bits = 0;
        while ((std::uint64_t{1} << bits) < size) ++bits;
        return bits;
    }
    // The first slot of the line that the hash's top bits pick.
    std::uint64_t home(std::uint64_t h) const {
        return (h >> shift_) & mask_ & ~static_cast<std::uint64_t>(kLineSlots - 1);
    }
    void insert(const Pending& p) {
        std::uint64_t i = home(p.hash);
        while (slot_[i].pos1 != 0) i = (i + 1) & mask_;
        slot_[i] = HandleSlot{static_cast<std::uint32_t>(p.pos) + 1u, static_cast<std::uint32_t>(p.hash)};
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

// Reads every text of x[0 .. nx-1] (nx > 0) once, in order, with the next
// strings asked for ahead so that the reads do not wait for one another,
// and puts each run in `table` as it ends. Stops at the first text that
// settles the verdict; the table serves only if it is handle_keyed, and the
// caller then finishes it with the run of "NA".
template <typename XSlots>
RunScan scan_runs(const XSlots& x, int nx, InterruptPoll& poll, HandleTable& table) {
    const bool bursts = nx >= kBurstFrom;
    RunScan scan;
    SEXP run = x[0];
    const char* run_text = R_CHAR(run);
    int run_len = LENGTH(run), run_start = 0;
    bool run_rare = false;   // the run's text is not ASCII
    // A run starts at i with the string s: whether it is ASCII, and where
    // the run of "NA" starts and what it holds.
    auto enter = [&](SEXP s, const char* text, int len, int i) {
        // "NA" is ASCII whatever R's flag says of NA_STRING.
        run_rare = !na_text(text, len) && !string_is_ascii(s, text, len);
        if (na_text(text, len)) {
            scan.na_first = i;
            if (s != NA_STRING) scan.na_cached = s;
        }
    };
    // The run that ends at i - 1 goes to its place; false when it cannot.
    auto close = [&](int i) {
        const int landing = landing_position(run_start, i - 1, nx);
        if (run_rare) return table.add_rare(run, landing, run_start);
        if (run_start == scan.na_first) {
            scan.na_last = i - 1;
        } else {
            table.add(run, landing);
        }
        return true;
    };
    scan.verdict = RunScan::text_keyed;
    enter(run, run_text, run_len, 0);
    for (int i = 1; i < nx; ++i) {
        prefetch_pass(x, i, nx, run_len, bursts);
        if ((i & 4095) == 0 && poll.tick(4096)) {
            scan.verdict = RunScan::interrupted;
            return scan;
        }
        SEXP s = x[i];
        if (s == run) continue;
        const char* text = R_CHAR(s);
        const int len = LENGTH(s);
        const int cmp = compare_texts(run_text, run_len, text, len);
        if (cmp > 0) {
            scan.verdict = RunScan::unsorted;
            return scan;
        }
        if (cmp == 0) {
            // The same text under another handle: a text that is not ASCII
            // under another mark, or NA_STRING beside "NA"; an ASCII text
            // has no other.
            if (!run_rare && !na_text(text, len)) return scan;
            if (!run_rare && s != NA_STRING) scan.na_cached = s;
        } else {
            if (!close(i)) return scan;
            enter(s, text, len, i);
            run_start = i;
        }
        run = s;
        run_text = text;
        run_len = len;
    }
    if (!close(nx)) return scan;
    scan.verdict = RunScan::handle_keyed;
    return scan;
}

// Settles the queries y[first .. first+n-1] (n <= kLockstep) by the table:
// their handles' lines asked for, then settled, then each candidate's slot
// of x asked for and confirmed.
template <typename XSlots, typename YSlots>
KAVRO_INLINE void handle_lookup(const HandleTable& table, const XSlots& x, const YSlots& y,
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
        if (pos[g] >= 0) x.prefetch_slot(pos[g]);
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
