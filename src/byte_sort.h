// byte_sort.h: the sort of a character vector in byte order, as the lookups
// take their references: texts compared as strcmp compares their bytes,
// NA_STRING as its text "NA", encoding marks playing no part. The sort is
// stable and moves the vector's own string handles (and its names with
// them), never copies of their texts. A vector already in order, as the
// lookups' order pass finds (order_pass.h), leaves it as it came.
//
// The sort is a most-significant-byte-first radix sort over entries that
// cache 8 bytes of each text as a number (text_key), so that most passes
// read the entries alone and a string's node is read again only when a
// group of texts shares all 8 cached bytes. Small groups go to an insertion
// sort on the cached keys. The groups waiting to be sorted are kept on an
// explicit stack, so that the depth of texts with long shared prefixes
// costs memory on the heap, never the machine's stack.

#ifndef KAVRO_BYTE_SORT_H
#define KAVRO_BYTE_SORT_H

#include <Rcpp.h>
#include <Rversion.h>
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>
#include "inlining.h"
#include "order_pass.h"
#include "r_compat.h"
#include "string_elements.h"
#include "text_compare.h"
#include "unwind.h"
#include "vector_lengths.h"

namespace kavro {

// Groups of at most this many entries are sorted by insertion, where the
// 256 counters of a radix pass would cost more than the moves they save.
constexpr std::size_t kSortInsertionMax = 16;

// How much work passes between two readings of the interrupt poll's clock:
// entries keyed, counted or moved, each a few nanoseconds.
constexpr unsigned long kPollSortWork = 1ul << 16;

// Texts longer than this are compared in pieces, with a check for an
// interrupt between two, so that no single comparison runs unchecked for
// long whatever the texts' length.
constexpr int kCompareChunk = 1 << 16;

// How far ahead of its use a string's node is asked for.
constexpr std::size_t kSortAhead = 16;

// Where x's elements repeat their strings at least this many times each on
// average, the sort takes its distinct strings alone and places every
// element by its string's rank (the ranks path): a pass over x with a
// table of handles then costs less than a radix pass over every element.
constexpr double kRanksMinRepeats = 8;

// Vectors shorter than this go to the radix sort without the estimate of
// their repeats, which would cost more than it could save.
constexpr R_xlen_t kRanksMinLength = 1024;

// The fewest handles the estimate of repeats looks at.
constexpr R_xlen_t kRepeatSampleMin = 4096;

// The 8 bytes of s's text from byte `from` as text_key() gives them, 0 past
// its end.
KAVRO_INLINE std::uint64_t key_from(SEXP s, int from) {
    const int len = text_length(s);
    if (from >= len) return 0;
    bool ends;
    return text_key(R_CHAR(s), len, from, &ends);
}

// The sign of strcmp() of two strings' texts, read in pieces of
// kCompareChunk bytes with poll asked between two; 0 once an interrupt is
// pending, which the caller finds in poll.
inline int compare_strings(SEXP a, SEXP b, InterruptPoll& poll) {
    const char* pa = R_CHAR(a);
    const char* pb = R_CHAR(b);
    const int la = text_length(a), lb = text_length(b);
    int from = 0;
    while (std::min(la, lb) - from > kCompareChunk) {
        const int c = compare_texts(pa + from, kCompareChunk, pb + from, kCompareChunk);
        if (c != 0) return c;
        from += kCompareChunk;
        if (poll.tick(kCompareChunk / 64)) return 0;
    }
    return compare_texts(pa + from, la - from, pb + from, lb - from);
}

// One element being sorted: 8 bytes of its text from its group's depth as a
// number whose order is theirs (text_key), and a reference to the element:
// its string handle, or its position where names move with it.
template <typename Ref>
struct SortEntry {
    std::uint64_t key;
    Ref ref;
};

// References that are the handles themselves.
struct HandleRefs {
    KAVRO_INLINE SEXP operator()(SEXP ref) const { return ref; }
};

// References that are positions in a vector's handles.
struct PositionRefs {
    const SEXP* handles;
    KAVRO_INLINE SEXP operator()(std::uint32_t ref) const { return handles[ref]; }
};

// Sorts entries in byte order of the texts they refer to; stable. Every
// group of entries it works on shares the first `depth` bytes of its texts,
// and each entry's key holds the 8 bytes that follow (text_key()), a 0 byte
// marking the text's end: R's texts hold no NUL.
template <typename Ref, typename Refs>
class ByteSorter {
public:
    using Entry = SortEntry<Ref>;

