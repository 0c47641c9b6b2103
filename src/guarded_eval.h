// guarded_eval.h: evaluation of R code with R's errors and interrupts caught
// and turned into Rcpp's exceptions, and the lookups of base's own functions
// that it builds its calls from.
//
// Rcpp's own evaluation runs through its unwind-protect mode alone, which
// lets an R error inside as.character() or as.list() escape as itself. Here
// the code runs inside tryCatch(error =, interrupt =), so errors become
// Rcpp::eval_error and interrupts Rcpp's InterruptedException, and the
// tryCatch itself runs in the door (unwind.h), so any other non-local exit
// (a warning or condition taken by the caller's handler, a restart) unwinds
// the C++ frames and their holds before it continues.

#ifndef KAVRO_GUARDED_EVAL_H
#define KAVRO_GUARDED_EVAL_H

#include <Rcpp.h>
#include <string>
#include "r_compat.h"
#include "unwind.h"

namespace kavro {

// A function of the base namespace, R_NilValue when there is none by that
// name. Calls built from these objects reach base's own code whatever the
// caller has bound to the same names.
inline SEXP base_function(const char* name) {
    return frame_value(R_BaseNamespace, Rf_install(name));   // kept by the namespace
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
    SEXP msg = safely([&] {
        SEXP call = PROTECT(Rf_lang2(Rf_install("conditionMessage"), condition));
        SEXP value = Rf_eval(call, R_BaseEnv);
        UNPROTECT(1);
        return value;
    });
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
    SEXP identity = base_identity();         // both kept by the base namespace
    SEXP list = base_function("list");
    Rcpp::Shield<SEXP> res(safely([&] {
        SEXP boxed = PROTECT(Rf_lang2(list, expr));
        SEXP evalq_call = PROTECT(Rf_lang3(Rf_install("evalq"), boxed, env));
        SEXP call = PROTECT(Rf_lang4(Rf_install("tryCatch"), evalq_call, identity, identity));
        SET_TAG(CDDR(call), Rf_install("error"));
        SET_TAG(CDR(CDDR(call)), Rf_install("interrupt"));
        SEXP value = Rf_eval(call, R_BaseEnv);
        UNPROTECT(3);
        return value;
    }));
    if (TYPEOF(res) == VECSXP && !Rf_isObject(res) && Rf_xlength(res) == 1) {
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

} // namespace kavro

#endif
