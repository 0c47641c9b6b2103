// conversions.h: turning host arguments into the vector types the operations
// declare. Coercions that evaluate R code do so through guarded evaluation
// (guarded_eval.h), so an R error becomes Rcpp::eval_error; those whose R
// call could only reach base's own code take a fast path (fast_paths.h).

#ifndef KAVRO_CONVERSIONS_H
#define KAVRO_CONVERSIONS_H

#include <Rcpp.h>
#include "fast_paths.h"
#include "guarded_eval.h"
#include "unwind.h"

namespace kavro {

// The value that fun (an R function, named in the message) returned, when
// it has the type asked for; a method may return anything, and elements are
// read only from a vector of the expected type.
inline SEXP checked_value(SEXP value, SEXPTYPE type, const char* fun, const char* what) {
    if (static_cast<SEXPTYPE>(TYPEOF(value)) != type) {
        throw Rcpp::not_compatible("%s returned an object of type '%s', not %s.",
                                   fun, Rf_type2char(TYPEOF(value)), what);
    }
    return value;
}

// Character vector by the coercion rules of the entry frame. Returns the
// argument itself when it is already one; a new vector otherwise, which is
// unprotected: the caller protects it before its next allocation.
inline SEXP as_character(SEXP x) {
    switch (TYPEOF(x)) {
    case STRSXP:
        return x;
    case LGLSXP:
    case INTSXP:
    case REALSXP:
    case CPLXSXP:
    case RAWSXP: {
        SEXP texts = fast::as_character_if_same(x);
        if (texts != R_NilValue) return texts;
        // as.character() dispatches on the class, so a factor gives its labels.
        Rcpp::Shield<SEXP> call(safely([&] { return Rf_lang2(Rf_install("as.character"), x); }));
        Rcpp::Shield<SEXP> res(guarded_eval(call, R_GlobalEnv));
        return checked_value(res, STRSXP, "as.character()", "a character vector");
    }
    case CHARSXP:
        return safely([&] { return Rf_ScalarString(x); });
    case SYMSXP:
        return safely([&] { return Rf_ScalarString(PRINTNAME(x)); });
    default:
        throw Rcpp::not_compatible("Not compatible with STRSXP: [type=%s].",
                                   Rf_type2char(TYPEOF(x)));
    }
}

// List by the coercion rules of the entry frame: a list passes as it is,
// anything else becomes the value of as.list(). Returned unprotected.
inline SEXP as_list(SEXP x) {
    if (TYPEOF(x) == VECSXP) {
        return x;
    }
    // as.list(quote(x)), with quote as the primitive itself: as.list() gets
    // the value, so a call or a symbol passed in is converted, never run or
    // looked up, whatever the global environment binds to "quote".
    SEXP quote = base_function("quote");   // kept by the base namespace
    Rcpp::Shield<SEXP> call(safely([&] {
        SEXP quoted = PROTECT(Rf_lang2(quote, x));
        SEXP as_list_call = Rf_lang2(Rf_install("as.list"), quoted);
        UNPROTECT(1);
        return as_list_call;
    }));
    SEXP res;
    try {
        res = guarded_eval(call, R_GlobalEnv);
    } catch (Rcpp::eval_error&) {
        throw Rcpp::not_compatible("Could not convert using R function: %s.", "as.list");
    }
    Rcpp::Shield<SEXP> held(res);
    return checked_value(held, VECSXP, "as.list()", "a list");
}

// Integer vector by the coercion rules of the entry frame. Returned
// unprotected.
inline SEXP as_integer(SEXP x) {
    switch (TYPEOF(x)) {
    case INTSXP:
        // Only the first element is ever read. Asking an ALTREP vector (a
        // compact 1:n, say) for its data would expand all of it, so such a
        // vector is read through its element method into a vector of its
        // first element alone.
        if (ALTREP(x)) {
            return safely([&] {
                return XLENGTH(x) == 0 ? Rf_allocVector(INTSXP, 0) : Rf_ScalarInteger(INTEGER_ELT(x, 0));
            });
        }
        return x;
    case LGLSXP:
    case REALSXP:
    case CPLXSXP:
    case RAWSXP:
        // The coercion can warn ("NAs introduced by coercion to integer
        // range"); unwind protection lets a handler take that warning without
        // skipping the destructors of what the call holds so far.
        return safely([&] { return Rf_coerceVector(x, INTSXP); });
    default:
        throw Rcpp::not_compatible(
            "Not compatible with requested type: [type=%s; target=%s].",
            Rf_type2char(TYPEOF(x)), Rf_type2char(INTSXP));
    }
}

// A vector object over the argument or its conversion, for the calls whose
// frame keeps one; the object holds it from here on, so the protection is
// needed only while the object is made.
inline Rcpp::CharacterVector character_argument(SEXP x) {
    Rcpp::Shield<SEXP> converted(as_character(x));
    return Rcpp::CharacterVector(static_cast<SEXP>(converted));
}

} // namespace kavro

#endif
