// preserved.h: the holds of the library on R objects. Preserved keeps one
// alive for as long as a C++ object lives, beyond any call's protection
// stack: an index's own copy of an ALTREP vector's strings, or the cached
// "NA" it answers. Held keeps one on the protection stack for a span of a
// call: its converted arguments and its result.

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

// An R object on the protection stack from the holder's making to its
// destruction. A vector object would hold it on Rcpp's precious list
// instead, a cons cell made and unlinked per hold, which took a fifth of a
// small call's own instructions. Protecting may raise R's error of a full
// stack, as a vector object's hold may fail to allocate.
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