    // spare has room for as many entries as entries; both outlive the sorter.
    ByteSorter(Entry* entries, Entry* spare, Refs refs, InterruptPoll& poll)
        : entries_(entries), spare_(spare), refs_(refs), poll_(poll) {}

    // Sorts entries[0, n), whose keys are their texts' first 8 bytes. Leaves
    // them in some order once poll sees an interrupt.
    void sort(std::size_t n) {
        if (n < 2) return;
        pending_.push_back({0, n, 0});
        while (!pending_.empty() && !poll_.interrupted()) {
            const Group g = pending_.back();
            pending_.pop_back();
            const std::size_t m = g.end - g.begin;
            if (m <= kSortInsertionMax) {
                insertion(g);
            } else {
                split(g);
            }
            poll_.tick(m);
        }
    }

private:
    struct Group {
        std::size_t begin, end;
        int depth;   // the bytes that every text of the group shares
    };

    Entry* entries_;
    Entry* spare_;
    Refs refs_;
    InterruptPoll& poll_;
    std::vector<Group> pending_;

    // Whether the key tells that its text ends within its 8 bytes.
    static bool ends(std::uint64_t key) { return (key & 0xFF) == 0; }

    // Whether every entry of e[0, m) refers to one string.
    bool one_handle(const Entry* e, std::size_t m) const {
        const SEXP first = refs_(e[0].ref);
        for (std::size_t i = 1; i < m; ++i) {
            if (refs_(e[i].ref) != first) return false;
        }
        return true;
    }

    // Keys e[0, m) with the 8 bytes of their texts from `depth`.
    void rekey(Entry* e, std::size_t m, int depth) {
        const std::ptrdiff_t at = string_text_offset() + depth;
        for (std::size_t i = 0; i < m; ++i) {
            if (i + kSortAhead < m) {
                const char* node = reinterpret_cast<const char*>(refs_(e[i + kSortAhead].ref));
                prefetch(node);
                prefetch(node + at);   // a hint only: where the bytes from depth would lie
            }
            e[i].key = key_from(refs_(e[i].ref), depth);
        }
    }

    // Texts of e[0, m), keyed at `depth`, whose keys are equal and run on:
    // the same handle throughout is one text; otherwise they are keyed at
    // the next 8 bytes and wait to be sorted by them.
    void descend(std::size_t begin, std::size_t end, int depth) {
        Entry* e = entries_ + begin;
        const std::size_t m = end - begin;
        if (one_handle(e, m)) return;
        // The key ran to its last byte, so every text holds depth + 8 bytes:
        // a depth that stays within R's text lengths.
        rekey(e, m, depth + 8);
        poll_.tick(m);
        pending_.push_back({begin, end, depth + 8});
    }

    // Stable insertion sort of a small group by its keys; runs of equal keys
    // whose texts go on are sorted further by the bytes after them.
    void insertion(const Group& g) {
        Entry* e = entries_ + g.begin;
        const std::size_t m = g.end - g.begin;
        for (std::size_t i = 1; i < m; ++i) {
            const Entry t = e[i];
            std::size_t j = i;
            for (; j > 0 && e[j - 1].key > t.key; --j) e[j] = e[j - 1];
            e[j] = t;
        }
        for (std::size_t i = 0; i < m;) {
            std::size_t j = i + 1;
            while (j < m && e[j].key == e[i].key) ++j;
            if (j - i > 1 && !ends(e[i].key)) descend(g.begin + i, g.begin + j, g.depth);
            i = j;
        }
    }

