// inlining.h: what the lookups ask of the compiler. The package is built by
// GCC or clang (the compilers R's toolchains use), whose builtins it calls:
// prefetch, byte swaps, bit counts.

#ifndef KAVRO_INLINING_H
#define KAVRO_INLINING_H

#if !defined(__GNUC__) && !defined(__clang__)
#error "kavro needs GCC or clang: it uses their builtins"
#endif

// Marks the steps of the lookups' inner loops, which GCC would otherwise
// leave as calls, and their memory hints: a function that only asks for
// memory has no effect the compiler must keep, so GCC finds it "const" and
// drops the calls to it unless it has been inlined first.
#define KAVRO_INLINE inline __attribute__((always_inline))

#endif
