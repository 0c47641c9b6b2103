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
#include "set_operations.h"
#include "sorted_lookup.h"
#include "unwind.h"

namespace {

using kavro::safely;
using kavro::with_slots;
using kavro::prefetch;
using kavro::length_of;
using kavro::in_chunks;
using kavro::kPollCopies;

} // namespace

Rcpp::CharacterVector cf_intersect6(const Rcpp::CharacterVector& x,
                                    const Rcpp::CharacterVector& y) {
    const int ny = kavro::int_length(y, "y");
    const int nx = kavro::int_length(x, "x");
    // Made outside the door, so that a jump cannot skip its release.
    const kavro::LookupSpace space(nx, ny);
    return kavro::intersection(y, ny, nx == 0, [&](kavro::InterruptPoll& poll, auto found) {
        kavro::lookup_each(x, nx, y, ny, space, poll, found);
    });
}

Rcpp::CharacterVector cf_setdiff1(const Rcpp::CharacterVector& x,
                                  const Rcpp::CharacterVector& y) {
    const int ny = kavro::int_length(y, "y");
    const int nx = kavro::int_length(x, "x");
    const kavro::LookupSpace space(nx, ny);
    return kavro::difference(x, nx, [&](kavro::InterruptPoll& poll, auto found) {
        kavro::lookup_each(x, nx, y, ny, space, poll, found);
    });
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
