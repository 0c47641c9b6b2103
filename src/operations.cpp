// operations.cpp: the set operations on a reference vector sorted in byte
// order (one binary search, shared by all of them) and the gathering of
// named-list members.
//
// Results are built from the inputs' own string handles (CHARSXPs), never
// from copies of their texts, so encoding marks and NA pass through.

#include <Rcpp.h>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <stdexcept>
#include <vector>
#include "conversions.h"
#include "kavro.h"
#include "unwind.h"

namespace {

using kavro::safely;

// How much work passes between two checks for a pending interrupt: lookups
// (each of a few hundred nanoseconds at most) and strings copied.
constexpr unsigned long kPollLookups = 4096;
constexpr unsigned long kPollCopies = 65536;

// The length of v. An ALTREP vector answers through a method of its class,
// which may raise an R error, so it is asked through the door.
R_xlen_t length_of(SEXP v) {
    return ALTREP(v) ? safely([v] { return Rf_xlength(v); }) : XLENGTH(v);
}

// Length of a character argument as the 32-bit count the operations work
// with. Checked before any element is read, so a long vector is refused
// instead of being searched with a wrapped length.
int int_length(SEXP v, const char* arg) {
    const R_xlen_t n = length_of(v);
    if (n > INT_MAX) {
        Rcpp::stop("'%s' has %.0f elements; at most %d are supported",
                   arg, static_cast<double>(n), INT_MAX);
    }
    return static_cast<int>(n);
}

// Memory hint only: asks for the cache line at p ahead of its use.
inline void prefetch(const void* p) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}

// strcmp(a, b), inline: the texts differ within their first few bytes as a
// rule, where a library call would cost more than the comparison.
inline int compare_text(const char* a, const char* b) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* q = reinterpret_cast<const unsigned char*>(b);
    while (*p != 0 && *p == *q) {
        ++p;
        ++q;
    }
    return static_cast<int>(*p) - static_cast<int>(*q);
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

