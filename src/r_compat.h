// r_compat.h: the few accesses whose API form depends on the R version.
// R 4.5.0 brought R_ParentEnv, R_getVar and ANY_ATTRIB as the API for what
// older R only offered through ENCLOS, Rf_findVarInFrame3 and ATTRIB, and
// R 4.6.0
// R_GetBindingType, which tells a binding's kind without forcing it, and
// Rf_charIsASCII, R's own flag of an ASCII string; each is chosen here,
// once, at compile time.

#ifndef KAVRO_R_COMPAT_H
#define KAVRO_R_COMPAT_H

#include <Rcpp.h>
#include <Rversion.h>
#include "text_compare.h"
#include "unwind.h"

namespace kavro {

// Whether the string s, whose text and length are given, is all ASCII: R's
// flag where the API offers it, else the bytes.
inline bool string_is_ascii(SEXP s, const char* text, int len) {
#if R_VERSION >= R_Version(4, 6, 0)
    (void)text;
    (void)len;
    return Rf_charIsASCII(s);
#else
    (void)s;
    return ascii_bytes(text, len);
#endif
}

// Whether v carries any attribute at all.
inline bool has_attributes(SEXP v) {
#if R_VERSION >= R_Version(4, 5, 0)
    return ANY_ATTRIB(v);
#else
    return ATTRIB(v) != R_NilValue;   // older R has no other form
#endif
}

// The enclosing environment of env.
inline SEXP parent_env(SEXP env) {
#if R_VERSION >= R_Version(4, 5, 0)
    return R_ParentEnv(env);
#else
    return ENCLOS(env);   // older R has no API form
#endif
}

// The value bound to sym in env's own frame, a promise being forced and an
// active binding called; R_NilValue when env's frame has no such binding.
// Forcing may run R code, so the lookup goes through the door.
inline SEXP frame_value(SEXP env, SEXP sym) {
    if (!R_existsVarInFrame(env, sym)) return R_NilValue;
#if R_VERSION >= R_Version(4, 5, 0)
    return safely([&] { return R_getVar(sym, env, FALSE); });
#else
    // Rf_findVarInFrame3 hands back the promise itself.
    return safely([&] {
        SEXP value = Rf_findVarInFrame3(env, sym, TRUE);   // older R only
        return TYPEOF(value) == PROMSXP ? Rf_eval(value, R_BaseEnv) : value;
    });
#endif
}

// What a binding in env's own frame holds, as far as it can be known without
// running R code.
enum class Binding {
    unbound,   // env's frame has no binding of sym
    value,     // a value, or a promise already forced: *value is set
    code       // reading it would run R code (an unforced promise, an active
               // binding), or this R cannot tell without doing so
};

inline Binding peek_binding(SEXP env, SEXP sym, SEXP* value) {
#if R_VERSION >= R_Version(4, 6, 0)
    switch (R_GetBindingType(sym, env)) {
    case R_BindingTypeUnbound:
        return Binding::unbound;
    case R_BindingTypeValue:
    case R_BindingTypeForced:
        *value = R_getVar(sym, env, FALSE);   // runs nothing for these two
        return Binding::value;
    default:
        return Binding::code;
    }
#elif R_VERSION >= R_Version(4, 5, 0)
    // R 4.5 has no API that reads a binding without forcing it.
    (void)value;
    return R_existsVarInFrame(env, sym) ? Binding::code : Binding::unbound;
#else
    // The binding is read as it is stored.
    if (!R_existsVarInFrame(env, sym)) return Binding::unbound;
    if (R_BindingIsActive(sym, env)) return Binding::code;
    SEXP v = Rf_findVarInFrame3(env, sym, TRUE);   // older R only
    if (TYPEOF(v) == PROMSXP) {
        SEXP forced = PRVALUE(v);                   // older R only
        if (forced == R_UnboundValue) return Binding::code;
        v = forced;
    }
    *value = v;
    return Binding::value;
#endif
}

} // namespace kavro

#endif