    // One radix pass over the first byte of the keys at which they differ;
    // the buckets wait to be sorted further, but for the bucket of texts
    // that end before that byte, which are all one text.
    void split(const Group& g) {
        Entry* e = entries_ + g.begin;
        const std::size_t m = g.end - g.begin;
        const std::uint64_t first = e[0].key;
        std::uint64_t differ = 0;
        for (std::size_t i = 1; i < m; ++i) differ |= e[i].key ^ first;
        // Each pass reads the whole group, which may be all of x: one check
        // after each keeps the time between two within one pass.
        if (poll_.tick(m)) return;
        if (differ == 0) {
            if (!ends(first)) descend(g.begin, g.end, g.depth);
            return;
        }
        const int shift = 56 - (__builtin_clzll(differ) & ~7);
        std::size_t count[256] = {};
        for (std::size_t i = 0; i < m; ++i) ++count[(e[i].key >> shift) & 0xFF];
        if (poll_.tick(m)) return;
        std::size_t start[256];
        std::size_t sum = 0;
        for (int c = 0; c < 256; ++c) {
            start[c] = sum;
            sum += count[c];
        }
        std::size_t next[256];
        std::memcpy(next, start, sizeof next);
        for (std::size_t i = 0; i < m; ++i) spare_[next[(e[i].key >> shift) & 0xFF]++] = e[i];
        if (poll_.tick(m)) return;
        std::memcpy(e, spare_, m * sizeof(Entry));
        // Bucket 0 holds texts that end before the byte: they share every
        // byte, so they are equal and stay in the order they came in.
        for (int c = 255; c >= 1; --c) {
            if (count[c] > 1) pending_.push_back({g.begin + start[c], g.begin + start[c] + count[c], g.depth});
        }
    }
};

// The distinct handles of a vector, each numbered in the order it first
// comes. An open-addressing table, at most half full, that doubles as it
// fills; std::bad_alloc when it cannot.
class HandleIds {
public:
    explicit HandleIds(std::size_t expected) {
        while ((std::size_t{1} << bits_) < 2 * expected) ++bits_;
        slots_.assign(std::size_t{1} << bits_, Slot{nullptr, 0});
    }

    // Memory hint only: asks for the slot where s's search starts.
    KAVRO_INLINE void prefetch_slot(SEXP s) const { prefetch(&slots_[handle_hash(s) >> (64 - bits_)]); }

    KAVRO_INLINE std::uint32_t id_of(SEXP s) {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = handle_hash(s) >> (64 - bits_);; i = (i + 1) & mask) {
            Slot& slot = slots_[i];
            if (slot.handle == s) return slot.id;
            if (slot.handle == nullptr) {
                const std::uint32_t id = static_cast<std::uint32_t>(distinct_.size());
                distinct_.push_back(s);
                slot = {s, id};
                if (2 * distinct_.size() > slots_.size()) grow();
                return id;
            }
        }
    }

    const std::vector<SEXP>& distinct() const { return distinct_; }
    std::size_t size() const { return distinct_.size(); }

private:
    struct Slot {
        SEXP handle;   // null: an empty slot
        std::uint32_t id;
    };
    int bits_ = 4;
    std::vector<Slot> slots_;
    std::vector<SEXP> distinct_;

    void grow() {
        ++bits_;
        std::vector<Slot> old(std::size_t{1} << bits_, Slot{nullptr, 0});
        old.swap(slots_);
        const std::size_t mask = slots_.size() - 1;
        for (const Slot& slot : old) {
            if (slot.handle == nullptr) continue;
            std::size_t i = handle_hash(slot.handle) >> (64 - bits_);
            while (slots_[i].handle != nullptr) i = (i + 1) & mask;
            slots_[i] = slot;
        }
    }
};