// The first 8 bytes of a text as a big-endian number, bytes past its end
// taken as 0, so that two keys that differ order their texts as strcmp does.
// No byte past the terminator is read. `ends` tells whether the text ends
// within those 8 bytes: two equal keys of which one ends mean equal texts.
inline std::uint64_t text_key(const char* s, bool* ends) {
    std::uint64_t key = 0;
    int i = 0;
    for (; i < 8 && s[i] != 0; ++i) {
        key |= static_cast<std::uint64_t>(static_cast<unsigned char>(s[i])) << (56 - 8 * i);
    }
    *ends = i < 8;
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

// The top levels of the search tree over x, kept for one call: the key of
// the text at every position that the first `levels` probes of a lookup can
// take, in the order of a breadth-first walk (node i has children 2i and
// 2i + 1). Those levels are then compared without a call to R_CHAR, a loop
// over bytes or a cache miss. Made only for calls with queries enough to
// repay reading the 2^levels - 1 texts: one level more for every doubling
// of the queries, up to kMaxTopLevels (36 KB on the stack).
constexpr int kMaxTopLevels = 12;
constexpr R_xlen_t kTopMinQueries = 4096;   // 10 levels from here

struct TopLevels {
    std::uint64_t key[1 << kMaxTopLevels];
    bool ends[1 << kMaxTopLevels];
    int levels = 0;   // 0: not made

    template <typename XSlots>
    void fill(const XSlots& x, int lo, int hi, int node, int depth) {
        if (lo > hi || depth == levels) return;
        const int mid = lo + (hi - lo) / 2;
        key[node] = text_key(R_CHAR(x[mid]), &ends[node]);
        fill(x, lo, mid - 1, 2 * node, depth + 1);
        fill(x, mid + 1, hi, 2 * node + 1, depth + 1);
    }

    template <typename XSlots>
    void make(const XSlots& x, int nx, R_xlen_t ny) {
        if (ny < kTopMinQueries) return;
        levels = 10;
        for (R_xlen_t q = ny / kTopMinQueries; q > 1 && levels < kMaxTopLevels; q /= 2) ++levels;
        fill(x, 0, nx - 1, 1, 0);
    }
};

// The state of one lookup in flight.
struct Lane {
    int lo, hi, mid;
    SEXP probe;        // x[mid]
    const char* text;  // the query's text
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

    for (int g = 0; g < n; ++g) {
        pos[g] = -1;
        query[g] = y[first + g];
        Lane& l = lane[g];
        l.text = R_CHAR(query[g]);
        l.lo = 0;
        l.hi = nx - 1;
        bool found = false;
        if (top.levels > 0) {
            bool ends;
            const std::uint64_t key = text_key(l.text, &ends);
            int node = 1;
            for (int depth = 0; depth < top.levels && l.lo <= l.hi; ++depth) {
                const int mid = l.lo + (l.hi - l.lo) / 2;
                int cmp = (key > top.key[node]) - (key < top.key[node]);
                if (cmp == 0 && !ends && !top.ends[node]) {
                    cmp = compare_text(l.text + 8, R_CHAR(x[mid]) + 8);
                }
                if (cmp == 0) {
                    pos[g] = mid;
                    found = true;
                    break;
                }
                narrow(cmp, mid, l.lo, l.hi);
                node = 2 * node + (cmp > 0);
            }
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
        }
        // A compare sweep: each lookup compares with its probe, narrows, and
        // asks for the slot of its next probe.
        int kept = 0;
        for (int j = 0; j < n_live; ++j) {
            const int g = live[j];
            Lane& l = lane[g];
            // One handle means one text: no bytes to compare.
            const int cmp = l.probe == query[g] ? 0 : compare_text(l.text, R_CHAR(l.probe));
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
}

// Runs the sorted lookup of every element of y in x (nx > 0) and hands
// found(query, position) the results in the order of y (position -1:
// absent). Stops early when poll sees an interrupt. Runs inside a door: the
// reads of an ALTREP vector may jump.
template <typename Found>
void lookup_each(SEXP x, int nx, SEXP y, int ny, kavro::InterruptPoll& poll, Found found) {
    with_slots(x, [&](const auto& xs) {
        TopLevels top;
        top.make(xs, nx, ny);
        with_slots(y, [&](const auto& ys) {
            SEXP query[kLockstep];
            int pos[kLockstep];
            // Indices are kept wide: a group that ends at 2^31 - 1 must not
            // step past the largest int.
            for (R_xlen_t first = 0; first < ny; first += kLockstep) {
                const int n = static_cast<int>(std::min<R_xlen_t>(kLockstep, ny - first));
                // The next group's query strings, fetched while this group runs.
                const R_xlen_t ahead_end = std::min<R_xlen_t>(ny, first + 2 * kLockstep);
                for (R_xlen_t i = first + n; i < ahead_end; ++i) {
                    ys.prefetch_text(i);
                }
                sorted_lookup(xs, nx, ys, first, n, top, query, pos);
                for (int g = 0; g < n; ++g) found(query[g], pos[g]);
                if (poll.tick(static_cast<unsigned long>(n))) return;
            }
        });
    });
}

// Runs f(begin, end) over [0, n) in chunks, asking poll after each whether an
// interrupt is pending; stops at the first that is.
template <typename F>
void in_chunks(R_xlen_t n, kavro::InterruptPoll& poll, F f) {
    for (R_xlen_t begin = 0; begin < n && !poll.interrupted();) {
        const R_xlen_t end = std::min<R_xlen_t>(n, begin + static_cast<R_xlen_t>(kPollCopies));
        f(begin, end);
        poll.tick(static_cast<unsigned long>(end - begin));
        begin = end;
    }
}

} // namespace

Rcpp::CharacterVector cf_intersect6(const Rcpp::CharacterVector& x,
                                    const Rcpp::CharacterVector& y) {
    const int ny = int_length(y, "y");
    const int nx = int_length(x, "x");
    kavro::InterruptPoll poll(kPollLookups);

    // Everything that reads the inputs or allocates runs in one door: an
    // ALTREP element method or a failed allocation may jump, and the holds on
    // x and y must still be given up.
    SEXP result = safely([&] {
        if (nx == 0) return Rf_allocVector(STRSXP, 0);   // nothing can be found
        // Hits go to a scratch vector first so that the result is allocated
        // once, at its final length.
        SEXP scratch = PROTECT(Rf_allocVector(STRSXP, ny));
        int n = 0;
        lookup_each(x, nx, y, ny, poll, [&](SEXP query, int p) {
            if (p >= 0) SET_STRING_ELT(scratch, n++, query);
        });
        if (poll.interrupted()) {
            UNPROTECT(1);
            return R_NilValue;
        }
        SEXP out = PROTECT(Rf_allocVector(STRSXP, n));
        const SEXP* hits = STRING_PTR_RO(scratch);
        for (int k = 0; k < n; ++k) SET_STRING_ELT(out, k, hits[k]);
        UNPROTECT(2);
        return out;
    });
    poll.rethrow();
    return Rcpp::CharacterVector(result);
}

Rcpp::CharacterVector cf_setdiff1(const Rcpp::CharacterVector& x,
                                  const Rcpp::CharacterVector& y) {
    const int ny = int_length(y, "y");
    const int nx = int_length(x, "x");
    kavro::InterruptPoll poll(kPollLookups);

    // One bit per element of x, bit p & 31 of word p >> 5, set while x[p] is
    // retained. Owned by the vector, made before the door and freed after it
    // on every path out, a jump included.
    std::vector<std::uint32_t> retained((static_cast<std::uint32_t>(nx) + 31u) >> 5, ~0u);
    std::uint32_t* mask = retained.data();

    SEXP result = safely([&] {
        if (nx == 0) return Rf_allocVector(STRSXP, 0);   // nothing to keep
        int removed = 0;
        lookup_each(x, nx, y, ny, poll, [&](SEXP, int p) {
            if (p < 0) return;
            const std::uint32_t bit = 1u << (p & 31);
            // A repeated text lands where its first copy did; count it once.
            if (mask[p >> 5] & bit) {
                mask[p >> 5] &= ~bit;
                ++removed;
            }
        });
        if (poll.interrupted()) return R_NilValue;

        SEXP out = PROTECT(Rf_allocVector(STRSXP, nx - removed));
        with_slots(x, [&](const auto& xs) {
            // SET_STRING_ELT reads each string's header for the write barrier;
            // in a large x those are scattered, so fetch them well ahead.
            constexpr R_xlen_t ahead = 64;
            R_xlen_t k = 0;
            in_chunks(nx, poll, [&](R_xlen_t begin, R_xlen_t end) {
                for (R_xlen_t p = begin; p < end; ++p) {
                    if (p + ahead < nx) xs.prefetch_string(p + ahead);
                    if (mask[p >> 5] & (1u << (p & 31))) {
                        SET_STRING_ELT(out, k++, xs[p]);
                    }
                }
            });
        });
        UNPROTECT(1);
        return poll.interrupted() ? R_NilValue : out;
    });
    poll.rethrow();
    return Rcpp::CharacterVector(result);
}

namespace {

// The handles of the names of a list, read from their data (an ALTREP
// names vector through its element method), and the first position whose
// name is the handle key: R keeps one CHARSXP per text and encoding, so this
// is equality of text within one encoding (NA included) without comparing a
// byte. n when there is none.
template <typename Slots>
R_xlen_t first_named(const Slots& names, R_xlen_t n, SEXP key) {
    R_xlen_t pos = 0;
    while (pos < n && names[pos] != key) ++pos;
    return pos;
}

} // namespace

Rcpp::CharacterVector cf_special1(const Rcpp::List& first, const Rcpp::List& second,
                                  Rcpp::IntegerVector which) {
    // which[0] is 1-based; a key set outside second would be read out of bounds.
    const R_xlen_t n_sets = length_of(second);
    const int k = which.size() > 0 ? which[0] : NA_INTEGER;
    if (k == NA_INTEGER || k < 1 || k > n_sets) {
        const std::string given = which.size() == 0 ? "empty" :
            k == NA_INTEGER ? "NA" : std::to_string(k);
        if (n_sets == 0) {
            Rcpp::stop("'which' must be the position of a key set in 'second', "
                       "but 'second' is empty ('which' is %s)", given);
        }
        Rcpp::stop("'which' must be the position of a key set in 'second' (1 to %.0f), not %s",
                   static_cast<double>(n_sets), given);
    }
    // An ALTREP list may make the element it hands back, which nothing holds.
    Rcpp::Shield<SEXP> key_set(safely([&] { return VECTOR_ELT(second, k - 1); }));
    const Rcpp::CharacterVector keys = kavro::character_argument(key_set);

    // Every key is resolved before any member is converted, so a missing key
    // is reported even when an earlier one picks an unconvertible member.
    const R_xlen_t n_keys = length_of(keys);
    if (n_keys > 1073741823) {
        throw std::length_error("vector::reserve");
    }
    SEXP names = Rf_getAttrib(first, R_NamesSymbol);   // held by first
    if (Rf_isNull(names)) {
        Rcpp::stop("names is null");
    }
    // R never makes such a list, but unserialize() of a crafted one does.
    if (TYPEOF(names) != STRSXP) {
        Rcpp::stop("names is of type '%s', not a character vector", Rf_type2char(TYPEOF(names)));
    }
    const R_xlen_t n_names = std::min(length_of(names), length_of(first));

    // The selection: the member each key picks, in key order, in a list of
    // R's so that nothing of the library's own memory is lost if R jumps.
    // Each member is replaced by its conversion further down.
    bool missing_key = false;
    kavro::InterruptPoll poll(kPollCopies);
    Rcpp::List selection(safely([&] {
        SEXP picked = PROTECT(Rf_allocVector(VECSXP, n_keys));
        auto resolve = [&](const auto& name_slots) {
            for (R_xlen_t i = 0; i < n_keys; ++i) {
                const R_xlen_t pos = first_named(name_slots, n_names, STRING_ELT(keys, i));
                if (pos == n_names) {
                    missing_key = true;
                    return;
                }
                // The lowest position wins among equal names.
                SET_VECTOR_ELT(picked, i, VECTOR_ELT(first, pos));
                if (poll.tick(static_cast<unsigned long>(pos) + 1)) return;
            }
        };
        with_slots(names, resolve);
        UNPROTECT(1);
        return picked;
    }));
    if (missing_key) {
        Rcpp::stop("not found");
    }
    poll.rethrow();

    // Each picked member is converted once, and that one conversion both sizes
    // and fills the result: an as.character() method that answered
    // differently on a second call could otherwise overrun it.
    for (R_xlen_t i = 0; i < n_keys; ++i) {
        SEXP strings = kavro::as_character(VECTOR_ELT(selection, i));
        SET_VECTOR_ELT(selection, i, strings);
    }
    double total = 0;   // exact for any sum of lengths that can exist
    for (R_xlen_t i = 0; i < n_keys; ++i) {
        total += static_cast<double>(length_of(VECTOR_ELT(selection, i)));
    }
    if (total > INT_MAX) {
        Rcpp::stop("the picked members hold %.0f strings; at most %d fit in the result",
                   total, INT_MAX);
    }

    SEXP result = safely([&] {
        SEXP out = PROTECT(Rf_allocVector(STRSXP, static_cast<R_xlen_t>(total)));
        R_xlen_t offset = 0;
        for (R_xlen_t i = 0; i < n_keys && !poll.interrupted(); ++i) {
            SEXP strings = VECTOR_ELT(selection, i);
            const R_xlen_t n = Rf_xlength(strings);
            with_slots(strings, [&](const auto& member) {
                in_chunks(n, poll, [&](R_xlen_t begin, R_xlen_t end) {
                    for (R_xlen_t j = begin; j < end; ++j) {
                        SET_STRING_ELT(out, offset + j, member[j]);
                    }
                });
            });
            offset += n;
        }
        UNPROTECT(1);
        return poll.interrupted() ? R_NilValue : out;
    });
    poll.rethrow();
    return Rcpp::CharacterVector(result);
}
