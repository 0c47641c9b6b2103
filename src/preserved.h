// preserved.h: an R object that a C++ object of the library keeps alive for
// as long as it lives, beyond any call's protection stack: an index's own
// copy of an ALTREP vector's strings, or the cached "NA" it answers.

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

} // namespace kavro

#endif