// What the handles at evenly spaced positions tell of a vector's repeats.
struct RepeatEstimate {
    bool enough;             // x repeats its strings often enough for the ranks path
    std::size_t distinct;    // distinct handles among those looked at
};

// Whether the n handles repeat at least kRanksMinRepeats times each on
// average, as far as the handles at evenly spaced positions tell: of s
// handles drawn from u equally common ones, s - u (1 - exp(-s / u)) are
// expected to repeat one drawn before, and the handles drawn here must
// repeat at least as often as that for u = n / kRanksMinRepeats. The sample
// grows with n so that that count stays large enough to be read. Not
// enough when the sample's table cannot be had.
inline RepeatEstimate estimate_repeats(const SEXP* handles, R_xlen_t n) {
    if (n < kRanksMinLength) return {false, 0};
    const double u = static_cast<double>(n) / kRanksMinRepeats;
    const double wanted = std::max(static_cast<double>(kRepeatSampleMin),
                                   std::sqrt(128.0 * static_cast<double>(n) / kRanksMinRepeats));
    const R_xlen_t s = std::min<R_xlen_t>(n, static_cast<R_xlen_t>(wanted));
    int bits = 4;
    while ((R_xlen_t{1} << bits) < 2 * s) ++bits;
    const std::size_t mask = (std::size_t{1} << bits) - 1;
    std::unique_ptr<SEXP[]> seen(new (std::nothrow) SEXP[mask + 1]());
    if (!seen) return {false, 0};
    R_xlen_t repeats = 0;
    for (R_xlen_t k = 0; k < s; ++k) {
        const SEXP h = handles[static_cast<R_xlen_t>(static_cast<double>(k) * n / s)];
        std::size_t i = handle_hash(h) >> (64 - bits);
        while (seen[i] != nullptr && seen[i] != h) i = (i + 1) & mask;
        if (seen[i] == h) {
            ++repeats;
        } else {
            seen[i] = h;
        }
    }
    const double sd = static_cast<double>(s);
    return {static_cast<double>(repeats) >= sd - u * -std::expm1(-sd / u),
            static_cast<std::size_t>(s - repeats)};
}

// How a vector leaves the sort: already in order (its strings kept as they
// are), sorted by the radix sort, or placed by the ranks of its distinct
// strings.
enum class SortPath { in_order, radix, ranks };

inline const char* sort_path_name(SortPath p) {
    switch (p) {
    case SortPath::in_order:
        return "in_order";
    case SortPath::radix:
        return "radix";
    case SortPath::ranks:
        break;
    }
    return "ranks";
}

