// operations.cpp: the set operations on a reference vector sorted in byte
// order (both built on the one lookup of sorted_lookup.h) and the gathering
// of named-list members.
//
// Results are built from the inputs' own string handles (CHARSXPs), never
// from copies of their texts, so encoding marks and NA pass through.

#include <Rcpp.h>
#include <algorithm>
#include <climits>
#include <memory>
#include <new>
#include <cstdint>
#include <cstring>
#include <string>
#include <stdexcept>
#include <vector>
#include "conversions.h"
#include "kavro.h"
#include "key_table.h"
#include "sorted_lookup.h"
#include "unwind.h"

namespace {

using kavro::safely;
using kavro::with_slots;
using kavro::lookup_each;
using kavro::prefetch;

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
    // Made outside the door, so that a jump cannot skip their release.
    const kavro::LookupSpace space(nx, ny);
    // The positions in y of the hits, so that the result is allocated once,
    // at its final length, with no R vector of ny strings beside it. Not for
    // an ALTREP y, whose element method would be asked a second time: its
    // hits go to an R vector, as they do when this memory cannot be had.
    std::unique_ptr<int[]> hit_at(ALTREP(y) ? nullptr : new (std::nothrow) int[ny > 0 ? ny : 1]);

    // Everything that reads the inputs or allocates runs in one door: an
    // ALTREP element method or a failed allocation may jump, and the holds on
    // x and y must still be given up.
    SEXP result = safely([&] {
        if (nx == 0) return Rf_allocVector(STRSXP, 0);   // nothing can be found
        if (hit_at) {
            int n = 0, i = 0;
            lookup_each(x, nx, y, ny, space, poll, [&](SEXP, int p) {
                // Hits and misses mix at random: no branch on which.
                hit_at[n] = i;
                n += p >= 0;
                ++i;
            });
            if (poll.interrupted()) return R_NilValue;
            SEXP out = PROTECT(Rf_allocVector(STRSXP, n));
            const SEXP* ys = STRING_PTR_RO(y);
            // SET_STRING_ELT reads each string's header; fetch them ahead.
            constexpr int ahead = 64;
            for (int k = 0; k < n; ++k) {
                if (k + ahead < n) prefetch(ys[hit_at[k + ahead]]);
                SET_STRING_ELT(out, k, ys[hit_at[k]]);
            }
            UNPROTECT(1);
            return out;
        }
        SEXP scratch = PROTECT(Rf_allocVector(STRSXP, ny));
        int n = 0;
        lookup_each(x, nx, y, ny, space, poll, [&](SEXP query, int p) {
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
    const kavro::LookupSpace space(nx, ny);

    SEXP result = safely([&] {
        if (nx == 0) return Rf_allocVector(STRSXP, 0);   // nothing to keep
        int removed = 0;
        lookup_each(x, nx, y, ny, space, poll, [&](SEXP, int p) {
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
    //
    // The keys are found in one walk over the names, against a table of
    // their handles (key_table.h). The walk reads the names that a scan of
    // each key in turn would read, but it reads every key before the first
    // name and picks the members after the last. So where a read can fail,
    // the scans keep the order of the failures: keys that an ALTREP vector
    // hands out keep a scan each, as do the ALTREP names of an ALTREP list
    // (whose members are picked through a method too). So do one key and a
    // call whose table cannot be had.
    const bool one_walk = n_keys > 1 && !ALTREP(keys) && !(ALTREP(names) && ALTREP(first));
    kavro::KeyTable table(one_walk ? n_keys : 0);
    bool missing_key = false;
    kavro::InterruptPoll poll(kPollCopies);
    Rcpp::List selection(safely([&] {
        SEXP picked = PROTECT(Rf_allocVector(VECSXP, n_keys));
        // The member that key i names, found at pos (n_names: none); false
        // when the call stops there.
        auto pick = [&](R_xlen_t i, R_xlen_t pos) {
            if (pos == n_names) {
                missing_key = true;
                return false;
            }
            // The lowest position wins among equal names.
            SET_VECTOR_ELT(picked, i, VECTOR_ELT(first, pos));
            return true;
        };
        with_slots(names, [&](const auto& name_slots) {
            if (table.ready()) {
                const SEXP* key_handles = STRING_PTR_RO(keys);
                for (R_xlen_t i = 0; i < n_keys; ++i) table.add(key_handles[i]);
                table.resolve(name_slots, n_names, poll, kPollCopies);
                if (poll.interrupted()) return;
                for (R_xlen_t i = 0; i < n_keys; ++i) {
                    const R_xlen_t pos = table.position(key_handles[i]);
                    if (!pick(i, pos < 0 ? n_names : pos)) return;
                }
                return;
            }
            for (R_xlen_t i = 0; i < n_keys; ++i) {
                const R_xlen_t pos = first_named(name_slots, n_names, STRING_ELT(keys, i));
                if (!pick(i, pos)) return;
                if (poll.tick(static_cast<unsigned long>(pos) + 1)) return;
            }
        });
        UNPROTECT(1);
        return picked;
    }));
    if (missing_key) {
        Rcpp::stop("not found");
    }
    poll.rethrow();

    // Each picked member is converted once, and that one conversion both sizes
    // and fills the result: an as.character() method that answered
    // differently on a second call could otherwise overrun it. The members
    // lie anywhere in memory: their headers are fetched ahead.
    constexpr R_xlen_t ahead = 8;
    for (R_xlen_t i = 0; i < n_keys; ++i) {
        if (i + ahead < n_keys) prefetch(VECTOR_ELT(selection, i + ahead));
        SEXP member = VECTOR_ELT(selection, i);
        SEXP strings = kavro::as_character(member);
        if (strings != member) SET_VECTOR_ELT(selection, i, strings);
    }
    // An ALTREP member answers its length through a method of its class,
    // which may jump: all of them are asked in one door.
    const double total = safely([&] {
        double sum = 0;   // exact for any sum of lengths that can exist
        for (R_xlen_t i = 0; i < n_keys; ++i) {
            if (i + ahead < n_keys) prefetch(VECTOR_ELT(selection, i + ahead));
            sum += static_cast<double>(Rf_xlength(VECTOR_ELT(selection, i)));
        }
        return sum;
    });
    if (total > INT_MAX) {
        Rcpp::stop("the picked members hold %.0f strings; at most %d fit in the result",
                   total, INT_MAX);
    }

    SEXP result = safely([&] {
        SEXP out = PROTECT(Rf_allocVector(STRSXP, static_cast<R_xlen_t>(total)));
        R_xlen_t offset = 0;
        for (R_xlen_t i = 0; i < n_keys && !poll.interrupted(); ++i) {
            if (i + ahead < n_keys) prefetch(VECTOR_ELT(selection, i + ahead));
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
