// handle_table.h: the table keyed by string handles, for an x whose texts
// are ASCII but for a few, with its build and the lookup of a block of
// queries through it. R keeps one string per text and encoding, and gives an
// ASCII text no mark, so among ASCII texts one handle means one text;
// NA_STRING, which reads as "NA" beside the cached "NA", is the one
// exception. A query is settled by a hash of its handle and one table line,
// and its text is never read.
//
// The few texts that are not ASCII (a file name with an accent among a
// tree's paths) go in the table under x's own handle too, which settles a
// query of the same mark, and in a list beside it, found by their bytes,
// since such a text may come under another mark and so another handle. A
// query that no slot settles is looked for in the list only if it is not
// ASCII itself: an ASCII text equals no text that is not, and has the one
// handle. Where the queries are many beside those texts, the index keys
// each of them in the table under every mark instead
// (LookupIndex::key_non_ascii_marks()), and the list is left empty.

#ifndef KAVRO_HANDLE_TABLE_H
#define KAVRO_HANDLE_TABLE_H

#include <Rcpp.h>
#include <algorithm>
#include <cstdint>
#include <type_traits>
#include "inlining.h"
#include "lookup_plan.h"
#include "order_pass.h"
#include "r_compat.h"
#include "string_elements.h"
#include "table_lines.h"
#include "text_compare.h"
#include "unwind.h"

namespace kavro {

// A run whose text is not ASCII: its first handle, and where the search
// lands in it. Such a text may have a handle per mark, so these runs are
// found by their bytes, in a list kept in x's order.
struct NonAsciiRun {
    SEXP handle;
    int pos;
};

// The runs of x whose texts are not ASCII, while they are few.
class NonAsciiList {
public:
    // Over room for `capacity` runs, which the caller owns.
    NonAsciiList(NonAsciiRun* runs, int capacity) : run_(runs), capacity_(capacity) {}

    // Keeps a run that starts at `start`; false when there is no room left,
    // or such runs are more than kNonAsciiShare allows so far, as the list
    // serves only while they are few.
    bool add(SEXP handle, int pos, int start) {
        if (count_ == capacity_ || count_ > start / kNonAsciiShare + kNonAsciiSlack) return false;
        run_[count_++] = NonAsciiRun{handle, pos};
        lengths_ |= std::uint64_t{1} << (text_length(handle) & 63);
        return true;
    }
    int count() const { return count_; }
    const NonAsciiRun& run(int i) const { return run_[i]; }
    // Empties the list, once the table keys its runs by every mark.
    void clear() {
        count_ = 0;
        lengths_ = 0;
    }

    // Copies the runs to `to` (room for count()), which the list reads from
    // then on; it takes no more.
    void move_to(NonAsciiRun* to) {
        std::copy(run_, run_ + count_, to);
        run_ = to;
        capacity_ = count_;
    }

    // Where the search lands for q's text among the runs, by a binary
    // search of their bytes; -1 for a q of a length none of them has
    // (modulo 64), or an ASCII q, which none of them can equal. Reads q's
    // length, and its text only where the length may match.
    int find(SEXP q) const {
        const int len = text_length(q);
        if (((lengths_ >> (len & 63)) & 1u) == 0) return kAbsent;
        const char* text = R_CHAR(q);
        if (string_is_ascii(q, text, len)) return kAbsent;
        int lo = 0, hi = count_ - 1;
        while (lo <= hi) {
            const int mid = lo + (hi - lo) / 2;
            const SEXP h = run_[mid].handle;
            const int cmp = h == q ? 0 : compare_texts(text, len, R_CHAR(h), text_length(h));
            if (cmp == 0) return run_[mid].pos;
            if (cmp > 0) {
                lo = mid + 1;
            } else {
                hi = mid - 1;
            }
        }
        return kAbsent;
    }

private:
    NonAsciiRun* run_;
    int capacity_, count_ = 0;
    std::uint64_t lengths_ = 0;   // bit len & 63 set for each run's length
};

// Which slots of a table being built are taken, a bit each: a search for a
// free slot reads a word of these rather than the table's lines.
class TakenSlots {
public:
    // The words that a table of size slots needs.
    static std::size_t words_for(std::uint64_t size) { return static_cast<std::size_t>((size + 63) / 64); }

    // Over words_for(size) words, all zero, which the caller owns, for a
    // table of size slots (a power of two).
    TakenSlots(std::uint64_t* words, std::uint64_t size) : word_(words), mask_(size - 1) {
        // A table smaller than a word has the word's other bits taken, so
        // that a search wraps within the table.
        if (size < 64) word_[0] = ~std::uint64_t{0} << size;
    }