namespace detail {

// The names of x, checked to be a character vector of x's length (R's
// setters make them so; C code could set anything). R_NilValue for none.
inline SEXP names_of(SEXP x, R_xlen_t n) {
    SEXP names = safely([&] { return Rf_getAttrib(x, R_NamesSymbol); });   // held by x
    if (names == R_NilValue) return names;
    if (TYPEOF(names) != STRSXP || length_of(names) != n) {
        Rcpp::stop("the names of 'x' are not a character vector of its length");
    }
    return names;
}

// A new character vector of the n strings at(j) and, when names is given
// (a plain vector's data), the names names[from(j)]. Runs inside a door;
// R_NilValue when poll sees an interrupt.
template <typename At, typename From>
SEXP build_result(R_xlen_t n, At at, const SEXP* names, From from, InterruptPoll& poll) {
    SEXP out = PROTECT(Rf_allocVector(STRSXP, n));
    in_chunks(n, poll, [&](R_xlen_t begin, R_xlen_t end) {
        for (R_xlen_t j = begin; j < end; ++j) {
            // SET_STRING_ELT reads the string's node: it is asked for ahead.
            if (j + static_cast<R_xlen_t>(kSortAhead) < end) prefetch(at(j + kSortAhead));
            SET_STRING_ELT(out, j, at(j));
        }
    });
    if (names != nullptr && !poll.interrupted()) {
        SEXP moved = PROTECT(Rf_allocVector(STRSXP, n));
        in_chunks(n, poll, [&](R_xlen_t begin, R_xlen_t end) {
            for (R_xlen_t j = begin; j < end; ++j) SET_STRING_ELT(moved, j, names[from(j)]);
        });
        Rf_setAttrib(out, R_NamesSymbol, moved);
        UNPROTECT(1);
    }
    UNPROTECT(1);
    return poll.interrupted() ? R_NilValue : out;
}

// The n handles (a plain vector's data) sorted, with names (R_NilValue or
// a plain character vector of n) moved along. Ref is a handle, or a position
// where there are names to move.
template <typename Ref, typename Refs>
SEXP radix_sorted(const SEXP* handles, R_xlen_t n, Refs refs, SEXP names, InterruptPoll& poll) {
    using Entry = SortEntry<Ref>;
    const std::size_t count = static_cast<std::size_t>(n);
    std::unique_ptr<Entry[]> entries(new Entry[count]);
    Entry* e = entries.get();
    {
        std::unique_ptr<Entry[]> spare(new Entry[count]);
        for (std::size_t i = 0; i < count; ++i) {
            if (i + kSortAhead < count) prefetch_node(handles[i + kSortAhead]);
            if constexpr (std::is_same_v<Ref, SEXP>) {
                e[i] = {key_from(handles[i], 0), handles[i]};
            } else {
                e[i] = {key_from(handles[i], 0), static_cast<Ref>(i)};
            }
            if ((i & 0xFFFF) == 0xFFFF && poll.tick(0x10000)) break;
        }
        if (!poll.interrupted()) ByteSorter<Ref, Refs>(e, spare.get(), refs, poll).sort(count);
    }
    poll.rethrow();
    SEXP out = safely([&] {
        return build_result(
            n, [&](R_xlen_t j) { return refs(e[j].ref); },
            names == R_NilValue ? nullptr : STRING_PTR_RO(names),
            [&](R_xlen_t j) -> R_xlen_t {
                if constexpr (std::is_same_v<Ref, SEXP>) {
                    return j;   // not called: no names travel with handle references
                } else {
                    return static_cast<R_xlen_t>(e[j].ref);
                }
            },
            poll);
    });
    poll.rethrow();
    return out;
}

// The rank of each distinct handle (by its id) in the byte order of its
// text, equal texts sharing one; *ranks is set to the highest rank.
inline std::unique_ptr<std::uint32_t[]> rank_distinct(const std::vector<SEXP>& distinct, std::uint32_t* ranks,
                                                      InterruptPoll& poll) {
    using Entry = SortEntry<std::uint32_t>;
    const std::size_t u = distinct.size();
    std::unique_ptr<Entry[]> entries(new Entry[u]);
    {
        std::unique_ptr<Entry[]> spare(new Entry[u]);
        for (std::size_t k = 0; k < u; ++k) entries[k] = {key_from(distinct[k], 0), static_cast<std::uint32_t>(k)};
        ByteSorter<std::uint32_t, PositionRefs>(entries.get(), spare.get(), PositionRefs{distinct.data()}, poll)
            .sort(u);
    }
    poll.rethrow();
    std::unique_ptr<std::uint32_t[]> rank_of(new std::uint32_t[u]);
    std::uint32_t r = 0;
    for (std::size_t j = 0; j < u; ++j) {
        if (j > 0 && compare_strings(distinct[entries[j - 1].ref], distinct[entries[j].ref], poll) != 0) ++r;
        rank_of[entries[j].ref] = r;
        poll.tick();
        if (poll.interrupted()) break;   // seen here or inside the comparison
    }
    poll.rethrow();
    *ranks = r;
    return rank_of;
}

// Each element to the next free place of its rank (next: the next free
// place of each rank), its name along with it, in a new vector.
inline SEXP placed_by_rank(const SEXP* handles, R_xlen_t n, const std::uint32_t* by, std::size_t* next, SEXP names,
                           InterruptPoll& poll) {
    SEXP out = safely([&] {
        SEXP sorted = PROTECT(Rf_allocVector(STRSXP, n));
        SEXP moved = names == R_NilValue ? R_NilValue : Rf_allocVector(STRSXP, n);
        PROTECT(moved);
        // SET_STRING_ELT reads the string's node, and the places are
        // written at random, one line each: both are asked for ahead, the
        // place at where its rank's next free place is now (a hint only;
        // R's data is written through SET_STRING_ELT).
        const SEXP* sorted_at = STRING_PTR_RO(sorted);
        const SEXP* moved_at = moved == R_NilValue ? nullptr : STRING_PTR_RO(moved);
        const SEXP* name = names == R_NilValue ? nullptr : STRING_PTR_RO(names);
        in_chunks(n, poll, [&](R_xlen_t begin, R_xlen_t end) {
            for (R_xlen_t i = begin; i < end; ++i) {
                if (i + static_cast<R_xlen_t>(kSortAhead) < end) {
                    const std::size_t ahead = next[by[i + kSortAhead]];
                    prefetch(handles[i + kSortAhead]);
                    __builtin_prefetch(sorted_at + ahead, 1);
                    if (moved_at != nullptr) __builtin_prefetch(moved_at + ahead, 1);
                }
                const R_xlen_t to = static_cast<R_xlen_t>(next[by[i]]++);
                SET_STRING_ELT(sorted, to, handles[i]);
                if (name != nullptr) SET_STRING_ELT(moved, to, name[i]);
            }
        });
        if (moved != R_NilValue) Rf_setAttrib(sorted, R_NamesSymbol, moved);
        UNPROTECT(2);
        return poll.interrupted() ? R_NilValue : sorted;
    });
    poll.rethrow();
    return out;
}

// The n handles (a plain vector's data) in byte order by the ranks of
// their distinct strings, with names (R_NilValue or a plain character
// vector) moved along: each handle numbered by a table, the distinct ones
// sorted, equal texts under different handles (NA and "NA", one text under
// two marks) given one rank, and every element placed by a count of the
// ranks before its own, in x's order among its equals. `seen`, the number
// of distinct handles the estimate found, sizes the table at first: one
// sized for every handle that x could hold would be read at random far
// outside the caches.
//
// The estimate can be misled: a few strings repeated very often among many
// that occur once show repeats in any sample. So the numbering gives up,
// and this returns R_NilValue, once it has met more distinct handles than
// the ranks path is for (x's repeats are then too few whatever the rest
// holds), for the radix sort to take x.
inline SEXP ranks_sorted(const SEXP* handles, R_xlen_t n, std::size_t seen, SEXP names,
                         InterruptPoll& poll) {
    const std::size_t count = static_cast<std::size_t>(n);
    const std::size_t most = static_cast<std::size_t>(static_cast<double>(n) / kRanksMinRepeats);
    std::unique_ptr<std::uint32_t[]> rank(new std::uint32_t[count]);
    std::vector<std::size_t> start;
    {
        HandleIds ids(2 * seen);
        for (std::size_t i = 0; i < count; ++i) {
            if (i + kSortAhead < count) ids.prefetch_slot(handles[i + kSortAhead]);
            rank[i] = ids.id_of(handles[i]);
            if ((i & 0xFFFF) == 0xFFFF) {
                if (ids.size() > most) return R_NilValue;
                if (poll.tick(0x10000)) break;
            }
        }
        poll.rethrow();
        if (ids.size() > most) return R_NilValue;
        std::uint32_t r = 0;
        const std::unique_ptr<std::uint32_t[]> rank_of = rank_distinct(ids.distinct(), &r, poll);
        start.assign(static_cast<std::size_t>(r) + 2, 0);
        for (std::size_t i = 0; i < count; ++i) {
            rank[i] = rank_of[rank[i]];
            ++start[rank[i] + 1];
        }
        for (std::size_t k = 1; k < start.size(); ++k) start[k] += start[k - 1];
    }
    return placed_by_rank(handles, n, rank.get(), start.data(), names, poll);
}

// Whether x (of n) is in byte order, by the very pass that the lookups
// run over a reference.
inline bool in_byte_order(SEXP x, R_xlen_t n, InterruptPoll& poll) {
    const bool in_order = n == 0 || safely([&] {
        return check_vector_order(x, static_cast<int>(n), poll).verdict == PassOutcome::in_order;
    });
    poll.rethrow();
    return in_order;
}

// x in order as it came: x itself without attributes, else its strings
// as they are with its own names.
inline SEXP as_it_is(SEXP x, R_xlen_t n, SEXP names, InterruptPoll& poll) {
    if (!has_attributes(x)) return x;
    SEXP out = safely([&] {
        SEXP copy = copy_of_strings(x, n, poll);
        if (copy != R_NilValue && names != R_NilValue) {
            PROTECT(copy);
            Rf_setAttrib(copy, R_NamesSymbol, names);
            UNPROTECT(1);
        }
        return copy;
    });
    poll.rethrow();
    return out;
}

// The sort proper, over plain handles and names: the ranks path where the
// estimate of repeats calls for it and it keeps to it, else the radix
// sort. The sort's own memory is C++'s: a failed allocation is
// std::bad_alloc, raised here as an R error once that memory is given back.
inline SEXP sorted_handles(const SEXP* handles, R_xlen_t n, SEXP names, SortPath* taken, InterruptPoll& poll) {
    try {
        const RepeatEstimate repeats = estimate_repeats(handles, n);
        if (repeats.enough) {
            SEXP out = ranks_sorted(handles, n, repeats.distinct, names, poll);
            if (out != R_NilValue) {
                if (taken) *taken = SortPath::ranks;
                return out;
            }
        }
        if (names == R_NilValue) return radix_sorted<SEXP>(handles, n, HandleRefs{}, names, poll);
        return radix_sorted<std::uint32_t>(handles, n, PositionRefs{handles}, names, poll);
    } catch (std::bad_alloc&) {
        Rcpp::stop("cannot allocate memory to sort %.0f strings", static_cast<double>(n));
    }
}

} // namespace detail

