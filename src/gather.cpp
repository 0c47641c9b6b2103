// gather.cpp: the gathering (cf_special1): the members of a named list that
// a key set picks, by handle, converted to strings and joined in key order.
//
// The result is built from the members' own string handles (CHARSXPs),
// never from copies of their texts, so encoding marks and NA pass through.

#include <Rcpp.h>
#include <algorithm>
#include <climits>
#include <cstring>
#include <stdexcept>
#include <string>
#include "conversions.h"
#include "entry_frame.h"
#include "kavro.h"
#include "key_table.h"
#include "string_elements.h"
#include "unwind.h"
#include "vector_lengths.h"

namespace {

using kavro::InterruptPoll;
using kavro::kPollCopies;
using kavro::length_of;
using kavro::prefetch;
using kavro::safely;
using kavro::with_elements;

// The positions of the keys' members are kept as 32-bit integers in a list
// whose room is reserved at once, and which holds 2^30 - 1 entries at most:
// a key set past that fails as the reservation does.
constexpr R_xlen_t kPositionListCapacity = 1073741823;

// How far ahead of the member at hand its successors' headers are fetched:
// the members lie anywhere in memory.
constexpr R_xlen_t kMembersAhead = 8;

void prefetch_member(SEXP selection, R_xlen_t i, R_xlen_t n) {
    if (i + kMembersAhead < n) prefetch(VECTOR_ELT(selection, i + kMembersAhead));
}

// The key set that which[0] (1-based) names in second, as strings,
// returned unprotected; a key set outside second would be read out of
// bounds. which is a plain integer vector, as the entry frame converts it.
SEXP key_set(SEXP second, SEXP which) {
    const R_xlen_t n_sets = length_of(second);
    const bool given_one = XLENGTH(which) > 0;
    const int k = given_one ? INTEGER_ELT(which, 0) : NA_INTEGER;
    if (k == NA_INTEGER || k < 1 || k > n_sets) {
        const std::string given = !given_one ? "empty" : k == NA_INTEGER ? "NA" : std::to_string(k);
        if (n_sets == 0) {
            Rcpp::stop("'which' must be the position of a key set in 'second', "
                       "but 'second' is empty ('which' is %s)", given);
        }
        Rcpp::stop("'which' must be the position of a key set in 'second' (1 to %.0f), not %s",
                   static_cast<double>(n_sets), given);
    }
    // An ALTREP list may make the element it hands back, which nothing
    // holds, and its method may jump: it is asked in a door. The set is held
    // while it is converted, which may run R code.
    Rcpp::Shield<SEXP> set(ALTREP(second) ? safely([&] { return VECTOR_ELT(second, k - 1); })
                                          : VECTOR_ELT(second, k - 1));
    return kavro::as_character(set);
}

// The names of first, which first holds.
SEXP names_of(SEXP first) {
    SEXP names = Rf_getAttrib(first, R_NamesSymbol);
    if (Rf_isNull(names)) {
        Rcpp::stop("names is null");
    }
    // R never makes such a list, but unserialize() of a crafted one does.
    if (TYPEOF(names) != STRSXP) {
        Rcpp::stop("names is of type '%s', not a character vector", Rf_type2char(TYPEOF(names)));
    }
    return names;
}

// The first position whose name is the handle key: R keeps one CHARSXP per
// text and encoding, so this is equality of text within one encoding (NA
// included) without comparing a byte. n when there is none.
template <typename Names>
R_xlen_t first_named(const Names& names, R_xlen_t n, SEXP key) {
    R_xlen_t pos = 0;
    while (pos < n && names[pos] != key) ++pos;
    return pos;
}

// The members that the first n_keys keys pick, into `picked` in key order,
// by one walk over the names against a table of the keys' handles; false
// where a key names no member or poll saw an interrupt.
template <typename Names>
bool pick_by_walk(kavro::KeyTable& table, SEXP first, const Names& names, R_xlen_t n_names, const SEXP* key_handles,
                  R_xlen_t n_keys, SEXP picked, InterruptPoll& poll) {
    for (R_xlen_t i = 0; i < n_keys; ++i) table.add(key_handles[i]);
    table.resolve(names, n_names, poll, kPollCopies);
    if (poll.interrupted()) return false;
    for (R_xlen_t i = 0; i < n_keys; ++i) {
        const R_xlen_t pos = table.position(key_handles[i]);
        if (pos < 0) return false;
        // The lowest position wins among equal names.
        SET_VECTOR_ELT(picked, i, VECTOR_ELT(first, pos));
    }
    return true;
}

// The same by a scan of the names for each key in turn, which reads each
// key and member just before the next scan.
template <typename Names>
bool pick_by_scans(SEXP first, const Names& names, R_xlen_t n_names, SEXP keys, SEXP picked,
                   InterruptPoll& poll) {
    const R_xlen_t n_keys = XLENGTH(keys);
    for (R_xlen_t i = 0; i < n_keys; ++i) {
        // Held while the names are read: an ALTREP key set may make it afresh.
        SEXP key = PROTECT(STRING_ELT(keys, i));
        const R_xlen_t pos = first_named(names, n_names, key);
        UNPROTECT(1);
        if (pos == n_names) return false;
        SET_VECTOR_ELT(picked, i, VECTOR_ELT(first, pos));
        if (poll.tick(static_cast<unsigned long>(pos) + 1)) return false;
    }
    return true;
}

// The keys of an ALTREP key set, read once each and in order through the
// vector's method into a plain vector of R's, which goes into `holder`
// (a list of one element that the caller protects), so that they can be
// walked as a plain set's are. A read may raise an error (the method's
// own, or one of R's checks that run inside it, a time limit): the reads
// stop there, `read` tells how many keys were had, and the error is kept
// for the caller to raise once those keys are resolved, which is where a
// scan of each key in turn meets it. Where the copy itself cannot be had,
// `copied` stays false and the keys are scanned as they come. Runs inside a
// door: an interrupt jumps on.
struct KeyReads {
    SEXP keys, holder;
    R_xlen_t n, read;
    bool copied;
    InterruptPoll* poll;
};
SEXP read_keys_body(void* data) {
    auto* r = static_cast<KeyReads*>(data);
    SET_VECTOR_ELT(r->holder, 0, Rf_allocVector(STRSXP, r->n));
    r->copied = true;
    SEXP copy = VECTOR_ELT(r->holder, 0);
    kavro::in_chunks(r->n, *r->poll, [&](R_xlen_t begin, R_xlen_t end) {
        for (R_xlen_t i = begin; i < end; ++i) {
            SET_STRING_ELT(copy, i, STRING_ELT(r->keys, i));
            r->read = i + 1;
        }
    });
    return R_NilValue;
}
SEXP read_keys_failed(SEXP condition, void*) { return condition; }

// The error that stopped the reads (R_NilValue: none), returned unprotected.
SEXP read_keys(KeyReads& reads) { return R_tryCatchError(read_keys_body, &reads, read_keys_failed, nullptr); }

// The condition of a read that failed, as a scan of the keys raises it. An
// error that R raises inside the reads takes the call of the frame it is
// raised in, which is one of R's own tryCatch() frames that the reads run
// under (R_tryCatchError); a scan reads the keys in the call's own frame,
// so that the error takes the call of the R function that called kavro.
// Runs inside a door: it allocates.
SEXP with_caller_call(SEXP condition) {
    SEXP names = Rf_getAttrib(condition, R_NamesSymbol);
    if (TYPEOF(condition) != VECSXP || TYPEOF(names) != STRSXP) return condition;
    for (R_xlen_t i = 0; i < XLENGTH(condition) && i < XLENGTH(names); ++i) {
        if (std::strcmp(R_CHAR(STRING_ELT(names, i)), "call") != 0) continue;
        SEXP call = VECTOR_ELT(condition, i);
        if (TYPEOF(call) != LANGSXP || CAR(call) != Rf_install("doTryCatch")) return condition;
        SEXP raised = PROTECT(Rf_shallow_duplicate(condition));
        SET_VECTOR_ELT(raised, i, kavro::frame::caller_call());
        UNPROTECT(1);
        return raised;
    }
    return condition;
}

// The selection: the member each key picks, in key order, in a list of R's
// so that nothing of the library's own memory is lost if R jumps. Every key
// is resolved before any member is converted, so a missing key is reported
// even when an earlier one picks an unconvertible member.
//
// The walk reads the names that the scans would read, but it reads every
// key before the first name and picks the members after the last. So where
// a read can fail, the order of the failures is kept. The keys that an
// ALTREP vector hands out (a deferred as.character(), a column read lazily
// from a file) are read first, each once, up to a read that fails; the
// keys before it are walked, and its error raised where they all name a
// member, as a scan of each key in turn would meet it. The ALTREP names of
// an ALTREP list (whose members are picked through a method too) keep a
// scan for each key, as do one key and a call whose table cannot be had.
// Returned unprotected.
SEXP pick_members(SEXP first, SEXP names, SEXP keys, InterruptPoll& poll) {
    const R_xlen_t n_keys = length_of(keys);
    const R_xlen_t n_names = std::min(length_of(names), length_of(first));
    const bool one_walk = n_keys > 1 && !(ALTREP(names) && ALTREP(first));
    kavro::KeyTable table(one_walk ? n_keys : 0);
    bool all_found = true;
    SEXP selection = safely([&] {
        SEXP picked = PROTECT(Rf_allocVector(VECSXP, n_keys));
        int held = 1;
        bool walk = table.ready();
        const SEXP* handles = walk && !ALTREP(keys) ? STRING_PTR_RO(keys) : nullptr;
        R_xlen_t walked = n_keys;
        SEXP failure = R_NilValue;
        KeyReads reads{keys, R_NilValue, n_keys, 0, false, &poll};
        if (walk && ALTREP(keys)) {
            reads.holder = PROTECT(Rf_allocVector(VECSXP, 1));
            failure = PROTECT(read_keys(reads));
            held += 2;
            walk = reads.copied;
            if (!walk) failure = R_NilValue;   // nothing was read: the scans read the keys
            handles = walk ? STRING_PTR_RO(VECTOR_ELT(reads.holder, 0)) : nullptr;
            walked = reads.read;
        }
        if (poll.interrupted()) {
            UNPROTECT(held);
            return picked;
        }
        // A name is compared with the keys as it is read.
        with_elements(names, [&](const auto& name_elements) {
            all_found = walk ? pick_by_walk(table, first, name_elements, n_names, handles, walked, picked, poll)
                             : pick_by_scans(first, name_elements, n_names, keys, picked, poll);
        }, kavro::Reads::stored_at_once);
        // The keys before the read that failed all name members: its error
        // is the call's.
        if (failure != R_NilValue && all_found && !poll.interrupted()) {
            kavro::frame::stop_with(with_caller_call(failure), Rf_install("stop"));   // does not return
        }
        UNPROTECT(held);
        return picked;
    });
    if (!all_found && !poll.interrupted()) {
        Rcpp::stop("not found");
    }
    poll.rethrow();
    return selection;
}

// Each picked member replaced by its conversion to strings, made once, so
// that one conversion both sizes and fills the result: an as.character()
// method that answered differently on a second call could otherwise
// overrun it.
void convert_members(SEXP selection) {
    const R_xlen_t n = length_of(selection);
    for (R_xlen_t i = 0; i < n; ++i) {
        prefetch_member(selection, i, n);
        SEXP member = VECTOR_ELT(selection, i);
        SEXP strings = kavro::as_character(member);
        if (strings != member) SET_VECTOR_ELT(selection, i, strings);
    }
}

// The converted members' strings, member after member, in a result that
// R indexes by int. An ALTREP member answers its length through a method
// of its class, which may jump: the lengths are asked in the door of the
// fill. Returned unprotected.
SEXP fill_result(SEXP selection, InterruptPoll& poll) {
    const R_xlen_t n_members = length_of(selection);
    SEXP result = safely([&] {
        double total = 0;   // exact for any sum of lengths that can exist
        for (R_xlen_t i = 0; i < n_members; ++i) {
            prefetch_member(selection, i, n_members);
            total += static_cast<double>(Rf_xlength(VECTOR_ELT(selection, i)));
        }
        if (total > INT_MAX) {
            Rcpp::stop("the picked members hold %.0f strings; at most %d fit in the result", total, INT_MAX);
        }
        SEXP out = PROTECT(Rf_allocVector(STRSXP, static_cast<R_xlen_t>(total)));
        R_xlen_t offset = 0;
        for (R_xlen_t i = 0; i < n_members && !poll.interrupted(); ++i) {
            prefetch_member(selection, i, n_members);
            SEXP strings = VECTOR_ELT(selection, i);
            const R_xlen_t n = Rf_xlength(strings);
            with_elements(strings, [&](const auto& member) {
                kavro::in_chunks(n, poll, [&](R_xlen_t begin, R_xlen_t end) {
                    for (R_xlen_t j = begin; j < end; ++j) SET_STRING_ELT(out, offset + j, member[j]);
                });
            }, kavro::Reads::stored_at_once);
            offset += n;
        }
        UNPROTECT(1);
        return poll.interrupted() ? R_NilValue : out;
    });
    poll.rethrow();
    return result;
}

} // namespace

namespace kavro {

SEXP gather(SEXP first, SEXP second, SEXP which) {
    const Rcpp::Shield<SEXP> keys(key_set(second, which));
    if (length_of(keys) > kPositionListCapacity) {
        throw std::length_error("vector::reserve");
    }
    SEXP names = names_of(first);   // held by first
    InterruptPoll poll(kPollCopies);
    const Rcpp::Shield<SEXP> selection(pick_members(first, names, keys, poll));
    convert_members(selection);
    return fill_result(selection, poll);
}

} // namespace kavro

Rcpp::CharacterVector cf_special1(const Rcpp::List& first, const Rcpp::List& second,
                                  Rcpp::IntegerVector which) {
    return Rcpp::CharacterVector(kavro::gather(first, second, which));
}