    // The first free slot from i on, wrapping, which it marks taken. The
    // table is never full, so one is found.
    KAVRO_INLINE std::uint64_t take_from(std::uint64_t i) {
        for (;;) {
            std::uint64_t& word = word_[i >> 6];
            const std::uint64_t free = ~word >> (i & 63);
            if (free != 0) {
                i += static_cast<std::uint64_t>(__builtin_ctzll(free));
                word |= std::uint64_t{1} << (i & 63);
                return i;
            }
            i = ((i | 63) + 1) & mask_;
        }
    }

private:
    std::uint64_t* word_;
    std::uint64_t mask_;
};

// One slot: bits 3 to 34 of a run's handle (string nodes are 8-byte
// aligned, so bits 0 to 2 are always 0) and its landing position plus one
// (0: empty).
struct HandleSlot {
    std::uint32_t key;
    std::uint32_t pos1;
};

// The first handle of each run of a sorted x but the run of "NA", each with
// the position the plain search lands on, in an open-addressed table with
// linear probing from the slot that the handle's hash picks. The run of
// "NA" is kept beside the table, as its two handles share one landing, and
// the runs that are not ASCII in a list beside it as well.
//
// Where all those handles share their bits from 35 up, as the nodes of
// R's heap do, a slot's key is the handle itself: a query whose key it
// meets is that handle, and one whose upper bits differ is none of them.
// Where they do not, the key is a tag, and a slot that carries it is
// confirmed by x[pos] == q.
class HandleTable {
public:
    // A run of x to put in: its handle's hash, key and landing.
    struct Entry {
        std::uint64_t hash;
        std::uint32_t key;
        int pos;
    };
    static Entry entry(SEXP handle, int pos) { return Entry{handle_hash(handle), key_of(handle), pos}; }

    // Over size slots (a power of two, at least a line, aligned to one), all
    // zero, which the caller owns; non_ascii holds room for
    // non_ascii_capacity runs whose texts are not ASCII.
    HandleTable(HandleSlot* slots, std::uint64_t size, NonAsciiRun* non_ascii, int non_ascii_capacity)
        : slot_(slots), mask_(size - 1), shift_(64 - log2(size)), non_ascii_(non_ascii, non_ascii_capacity) {}

    std::uint64_t size() const { return mask_ + 1; }

    NonAsciiList& non_ascii() { return non_ascii_; }
    int non_ascii_count() const { return non_ascii_.count(); }

    // Puts an entry in the first empty slot from its home, as linear
    // probing would, found in `taken` rather than in the table's lines, so
    // that the build only writes them: an insert need not wait for its
    // home's line to arrive.
    KAVRO_INLINE void insert(const Entry& e, TakenSlots& taken) {
        slot_[taken.take_from(home(e.hash))] = HandleSlot{e.key, static_cast<std::uint32_t>(e.pos) + 1u};
    }
    // Whether s, put in now, would be keyed by itself as x's handles are.
    bool keys_exactly(SEXP s) const { return keys_exact_ && upper_of(s) == upper_; }
    // Every handle that the table keys passes here first: the bits that
    // all of them hold, and those that any does.
    KAVRO_INLINE void note_upper(SEXP handle) {
        const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(handle));
        all_bits_ &= bits;
        any_bits_ |= bits;
    }
    // Once every handle is in: whether their upper bits are one value.
    void settle_keys() {
        keys_exact_ = ((all_bits_ ^ any_bits_) >> 35) == 0;
        upper_ = any_bits_ >> 35;
    }

    // Keeps the run of "NA" beside the table: NA_STRING and na_cached (the
    // cached "NA", which the table's owner keeps alive as long as the table
    // serves) land at na_pos, -1 where x has no such run.
    void keep_na(int na_pos, SEXP na_cached) {
        na_cached_ = na_cached;
        na_pos_ = na_pos;
    }

    KAVRO_INLINE void prefetch_line(std::uint64_t h) const { prefetch(slot_ + home(h)); }
    // Where the search lands for q's text, -1 when x does not hold it: the
    // slots from q's home, up to its own or an empty one. A plain loop: at
    // the tables' loads most queries take one or two slots, and a compare
    // of whole lines cost more than the branches it saved.
    template <typename XElements>
    KAVRO_INLINE int find(const XElements& x, SEXP q) const {
        if (q == NA_STRING || q == na_cached_) return na_pos_;
        int p = keys_exact_ ? find_by_handle(q) : find_by_tag(x, q);
        // A text that is not ASCII may be in x under another handle.
        if (p < 0 && non_ascii_.count() > 0) p = non_ascii_.find(q);
        return p;
    }