// x in byte order, as the file's head says: a new vector of x's handles
// with x's names moved along and no other attribute, or x itself where it
// is in order and has no attribute. x is a character vector, held by the
// caller; *taken, when given, is set to the path the call took. Kept out of
// line: each entry point that calls it would otherwise hold a copy of the
// whole sort.
inline __attribute__((noinline)) SEXP byte_sorted(SEXP x, SortPath* taken = nullptr) {
    const R_xlen_t n = int_length(x, "x");
    const SEXP names = detail::names_of(x, n);
    InterruptPoll poll(kPollSortWork);
    if (detail::in_byte_order(x, n, poll)) {
        if (taken) *taken = SortPath::in_order;
        return detail::as_it_is(x, n, names, poll);
    }
    if (taken) *taken = SortPath::radix;
    // An ALTREP x is read once more, into a vector of its handles that the
    // sort reads from then on; ALTREP names likewise, so that every fill
    // reads plain data.
    const bool by_method = ALTREP(x);
    Rcpp::Shield<SEXP> copied(by_method ? safely([&] { return copy_of_strings(x, n, poll); })
                                        : R_NilValue);
    poll.rethrow();
    const SEXP* handles = STRING_PTR_RO(by_method ? static_cast<SEXP>(copied) : x);
    const bool names_by_method = names != R_NilValue && ALTREP(names);
    Rcpp::Shield<SEXP> plain_names(
        names_by_method ? safely([&] { return copy_of_strings(names, n, poll); }) : names);
    poll.rethrow();
    return detail::sorted_handles(handles, n, plain_names, taken, poll);
}

} // namespace kavro

#endif
