// string_elements.h: how the lookups read character vectors: the string
// handles of a plain vector straight from its data, those of an ALTREP one
// through its element method, and the prefetch hints that go with each.
// The hints are addresses only; text is read through R_CHAR and LENGTH.

#ifndef KAVRO_STRING_SLOTS_H
#define KAVRO_STRING_SLOTS_H

#include <Rcpp.h>
#include <algorithm>
#include <cstddef>
#include "inlining.h"

namespace kavro {

// Memory hint only: asks for the cache line at p ahead of its use.
KAVRO_INLINE void prefetch(const void* p) { __builtin_prefetch(p); }

// Starts fetching a string node: the line of its header (which R_CHAR
// checks) and the line after it, where most of its text lies. The address is
// only a hint; the text itself is read through R_CHAR.
KAVRO_INLINE void prefetch_node(SEXP s) {
    prefetch(s);
    prefetch(reinterpret_cast<const char*>(s) + 64);
}

// How far into a text its sized hints reach, in bytes: the first lines of a
// longer text are what a comparison or a hash reads first, and its rest
// arrives while they run.
constexpr int kSizedHintBytes = 160;

// Where a string's text starts in its node, for hints only: R's layout,
// the same for every string.
inline std::ptrdiff_t string_text_offset() {
    return R_CHAR(R_BlankString) - reinterpret_cast<const char*>(R_BlankString);
}

// The string handles of a character vector, read straight from its data.
struct DataElements {
    const SEXP* data;
    SEXP operator[](R_xlen_t i) const { return data[i]; }
    KAVRO_INLINE void prefetch_element(R_xlen_t i) const { prefetch(data + i); }
    KAVRO_INLINE void prefetch_string(R_xlen_t i) const { prefetch(data[i]); }
    KAVRO_INLINE void prefetch_text(R_xlen_t i) const { prefetch_node(data[i]); }
    // The lines of string i up to where its text would end if it were len
    // bytes long (kSizedHintBytes at most): a text's neighbours in a vector tend to be
    // as long as it, and a line fetched in vain takes a fill buffer from a
    // miss that counts.
    KAVRO_INLINE void prefetch_text_sized(R_xlen_t i, int len) const {
        const char* node = reinterpret_cast<const char*>(data[i]);
        const std::ptrdiff_t end = text_offset + std::min(len, kSizedHintBytes);   // the NUL
        prefetch(node);
        if (end > 64) prefetch(node + 64);
        if (end > 128) prefetch(node + 128);
        prefetch(node + end);
    }
    std::ptrdiff_t text_offset;   // where a string's text starts in its node
};

// The string handles of an ALTREP vector (a deferred as.character(), say),
// read through STRING_ELT: asking for its data would make R expand all of it.
// Its element method may raise an R error, so these are read inside a door.
struct MethodElements {
    SEXP v;
    SEXP operator[](R_xlen_t i) const { return STRING_ELT(v, i); }
    void prefetch_element(R_xlen_t) const {}
    void prefetch_string(R_xlen_t) const {}
    void prefetch_text(R_xlen_t) const {}
    void prefetch_text_sized(R_xlen_t, int) const {}
};

// Calls f with the elements of v, read in the way that suits v.
template <typename F>
void with_elements(SEXP v, F f) {
    if (ALTREP(v)) {
        f(MethodElements{v});
    } else {
        f(DataElements{STRING_PTR_RO(v), string_text_offset()});
    }
}

} // namespace kavro

#endif