    // Whether find_by_handle() alone serves: the keys are the handles
    // themselves, and x holds no run of "NA" and no text that is not ASCII.
    bool plain() const { return keys_exact_ && na_pos_ < 0 && non_ascii_.count() == 0; }
    // The slot of q's handle where the keys are the handles themselves: a
    // handle outside the table's span of addresses is none of x's, and an
    // empty slot answers -1 as its position.
    KAVRO_INLINE int find_by_handle(SEXP q) const {
        if (upper_of(q) != upper_) return kAbsent;
        const std::uint32_t key = key_of(q);
        for (std::uint64_t i = home(handle_hash(q));; i = (i + 1) & mask_) {
            const HandleSlot sl = slot_[i];
            if (sl.key == key || sl.pos1 == 0) return static_cast<int>(sl.pos1) - 1;
        }
    }

private:
    static_assert(sizeof(HandleSlot) * 8 == kLineBytes, "eight slots to a line: a probe's next slots are at hand");

    // The slot of q's handle where a key is only a tag of it: a slot that
    // carries q's tag is confirmed by x[pos] == q.
    template <typename XElements>
    KAVRO_INLINE int find_by_tag(const XElements& x, SEXP q) const {
        const std::uint32_t key = key_of(q);
        for (std::uint64_t i = home(handle_hash(q));; i = (i + 1) & mask_) {
            const HandleSlot sl = slot_[i];
            if (sl.pos1 == 0) return kAbsent;
            if (sl.key == key && x[sl.pos1 - 1] == q) return static_cast<int>(sl.pos1 - 1);
        }
    }

    static KAVRO_INLINE std::uint32_t key_of(SEXP h) {
        return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(h) >> 3);
    }
    static KAVRO_INLINE std::uint64_t upper_of(SEXP h) {
        return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(h)) >> 35;
    }
    static int log2(std::uint64_t size) {
        int bits = 0;
        while ((std::uint64_t{1} << bits) < size) ++bits;
        return bits;
    }
    // The slot that the hash's top bits pick.
    KAVRO_INLINE std::uint64_t home(std::uint64_t h) const { return h >> shift_; }

    HandleSlot* slot_;
    std::uint64_t mask_;
    int shift_;
    std::uint64_t all_bits_ = ~std::uint64_t{0}, any_bits_ = 0, upper_ = 0;
    bool keys_exact_ = false;
    NonAsciiList non_ascii_;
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
// than the list serves: the text table serves those. A table larger than
// the caches has the line of the handle kPassAhead on asked for, so that
// it has arrived by the time that handle's run goes in.
template <bool kFar>
class HandleRuns {
public:
    HandleRuns(HandleTable& table, TakenSlots& taken, int nx) : table_(table), taken_(taken), nx_(nx) {}

    static constexpr bool kLooksAhead = kFar;
    KAVRO_INLINE void ahead(SEXP s) { table_.prefetch_line(handle_hash(s)); }

    KAVRO_INLINE void start(SEXP s, const char* text, int len, int i) {
        // "NA" is ASCII, whatever R's flag says of NA_STRING.
        const bool na = na_text(text, len);
        run_non_ascii_ = !na && !string_is_ascii(s, text, len);
        if (na) {
            na_.first = i;
            if (s != NA_STRING) na_.cached = s;
        }
        run_ = s;
        run_start_ = i;
    }

    KAVRO_INLINE bool same_text(SEXP s) {
        // Another handle of the run's text: a text that is not ASCII under
        // another mark, or NA_STRING beside "NA"; an ASCII text has no other.
        if (run_non_ascii_) return true;
        if (run_start_ != na_.first) return false;
        if (s != NA_STRING) na_.cached = s;
        return true;
    }

    KAVRO_INLINE bool end(int first, int last) {
        const int landing = landing_position(first, last, nx_);
        if (run_non_ascii_ && !table_.non_ascii().add(run_, landing, first)) return false;
        if (first == na_.first) {
            na_.last = last;
            return true;
        }
        table_.note_upper(run_);
        table_.insert(HandleTable::entry(run_, landing), taken_);
        return true;
    }

