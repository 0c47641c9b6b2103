// conversions.h: turning host arguments into the vector types the operations
// declare, and the guarded evaluation of R code that some coercions need.
//
// Rcpp's own conversions evaluate R code through its unwind-protect mode
// alone, which lets an R error inside as.character() or as.list() escape as
// itself. Here every coercion that evaluates R code runs inside
// tryCatch(error =, interrupt =), so errors become Rcpp::eval_error and
// interrupts Rcpp's InterruptedException, and the tryCatch itself runs under
// unwind protection, so any other non-local exit (a warning or condition
// taken by the caller's handler, a restart) unwinds the C++ frames and their
// holds before it continues. Coercions whose R call could only reach base's
// own code are done here directly, giving the same strings.

#ifndef KAVRO_CONVERSIONS_H
#define KAVRO_CONVERSIONS_H

#include <Rcpp.h>
#include <cstring>
#include <string>

namespace kavro {

// Rf_eval under R's unwind protection: a longjmp out of the evaluation is
// caught, turned into Rcpp::LongjumpException so that C++ frames unwind, and
// resumed by the entry frame once they have. Called explicitly rather than
// through Rcpp_fast_eval() so that this holds whatever Rcpp's default mode.
inline SEXP protected_eval(SEXP expr, SEXP env) {
    struct Args { SEXP expr, env; } args{expr, env};
    return Rcpp::unwindProtect(
        [](void* data) -> SEXP {
            Args* a = static_cast<Args*>(data);
            return Rf_eval(a->expr, a->env);
        },
        &args);
}

// A function of the base namespace. Looked up without letting R raise, so
// that a missing one is an ordinary exception rather than a longjmp over the
// caller's C++ frames; lazy-loaded ones are promises until first forced.
inline SEXP base_function(const char* name) {
    SEXP fun = Rf_findVarInFrame3(R_BaseNamespace, Rf_install(name), TRUE);
    if (TYPEOF(fun) == PROMSXP) {
        // Forcing stores the value in the promise, which the namespace keeps.
        fun = protected_eval(fun, R_BaseEnv);
    }
    return fun;
}

// base::identity, the handler of both conditions in guarded evaluation.
inline SEXP base_identity() {
    SEXP fun = base_function("identity");
    if (!Rf_isFunction(fun)) {
        Rcpp::stop("Failed to find 'base::identity()'");
    }
    return fun;
}

// The message of a caught error condition. conditionMessage() is user code
// for classed conditions and may give back anything; only a string is used.
inline std::string condition_message(SEXP condition) {
    Rcpp::Shield<SEXP> call(Rf_lang2(Rf_install("conditionMessage"), condition));
    Rcpp::Shield<SEXP> msg(protected_eval(call, R_BaseEnv));
    if (TYPEOF(msg) != STRSXP || Rf_xlength(msg) < 1 || STRING_ELT(msg, 0) == NA_STRING) {
        return std::string();
    }
    return std::string(R_CHAR(STRING_ELT(msg, 0)));
}

// Evaluates expr in env as
//   tryCatch(evalq(list(expr), env), error = identity, interrupt = identity)
// with base's own list and identity in the call. The list() tells a value
// from a caught condition: a value comes back boxed in an unclassed list of
// one, a condition as itself, so a method that returns a condition object is
// not taken for one that raised it. Returns the value unprotected: the caller
// protects it before its next allocation.
inline SEXP guarded_eval(SEXP expr, SEXP env) {
    SEXP identity = base_identity();   // kept by the base namespace
    Rcpp::Shield<SEXP> boxed(Rf_lang2(base_function("list"), expr));
    Rcpp::Shield<SEXP> evalq_call(Rf_lang3(Rf_install("evalq"), boxed, env));
    Rcpp::Shield<SEXP> call(Rf_lang4(Rf_install("tryCatch"), evalq_call, identity, identity));
    SET_TAG(CDDR(call), Rf_install("error"));
    SET_TAG(CDR(CDDR(call)), Rf_install("interrupt"));

    Rcpp::Shield<SEXP> res(protected_eval(call, R_BaseEnv));
    if (TYPEOF(res) == VECSXP && !OBJECT(res) && Rf_xlength(res) == 1) {
        return VECTOR_ELT(res, 0);
    }
    if (Rf_inherits(res, "interrupt")) {
        throw Rcpp::internal::InterruptedException();
    }
    throw Rcpp::eval_error(condition_message(res));
}

// The expression that call guards, when call is one that guarded_eval()
// built (or R's shallow copy of one, as sys.calls() gives); R_NilValue
// otherwise.
inline SEXP guarded_expression(SEXP call) {
    if (TYPEOF(call) != LANGSXP || Rf_length(call) != 4 || CAR(call) != Rf_install("tryCatch")) {
        return R_NilValue;
    }
    SEXP evalq_call = CADR(call);
    if (TYPEOF(evalq_call) != LANGSXP || Rf_length(evalq_call) != 3) {
        return R_NilValue;
    }
    SEXP boxed = CADR(evalq_call);
    if (TYPEOF(boxed) != LANGSXP || Rf_length(boxed) != 2) {
        return R_NilValue;
    }
    return CADR(boxed);
}

// Rf_coerceVector under unwind protection (it may warn, and a handler may
// take the warning). Returned unprotected.
inline SEXP protected_coerce(SEXP x, SEXPTYPE type) {
    return Rcpp::unwindProtect([x, type] { return Rf_coerceVector(x, type); });
}

// The decimal texts of an integer vector without a class, as R's coercion
// writes them (no padding, a leading "-", NA for NA_integer_), made without
// going through sprintf. Returned unprotected.
inline SEXP integer_texts(SEXP x) {
    const R_xlen_t n = Rf_xlength(x);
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
}

// True when as.character, as a call evaluated from the global environment
// finds it, is base's primitive and not a function of the user's.
inline bool base_as_character_visible() {
    return protected_eval(Rf_install("as.character"), R_GlobalEnv) == base_function("as.character");
}

// The labels of the factor x, as base's as.character.factor() gives them, when
// evaluating as.character(x) from the global environment (with base's
// as.character visible there) could only reach that method; R_NilValue
// otherwise. The method is looked up the way S3 dispatch from there looks:
// the global environment, then the S3 registry of the base namespace, then
// the search path. Anything but base's own method, a class other than
// "factor", or a malformed factor (whose error the method itself should
// raise) rules the shortcut out. Returned unprotected.
inline SEXP base_factor_labels(SEXP x) {
    if (TYPEOF(x) != INTSXP) return R_NilValue;
    SEXP klass = Rf_getAttrib(x, R_ClassSymbol);
    if (TYPEOF(klass) != STRSXP || Rf_xlength(klass) != 1 ||
        std::strcmp(R_CHAR(STRING_ELT(klass, 0)), "factor") != 0) {
        return R_NilValue;
    }
    SEXP method = Rf_install("as.character.factor");
    if (Rf_findVarInFrame3(R_GlobalEnv, method, FALSE) != R_UnboundValue) return R_NilValue;
    SEXP base_method = base_function("as.character.factor");
    SEXP table = base_function(".__S3MethodsTable__.");
    if (TYPEOF(table) != ENVSXP) return R_NilValue;
    SEXP registered = Rf_findVarInFrame3(table, method, TRUE);
    if (TYPEOF(registered) == PROMSXP) registered = protected_eval(registered, R_BaseEnv);
    if (registered == R_UnboundValue) {
        if (protected_eval(method, ENCLOS(R_GlobalEnv)) != base_method) return R_NilValue;
    } else if (registered != base_method) {
        return R_NilValue;
    }
    SEXP levels = Rf_getAttrib(x, R_LevelsSymbol);   // held by x
    if (TYPEOF(levels) != STRSXP) return R_NilValue;
    const R_xlen_t n = Rf_xlength(x), n_levels = Rf_xlength(levels);
    const int* codes = INTEGER_RO(x);
    for (R_xlen_t i = 0; i < n; ++i) {
        if (codes[i] != NA_INTEGER && (codes[i] < 1 || codes[i] > n_levels)) return R_NilValue;
    }
    SEXP labels = PROTECT(Rf_allocVector(STRSXP, n));
    const SEXP* level_strings = STRING_PTR_RO(levels);
    for (R_xlen_t i = 0; i < n; ++i) {
        SET_STRING_ELT(labels, i, codes[i] == NA_INTEGER ? NA_STRING : level_strings[codes[i] - 1]);
    }
    UNPROTECT(1);
    return labels;
}

// The value that fun (an R function, named in the message) returned, when
// it has the type asked for; a method may return anything, and elements are
// read only from a vector of the expected type.
inline SEXP checked_value(SEXP value, SEXPTYPE type, const char* fun, const char* what) {
    if (TYPEOF(value) != type) {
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
        // What the call below would do, without the cost of evaluating it:
        // with base's as.character the one called, an object without a class
        // dispatches to nothing and gets R's coercion (its attributes, which
        // the primitive drops, play no part here), and a plain factor gets
        // base's method.
        if (base_as_character_visible()) {
            if (!OBJECT(x)) {
                // R's coercion of an ALTREP sequence stays deferred, so it
                // costs nothing until read; writing the texts would not.
                return TYPEOF(x) == INTSXP && !ALTREP(x) ? integer_texts(x)
                                                         : protected_coerce(x, STRSXP);
            }
            SEXP labels = base_factor_labels(x);
            if (labels != R_NilValue) {
                return labels;
            }
        }
        // as.character() dispatches on the class, so a factor gives its labels.
        Rcpp::Shield<SEXP> call(Rf_lang2(Rf_install("as.character"), x));
        Rcpp::Shield<SEXP> res(guarded_eval(call, R_GlobalEnv));
        return checked_value(res, STRSXP, "as.character()", "a character vector");
    }
    case CHARSXP:
        return Rf_ScalarString(x);
    case SYMSXP:
        return Rf_ScalarString(PRINTNAME(x));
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
    Rcpp::Shield<SEXP> quoted(Rf_lang2(base_function("quote"), x));
    Rcpp::Shield<SEXP> call(Rf_lang2(Rf_install("as.list"), quoted));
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
        return x;
    case LGLSXP:
    case REALSXP:
    case CPLXSXP:
    case RAWSXP:
        // The coercion can warn ("NAs introduced by coercion to integer
        // range"); unwind protection lets a handler take that warning without
        // skipping the destructors of the vector objects made so far.
        return protected_coerce(x, INTSXP);
    default:
        throw Rcpp::not_compatible(
            "Not compatible with requested type: [type=%s; target=%s].",
            Rf_type2char(TYPEOF(x)), Rf_type2char(INTSXP));
    }
}

// A vector object over the argument or its conversion; the object holds it
// from here on, so the protection is needed only while the object is made.
template <typename Vector>
inline Vector argument_as(SEXP x, SEXP (*convert)(SEXP)) {
    Rcpp::Shield<SEXP> converted(convert(x));
    return Vector(static_cast<SEXP>(converted));
}

inline Rcpp::CharacterVector character_argument(SEXP x) {
    return argument_as<Rcpp::CharacterVector>(x, as_character);
}

inline Rcpp::List list_argument(SEXP x) {
    return argument_as<Rcpp::List>(x, as_list);
}

inline Rcpp::IntegerVector integer_argument(SEXP x) {
    return argument_as<Rcpp::IntegerVector>(x, as_integer);
}

} // namespace kavro

#endif
