// preserved.h: the holds of the library on R objects. Preserved keeps one
// alive for as long as a C++ object lives, beyond any call's protection
// stack: an index's own copy of an ALTREP vector's strings, or the cached
// "NA" it answers. Held keeps an entry point's result on the protection
// stack.

#ifndef KAVRO_PRESERVED_H
#define KAVRO_PRESERVED_H

#include <Rcpp.h>

namespace kavro {

class Preserved {
public:
    Preserved() = default;
    Preserved(const Preserved&) = delete;
    Preserved& operator=(const Preserved&) = delete;
    ~Preserved() { reset(); }

    // Holds s (protected by the caller until this returns) in place of what
    // was held. May jump, as it allocates: call it inside a door.
    void hold(SEXP s) {
        R_PreserveObject(s);
        reset();
        object_ = s;
    }
    void reset() {
        if (object_ != nullptr) R_ReleaseObject(object_);   // never jumps
        object_ = nullptr;
    }
    SEXP get() const { return object_; }

private:
    SEXP object_ = nullptr;
};

// The result holder of an entry point: R's null object when made, then the
// operation's result, on the protection stack until the holder's
// destruction. It is made before the random-number scope, so that it holds
// the result while the scope's close allocates; Rcpp's Shield, which holds
// the arguments, cannot take its object after it is made. An RObject would
// hold it on Rcpp's precious list, a cons cell made and unlinked per hold.
// Protecting may raise R's error of a full stack.
class Held {
public:
    explicit Held(SEXP object) : object_(object) { R_ProtectWithIndex(object, &index_); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() { Rf_unprotect(1); }
    // Holds object in place of the one held so far.
    void reset(SEXP object) {
        object_ = object;
        R_Reprotect(object, index_);
    }
    operator SEXP() const { return object_; }

private:
    SEXP object_;
    PROTECT_INDEX index_;
};

} // namespace kavro

#endif