    const NaRun& na() const { return na_; }

private:
    HandleTable& table_;
    TakenSlots& taken_;
    const int nx_;
    NaRun na_;
    SEXP run_ = nullptr;   // the run's first handle
    int run_start_ = 0;
    bool run_non_ascii_ = false;
};

// From how many bytes a table lies beyond the caches a pass keeps warm, so
// that its slots are asked for ahead of their use.
constexpr std::size_t kFarTableBytes = std::size_t{32} << 10;

template <bool kFar, typename XElements>
PassOutcome build_handle_table_with(const XElements& x, int nx, TakenSlots& taken, InterruptPoll& poll,
                                    HandleTable& table, NaRun* na) {
    HandleRuns<kFar> runs(table, taken, nx);
    const PassOutcome outcome = order_pass(x, nx, poll, runs);
    if (outcome.verdict == PassOutcome::in_order) table.settle_keys();
    *na = runs.na();
    return outcome;
}

// Builds the handle table of `bytes` over x[0 .. nx-1] (nx > 0) in one
// pass, its taken slots marked in `taken` (over the table's size, none taken
// yet), which serves the entries put in after it too. Unless the outcome is
// in_order, the table is of no use; where it is, the caller keeps x's run of
// "NA" beside it (HandleTable::keep_na()).
template <typename XElements>
PassOutcome build_handle_table(const XElements& x, int nx, std::size_t bytes, TakenSlots& taken,
                               InterruptPoll& poll, HandleTable& table, NaRun* na) {
    return bytes >= kFarTableBytes ? build_handle_table_with<true>(x, nx, taken, poll, table, na)
                                   : build_handle_table_with<false>(x, nx, taken, poll, table, na);
}

// The lookups of y[0 .. ny-1] in the table, handed to found(query,
// position) in y's order. Over a table beyond the caches, the slot of the
// query kHandlesAhead on is asked for as each is settled; where x has texts
// that are not ASCII, so are that query's first kQueryHintLines lines from
// its node's start: a query that no slot settles has its length and all of
// its text read, to tell whether it is ASCII. Three lines reach past the
// texts of most paths; for short names the third costs nothing measurable.
constexpr int kHandlesAhead = 16;
constexpr int kQueryHintLines = 3;
template <bool kFar, bool kNonAscii, bool kPlain, typename XElements, typename YElements, typename Found>
void handle_lookups_with(const HandleTable& table, const XElements& x, const YElements& y, R_xlen_t ny,
                         InterruptPoll& poll, Found& found) {
    for (R_xlen_t begin = 0; begin < ny;) {
        const R_xlen_t end = std::min<R_xlen_t>(ny, begin + static_cast<R_xlen_t>(kPollLookups));
        for (R_xlen_t i = begin; i < end; ++i) {
            // An ALTREP y is read once, in order: its method may fail.
            if constexpr ((kFar || kNonAscii) && std::is_same_v<YElements, DataElements>) {
                if (i + kHandlesAhead < ny) {
                    const SEXP ahead = y[i + kHandlesAhead];
                    if (kFar) table.prefetch_line(handle_hash(ahead));
                    if (kNonAscii) prefetch_lines(ahead, kQueryHintLines);
                }
            }
            const SEXP q = y[i];
            found(q, kPlain ? table.find_by_handle(q) : table.find(x, q));
        }
        if (poll.tick(static_cast<unsigned long>(end - begin))) return;
        begin = end;
    }
}

template <typename XElements, typename YElements, typename Found>
void handle_lookups(const HandleTable& table, std::size_t bytes, const XElements& x, const YElements& y, R_xlen_t ny,
                    InterruptPoll& poll, Found& found) {
    const bool far = bytes >= kFarTableBytes, non_ascii = table.non_ascii_count() > 0;
    const bool plain = table.plain();
    if (far && non_ascii) {
        handle_lookups_with<true, true, false>(table, x, y, ny, poll, found);
    } else if (far) {
        if (plain) {
            handle_lookups_with<true, false, true>(table, x, y, ny, poll, found);
        } else {
            handle_lookups_with<true, false, false>(table, x, y, ny, poll, found);
        }
    } else if (non_ascii) {
        handle_lookups_with<false, true, false>(table, x, y, ny, poll, found);
    } else if (plain) {
        handle_lookups_with<false, false, true>(table, x, y, ny, poll, found);
    } else {
        handle_lookups_with<false, false, false>(table, x, y, ny, poll, found);
    }
}

} // namespace kavro

#endif
