// entry_frame.h: the guard that every entry point runs around its operation,
// and the R condition it raises when an exception leaves the operation.
//
// This follows Rcpp's BEGIN_RCPP/END_RCPP, with one difference that R users
// can see: the "call" of the condition. Rcpp finds it with sys.calls()
// evaluated straight from C, which in its unwind-protect mode sees no R frame
// at all and reports NULL. Here sys.calls() runs inside a guarded evalq(),
// which gives it the whole stack, and the call just below that evaluation is
// the R function that invoked .Call.

#ifndef KAVRO_ENTRY_FRAME_H
#define KAVRO_ENTRY_FRAME_H

#include <Rcpp.h>
#include <string>
#include <typeinfo>
#include "guarded_eval.h"
#include "r_compat.h"
#include "unwind.h"

namespace kavro {
namespace frame {

// The call of the R function that invoked .Call; NULL when .Call was called
// from the top level, or when the stack cannot be read.
inline SEXP caller_call() {
    // base's own sys.calls, as an object in the call: a caller's function of
    // that name is never reached.
    SEXP sys_calls = base_function("sys.calls");
    if (!Rf_isFunction(sys_calls)) return R_NilValue;
    Rcpp::Shield<SEXP> expr(safely([&] { return Rf_lang1(sys_calls); }));
    SEXP calls;
    try {
        calls = guarded_eval(expr, R_GlobalEnv);
    } catch (Rcpp::eval_error&) {
        return R_NilValue;
    }
    Rcpp::Shield<SEXP> held(calls);
    // The stack runs from the outermost call to this evaluation's own guard;
    // the call just before the guard is the one that invoked .Call.
    SEXP prev = R_NilValue;
    for (SEXP cur = calls; TYPEOF(cur) == LISTSXP; cur = CDR(cur)) {
        if (guarded_expression(CAR(cur)) == expr) {
            return prev == R_NilValue ? R_NilValue : CAR(prev);
        }
        prev = cur;
    }
    return R_NilValue;
}

// Whether Rcpp's condition cache, where an exception's stack trace waits
// between its catch and its condition, may be used. Rcpp's library keeps a
// pointer to the list that its namespace binds as .rcpp_cache, taken when
// the library was loaded. Unloading Rcpp's namespace leaves the library
// loaded and lets R free that list; loading the namespace again does not
// run the library's initialisation, so the new namespace has no such list
// and the pointer is left to memory that R may reuse for anything. The
// pointer is therefore only compared with the namespace's binding, never
// followed. The library is looked up afresh each time: a pointer into it
// kept here would outlive its unloading.
inline bool rcpp_cache_usable() {
    using CacheGetter = SEXP (*)();
    auto get_cache = reinterpret_cast<CacheGetter>(R_FindSymbol("get_rcpp_cache", "Rcpp", nullptr));
    SEXP registered_namespace = base_function(".getNamespace");
    if (get_cache == nullptr || !Rf_isFunction(registered_namespace)) return false;
    return safely([&] {
        // .getNamespace() reads R's registry only: NULL when Rcpp is not loaded.
        SEXP name = PROTECT(Rf_mkString("Rcpp"));
        SEXP call = PROTECT(Rf_lang2(registered_namespace, name));
        SEXP ns = PROTECT(Rf_eval(call, R_BaseEnv));
        bool usable = false;
        if (TYPEOF(ns) == ENVSXP) {
            SEXP sym = Rf_install(".rcpp_cache");
            usable = R_existsVarInFrame(ns, sym) && !R_BindingIsActive(sym, ns) &&
                     get_cache() == frame_value(ns, sym);
        }
        UNPROTECT(3);
        return usable;
    });
}

// Rcpp's condition object: message, call and cppstack, with the classes
// (exception class, "C++Error", "error", "condition"). cppstack is NULL when
// Rcpp's cache cannot be used. Returned unprotected.
template <typename Exception>
inline SEXP condition_from(const Exception& ex, bool include_call, bool use_cache) {
    const std::string ex_class = demangle(typeid(ex).name());
    const std::string ex_msg = ex.what();

    Rcpp::Shelter<SEXP> shelter;
    SEXP call = R_NilValue, cppstack = R_NilValue;
    if (include_call) {
        call = shelter(caller_call());
        if (use_cache) cppstack = shelter(rcpp_get_stack_trace());
    }
    SEXP classes = shelter(get_exception_classes(ex_class));
    SEXP condition = shelter(make_condition(ex_msg, call, cppstack, classes));
    if (use_cache) rcpp_set_stack_trace(R_NilValue);
    return condition;
}

// What the guard does once the exception is gone.
struct Outcome {
    enum Kind { interrupt, longjump, signal } kind;
    SEXP object;   // the unwind token, or the object to hand to stop()
};

// Classifies the exception in flight and builds what is to be raised. Runs
// inside the guard's catch clause; the call's holds and its
// random-number scope are already gone. Every C++ object made here is
// destroyed before it returns, since stop() will not return to unwind them.
inline Outcome capture_current_exception() {
    try {
        try {
            throw;
        } catch (Rcpp::internal::InterruptedException&) {
            return {Outcome::interrupt, R_NilValue};
        } catch (Rcpp::LongjumpException& ex) {
            return {Outcome::longjump, ex.token};
        } catch (Rcpp::exception& ex) {
            const bool use_cache = rcpp_cache_usable();
            if (use_cache) ex.copy_stack_trace_to_r();
            return {Outcome::signal, condition_from(ex, ex.include_call(), use_cache)};
        } catch (std::exception& ex) {
            return {Outcome::signal, condition_from(ex, true, rcpp_cache_usable())};
        } catch (...) {
            return {Outcome::signal, string_to_try_error("c++ exception (unknown reason)")};
        }
    } catch (Rcpp::LongjumpException& ex) {
        // R unwound while the condition was being built: let it go on.
        return {Outcome::longjump, ex.token};
    } catch (Rcpp::internal::InterruptedException&) {
        return {Outcome::interrupt, R_NilValue};
    } catch (...) {
        return {Outcome::signal, Rf_mkString("c++ exception (unknown reason)")};
    }
}

// Raises the condition object with base's stop(), found in R's base
// environment. Returns only if stop() itself returns.
inline void stop_with(SEXP condition, SEXP stop_sym) {
    SEXP held = PROTECT(condition);
    SEXP expr = PROTECT(Rf_lang2(stop_sym, held));
    Rf_eval(expr, R_BaseEnv);
    UNPROTECT(2);
}

// Hands the outcome to R: an interrupt to R's interrupt handling, an unwind
// back to R's unwinding, anything else to stop(). Only the last can return,
// and only if stop() itself returns.
inline SEXP raise(const Outcome& outcome, SEXP stop_sym) {
    switch (outcome.kind) {
    case Outcome::interrupt:
        Rf_onintr();
        return R_NilValue;
    case Outcome::longjump:
        Rcpp::internal::resumeJump(outcome.object);
        return R_NilValue;
    case Outcome::signal:
        break;
    }
    stop_with(outcome.object, stop_sym);
    return R_NilValue;
}

} // namespace frame
} // namespace kavro

// The guard of one entry point. The stop symbol is made on the entry point's
// first call, outside the guarded region.
#define KAVRO_BEGIN_RCPP                                                       \
    static SEXP stop_sym = Rf_install("stop");                                 \
    kavro::frame::Outcome kavro_outcome{kavro::frame::Outcome::signal,         \
                                        R_NilValue};                           \
    try {

#define KAVRO_END_RCPP                                                         \
    } catch (...) {                                                            \
        kavro_outcome = kavro::frame::capture_current_exception();             \
    }                                                                          \
    return kavro::frame::raise(kavro_outcome, stop_sym);

#endif
