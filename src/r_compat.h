// r_compat.h: the few environment accesses whose API form depends on the R
// version. R 4.5.0 brought R_ParentEnv and R_getVar as the API for what older
// R only offered through ENCLOS and Rf_findVarInFrame3; each is chosen here,
// once, at compile time.

#ifndef KAVRO_R_COMPAT_H
#define KAVRO_R_COMPAT_H

#include <Rcpp.h>
#include <Rversion.h>
#include "unwind.h"

namespace kavro {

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
    // older R: Rf_findVarInFrame3 hands back the promise itself
    return safely([&] {
        SEXP value = Rf_findVarInFrame3(env, sym, TRUE);
        return TYPEOF(value) == PROMSXP ? Rf_eval(value, R_BaseEnv) : value;
    });
#endif
}

} // namespace kavro

#endif
