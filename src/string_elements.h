// string_elements.h: how the lookups read character vectors: the string
// handles of a plain vector straight from its data, those of an ALTREP one
// through its element method, and the prefetch hints that go with each.
// The hints are addresses only; text is read through R_CHAR and XLENGTH.

#ifndef KAVRO_STRING_ELEMENTS_H
#define KAVRO_STRING_ELEMENTS_H

#include <Rcpp.h>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include "inlining.h"
#include "unwind.h"

namespace kavro {

// Memory hint only: asks for the cache line at p ahead of its use.
KAVRO_INLINE void prefetch(const void* p) { __builtin_prefetch(p); }

// Starts fetching the first `lines` lines of a string node from its
// address: its header (which R_CHAR checks) and the start of its text. The
// address is only a hint; the text itself is read through R_CHAR.
KAVRO_INLINE void prefetch_lines(SEXP s, int lines) {
    const char* node = reinterpret_cast<const char*>(s);
    for (int l = 0; l < lines; ++l) prefetch(node + 64 * l);
}

// A string node's header and the line after it, where most of its text lies.
KAVRO_INLINE void prefetch_node(SEXP s) { prefetch_lines(s, 2); }

// The length of a string's text, in bytes. XLENGTH rather than LENGTH: a
// string is never R_NilValue nor longer than INT_MAX, and LENGTH's checks
// for those take more instructions than the rest of the call.
KAVRO_INLINE int text_length(SEXP s) { return static_cast<int>(XLENGTH(s)); }

// A hash of a string's handle (its address), mixed so that its upper bits
// spread: string nodes are aligned, and allocated near each other.
KAVRO_INLINE std::uint64_t handle_hash(SEXP s) {
    return (static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(s)) >> 3) * 0x9E3779B97F4A7C15ull;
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

// The string handles of a character vector, read straight from its data,
// which holds them.
struct DataElements {
    const SEXP* data;
    SEXP operator[](R_xlen_t i) const { return data[i]; }
    KAVRO_INLINE void prefetch_element(R_xlen_t i) const { prefetch(data + i); }
    KAVRO_INLINE void prefetch_text(R_xlen_t i) const { prefetch_node(data[i]); }
    // The lines of string i up to where its text would end if it were len
    // bytes long (kSizedHintBytes at most): a text's neighbours in a vector
    // tend to be as long as it, and a line fetched in vain takes a fill
    // buffer from a miss that counts.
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

// How many of the strings last read from an ALTREP vector its reader
// keeps alive, at most: more than any lookup uses at once (a block of the
// search's queries, a sweep of its lanes).
constexpr R_xlen_t kHeldReads = 4096;
// And at least, whatever the vector's length: the search's lanes read a
// short x more often than it has elements before they use what they read.
constexpr R_xlen_t kHeldReadsAtLeast = 64;

// The string handles of an ALTREP vector (a deferred as.character(), say),
// read through STRING_ELT: asking for its data would make R expand all of
// it. Its element method may raise an R error, so these are read inside a
// door; and it may make each string afresh, held by nothing but its reader.
// A reader that uses a string after reading others keeps the last reads
// in a ring of its own (held), so that a collection that a later read
// sets off cannot take them; one that stores each string at once (into a
// result, which holds it) needs none.
struct MethodElements {
    SEXP v;
    SEXP held;   // null, or a ring of `ring` strings, protected by with_elements()
    R_xlen_t ring;
    SEXP operator[](R_xlen_t i) const {
        SEXP s = STRING_ELT(v, i);
        if (held != nullptr) {
            SET_STRING_ELT(held, *reads, s);
            if (++*reads == ring) *reads = 0;
        }
        return s;
    }
    void prefetch_element(R_xlen_t) const {}
    void prefetch_text(R_xlen_t) const {}
    void prefetch_text_sized(R_xlen_t, int) const {}
    R_xlen_t* reads;
};

// Whether a reader uses the strings it reads after it has read others.
enum class Reads { kept, stored_at_once };

// Calls f with the elements of v, read in the way that suits v. Runs
// inside a door: the ring of an ALTREP vector's reads is R's memory.
template <typename F>
void with_elements(SEXP v, F f, Reads reads = Reads::kept) {
    if (!ALTREP(v)) {
        f(DataElements{STRING_PTR_RO(v), string_text_offset()});
        return;
    }
    R_xlen_t count = 0;
    if (reads == Reads::stored_at_once) {
        f(MethodElements{v, nullptr, 0, &count});
        return;
    }
    const R_xlen_t ring = std::min<R_xlen_t>(kHeldReads, std::max<R_xlen_t>(XLENGTH(v), kHeldReadsAtLeast));
    SEXP held = PROTECT(Rf_allocVector(STRSXP, ring));
    f(MethodElements{v, held, ring, &count});
    UNPROTECT(1);
}

// A new plain vector of x's n strings, each read once (through its element
// method, for an ALTREP x). Runs inside a door; R_NilValue when poll saw an
// interrupt.
inline SEXP copy_of_strings(SEXP x, R_xlen_t n, InterruptPoll& poll) {
    SEXP copy = PROTECT(Rf_allocVector(STRSXP, n));
    with_elements(x, [&](const auto& xs) {
        in_chunks(n, poll, [&](R_xlen_t begin, R_xlen_t end) {
            for (R_xlen_t i = begin; i < end; ++i) SET_STRING_ELT(copy, i, xs[i]);
        });
    }, Reads::stored_at_once);
    UNPROTECT(1);
    return poll.interrupted() ? R_NilValue : copy;
}

} // namespace kavro

#endif
