// fast_paths.h: the character conversions that skip evaluating
// as.character(x) where the R call could only reach base's own code, and so
// gives the same strings. Each is placed beside the R call it stands for,
// with the condition under which the two are the same.
//
// The conditions are decided without running R code: a binding is only
// checked for existence, never forced or called. Wherever a user's binding
// might be reached (a function, a promise, an active binding), the R call
// is made instead, so it finds that binding and fails as it would.

#ifndef KAVRO_FAST_PATHS_H
#define KAVRO_FAST_PATHS_H

#include <Rcpp.h>
#include <cstring>
#include "r_compat.h"
#include "unwind.h"

namespace kavro {
namespace fast {

// True when a lookup of sym from the global environment down the search path
// can only end at base's binding: no frame before base binds sym, and base's
// binding is a plain one.
inline bool bound_first_in_base(SEXP sym) {
    return safely([&] {
        for (SEXP env = R_GlobalEnv; env != R_BaseEnv; env = parent_env(env)) {
            if (env == R_EmptyEnv || R_existsVarInFrame(env, sym)) return false;
        }
        return R_existsVarInFrame(R_BaseEnv, sym) && !R_BindingIsActive(sym, R_BaseEnv);
    });
}

// as.character(x) for an integer vector without a class, with base's
// as.character reached: the decimal texts that R's coercion writes (no
// padding, a leading "-", NA for NA_integer_), made without sprintf. Not for
// ALTREP vectors, whose data would be expanded. Returned unprotected.
inline SEXP integer_texts(SEXP x) {
    return safely([&] {
        const R_xlen_t n = XLENGTH(x);
        SEXP out = PROTECT(Rf_allocVector(STRSXP, n));
        const int* values = INTEGER_RO(x);
        char buf[16];
        for (R_xlen_t i = 0; i < n; ++i) {
            const int v = values[i];
            if (v == NA_INTEGER) {
                SET_STRING_ELT(out, i, NA_STRING);
                continue;
            }
            // Digits from the right; the magnitude as unsigned so INT_MIN + 1 fits.
            unsigned int u = v < 0 ? 0u - static_cast<unsigned int>(v) : static_cast<unsigned int>(v);
            char* end = buf + sizeof buf;
            char* p = end;
            do {
                *--p = static_cast<char>('0' + u % 10u);
                u /= 10u;
            } while (u != 0u);
            if (v < 0) *--p = '-';
            SET_STRING_ELT(out, i, Rf_mkCharLenCE(p, static_cast<int>(end - p), CE_NATIVE));
        }
        UNPROTECT(1);
        return out;
    });
}

// as.character(x) for x of an atomic type without a class, with base's
// as.character reached: an object without a class dispatches to nothing and
// gets R's coercion, where x has no attributes for the primitive to drop
// (R_NilValue otherwise). An ALTREP sequence keeps R's deferred coercion,
// which costs nothing until read. Returned unprotected.
inline SEXP unclassed_texts(SEXP x) {
    if (TYPEOF(x) == INTSXP && !ALTREP(x)) return integer_texts(x);
    // R's coercion keeps the names and other attributes that as.character()
    // drops: only a vector without any gives the same vector.
    if (has_attributes(x)) return R_NilValue;
    return safely([&] { return Rf_coerceVector(x, STRSXP); });
}

// as.character(x) for a plain "factor", when S3 dispatch from the global
// environment could only reach base's as.character.factor: nothing binds the
// method in the global environment, the S3 registry of the base namespace
// holds base's own method under that name (as R starts with) or nothing, and
// nothing on the search path binds it before base: the order in which
// dispatch looks. Then the labels are its levels at its codes. A malformed
// factor, whose error the method itself should raise, or an ALTREP one, rules
// the shortcut out. R_NilValue where it does not apply; otherwise returned
// unprotected.
inline SEXP factor_labels(SEXP x) {
    if (TYPEOF(x) != INTSXP || ALTREP(x)) return R_NilValue;
    SEXP klass = Rf_getAttrib(x, R_ClassSymbol);
    if (TYPEOF(klass) != STRSXP || XLENGTH(klass) != 1 ||
        std::strcmp(R_CHAR(STRING_ELT(klass, 0)), "factor") != 0) {
        return R_NilValue;
    }
    SEXP method = Rf_install("as.character.factor");
    if (!bound_first_in_base(method)) return R_NilValue;
    SEXP table = frame_value(R_BaseNamespace, Rf_install(".__S3MethodsTable__."));
    if (TYPEOF(table) != ENVSXP) return R_NilValue;
    SEXP registered = R_NilValue;
    switch (safely([&] { return peek_binding(table, method, &registered); })) {
    case Binding::unbound:
        break;
    case Binding::value:
        if (registered != frame_value(R_BaseNamespace, method)) return R_NilValue;
        break;
    case Binding::code:
        return R_NilValue;
    }
    SEXP levels = Rf_getAttrib(x, R_LevelsSymbol);   // held by x
    if (TYPEOF(levels) != STRSXP || ALTREP(levels)) return R_NilValue;
    const R_xlen_t n = XLENGTH(x), n_levels = XLENGTH(levels);
    const int* codes = INTEGER_RO(x);
    for (R_xlen_t i = 0; i < n; ++i) {
        if (codes[i] != NA_INTEGER && (codes[i] < 1 || codes[i] > n_levels)) return R_NilValue;
    }
    const SEXP* level_strings = STRING_PTR_RO(levels);
    return safely([&] {
        SEXP labels = PROTECT(Rf_allocVector(STRSXP, n));
        for (R_xlen_t i = 0; i < n; ++i) {
            SET_STRING_ELT(labels, i, codes[i] == NA_INTEGER ? NA_STRING : level_strings[codes[i] - 1]);
        }
        UNPROTECT(1);
        return labels;
    });
}

// as.character(x) for x of an atomic type, without evaluating the call, when
// that is sure to give the same strings; R_NilValue when the call must be
// made. Returned unprotected.
inline SEXP as_character_if_same(SEXP x) {
    if (!bound_first_in_base(Rf_install("as.character"))) return R_NilValue;
    if (!Rf_isObject(x)) return unclassed_texts(x);
    return factor_labels(x);
}

} // namespace fast
} // namespace kavro

#endif
