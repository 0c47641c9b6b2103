// inlining.h: what the lookups' inner loops ask of the compiler: their
// steps and their memory hints inlined where they are used.

#ifndef KAVRO_INLINING_H
#define KAVRO_INLINING_H

// A function that only asks for memory has no effect that the compiler
// must keep: GCC finds such a function "const" and drops the calls to it
// unless it has been inlined first. The hints are inlined at once.
// KAVRO_INLINE marks the steps of the lookups' inner loops, which GCC
// would otherwise leave as calls.
#if defined(__GNUC__) || defined(__clang__)
#define KAVRO_HINT inline __attribute__((always_inline))
#define KAVRO_INLINE inline __attribute__((always_inline))
#else
#define KAVRO_HINT inline
#define KAVRO_INLINE inline
#endif

#endif
