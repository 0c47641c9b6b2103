// text_compare.h: what the lookups know of texts: whether they are ASCII;
// their byte order as strcmp gives it, compared a word at a time; 8-byte
// keys of a text whose order is the order of its bytes; and a hash of all
// its bytes. Every read stays within the text's length, but for the reach
// back into a short string's header: 8 bytes at most for the tail words,
// 16 for the ASCII check.

#ifndef KAVRO_TEXT_COMPARE_H
#define KAVRO_TEXT_COMPARE_H

#include <Rcpp.h>
#include <algorithm>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include "inlining.h"

namespace kavro {

// 8 bytes of text as a number whose order is the order of the bytes (the
// first byte most significant), whatever the machine's byte order.
inline std::uint64_t load_word(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    w = __builtin_bswap64(w);
#elif !(defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__)
    w = 0;
    for (int i = 0; i < 8; ++i) w = (w << 8) | static_cast<unsigned char>(p[i]);
#endif
    return w;
}

inline std::uint32_t load_half(const char* p) {
    std::uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}
inline std::uint64_t byte_at(const char* p, int i) { return static_cast<unsigned char>(p[i]); }

// The n bytes at p (0 < n < 8) as the top n bytes of a number, the first
// most significant, the rest 0: what load_word() gives of a text that ends
// within 8 bytes. Two loads that overlap, or three single bytes, so that n
// does not set how many steps it takes (a loop over the bytes ends at a
// branch taken at random when lengths vary); a byte loaded twice lands on
// itself.
inline std::uint64_t short_word(const char* p, int n) {
    if (n >= 4) {
        std::uint64_t head = load_half(p), tail = load_half(p + n - 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        head = __builtin_bswap32(static_cast<std::uint32_t>(head));
        tail = __builtin_bswap32(static_cast<std::uint32_t>(tail));
#elif !(defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__)
        head = byte_at(p, 0) << 24 | byte_at(p, 1) << 16 | byte_at(p, 2) << 8 | byte_at(p, 3);
        tail = byte_at(p, n - 4) << 24 | byte_at(p, n - 3) << 16 | byte_at(p, n - 2) << 8 | byte_at(p, n - 1);
#endif
        return head << 32 | tail << (64 - 8 * n);
    }
    const int mid = n >> 1;
    return byte_at(p, 0) << 56 | byte_at(p, mid) << (56 - 8 * mid) | byte_at(p, n - 1) << (64 - 8 * n);
}

// A word in memory's byte order to a number whose order is its bytes', and
// back: one swap either way where the machine is little-endian.
constexpr std::uint64_t memory_order(std::uint64_t w) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return __builtin_bswap64(w);
#else
    return w;
#endif
}

// The mask of a word's last k bytes in memory (0 <= k <= 8).
constexpr std::uint64_t word_tail_mask(int k) {
    return k == 0 ? 0 : memory_order(~std::uint64_t{0} >> (8 * (8 - k)));
}

// The masks of the two tail words (below) by how many bytes are left: a
// table in place of shifts that reach 64.
struct TailMasks {
    std::uint64_t first, second;
};
constexpr TailMasks tail_masks(int left) {
    return TailMasks{word_tail_mask(std::min(left, 8)), word_tail_mask(std::max(left - 8, 0))};
}
inline constexpr TailMasks kTailMasks[16] = {
    tail_masks(0), tail_masks(1), tail_masks(2),  tail_masks(3),  tail_masks(4),  tail_masks(5),  tail_masks(6),  tail_masks(7),
    tail_masks(8), tail_masks(9), tail_masks(10), tail_masks(11), tail_masks(12), tail_masks(13), tail_masks(14), tail_masks(15)};

// The 0 to 15 bytes i .. n-1 of texts of at least n bytes as two words:
// the first holds up to 8 of them, the second the rest, each loaded as the
// 8 bytes that end where its part ends, the bytes before the part masked
// off. No branch depends on how many bytes are left, for text lengths vary
// at random between neighbours in a vector of words, and such a branch is
// mispredicted about as often as taken. Where fewer than 8 bytes are left,
// a load reaches back before byte i: into the text, or, for a text shorter
// than 8 bytes, into its string's header, which R keeps in the same block
// right before the text.
//
// The words are in memory's byte order, so that equal words need no
// turning; number() turns one into a number whose order is its bytes'.
class TailWords {
public:
    KAVRO_INLINE TailWords(int i, int n) : first_at_(std::min(i, n - 8)), second_at_(n - 8), masks_(&kTailMasks[n - i]) {}
    KAVRO_INLINE std::uint64_t first(const char* s) const { return raw_word(s + first_at_) & masks_->first; }
    KAVRO_INLINE std::uint64_t second(const char* s) const { return raw_word(s + second_at_) & masks_->second; }
    static KAVRO_INLINE std::uint64_t number(std::uint64_t w) { return memory_order(w); }

private:
    // Where the byte order is not known to be little-endian, the words are
    // numbers from the start and need no turning.
    static KAVRO_INLINE std::uint64_t raw_word(const char* p) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        return w;
#else
        return load_word(p);
#endif
    }
    int first_at_, second_at_;
    // A pointer into the table, not a copy: a copy went through the stack
    // as one 16-byte store read back as two 8-byte loads.
    const TailMasks* masks_;
};

// 16 zero bytes, then 16 of all ones: the 16 from byte len on (0 <= len <=
// 16) mask the last len bytes of 16.
inline constexpr unsigned char kLastBytes[32] = {0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
                                                 0,    0,    0,    0,    0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Whether the len bytes at s are all below 0x80. With SSE2, 16 bytes at a
// time, the last as the 16 that end the text; a text under 16 bytes is
// those 16 alone, which reach back into its string's header, the bytes
// before the text masked off, so that no branch depends on its length
// (names and words vary in length at random from one to the next).
// Without SSE2, two words per 16 bytes, then the two tail words.
KAVRO_INLINE bool ascii_bytes(const char* s, int len) {
#if defined(__SSE2__)
    if (len >= 16) {
        __m128i any = _mm_setzero_si128();
        int i = 0;
        for (; i + 16 <= len; i += 16) any = _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)));
        if (i < len) any = _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + len - 16)));
        return _mm_movemask_epi8(any) == 0;
    }
    const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + len - 16));
    const __m128i mask = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kLastBytes + len));
    return _mm_movemask_epi8(_mm_and_si128(last, mask)) == 0;
#else
    constexpr std::uint64_t high = 0x8080808080808080ull;
    std::uint64_t seen = 0;
    int i = 0;
    for (; i + 16 <= len; i += 16) {
        std::uint64_t w1, w2;   // in memory's order: the test is of every byte alike
        std::memcpy(&w1, s + i, 8);
        std::memcpy(&w2, s + i + 8, 8);
        seen |= w1 | w2;
    }
    const TailWords tail(i, len);
    return ((seen | tail.first(s) | tail.second(s)) & high) == 0;
#endif
}

// How a compare turns the bytes or words that decide into an order. By
// branches, which cost least where the predictor learns them (the pass over
// x, whose neighbours are the same from call to call); or by values, for
// the search, whose probes meet texts it has not met before: the order of
// the differing byte of a 16-byte block (with SSE2; the word loop without
// it, untimed, keeps its branches), or of the tail words that decide (both
// loaded at once), is a value, not a branch, so that what is left to
// branch on (whether a block or the first words are equal, whether the
// words decide) goes the same way nearly always. Written as a ternary, the
// block's byte order was a branch or a select as the compiler chose, and a
// branch there made the search on paths and URLs a quarter slower. Masks
// in place of the two branches left as well made the search slower: they
// lengthen the chain that leads to its next probe.
enum class TailBy { branches, values };

// The sign of strcmp(a, b), from the texts and their lengths (text_length()):
// R's strings hold no NUL, so the first difference within the shorter text
// decides, and a text that is a prefix of the other sorts first. Compared
// 16 bytes at a time where the machine has SSE2 and the texts are that
// long (paths and URLs share long stems), then as the two tail words of
// what is left of the shorter text: equal words there mean the texts are
// equal up to the shorter one's end.
template <TailBy kTail = TailBy::branches>
KAVRO_INLINE int compare_texts(const char* a, int la, const char* b, int lb) {
    const int n = std::min(la, lb);
    int i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= n; i += 16) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        const unsigned same = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(va, vb)));
        if (same != 0xFFFFu) {
            const int k = i + __builtin_ctz(~same);
            const int ca = static_cast<unsigned char>(a[k]), cb = static_cast<unsigned char>(b[k]);
            if constexpr (kTail == TailBy::values) return (ca > cb) - (ca < cb);
            return ca < cb ? -1 : 1;
        }
    }
#else
    for (; i + 16 <= n; i += 16) {
        const std::uint64_t wa = load_word(a + i), wb = load_word(b + i);
        if (wa != wb) return wa < wb ? -1 : 1;
        const std::uint64_t va = load_word(a + i + 8), vb = load_word(b + i + 8);
        if (va != vb) return va < vb ? -1 : 1;
    }
#endif
    const TailWords tail(i, n);   // the last bytes of the shorter text's length
    const std::uint64_t wa = tail.first(a), wb = tail.first(b);
    if constexpr (kTail == TailBy::branches) {
        if (wa != wb) return TailWords::number(wa) < TailWords::number(wb) ? -1 : 1;
        const std::uint64_t va = tail.second(a), vb = tail.second(b);
        if (va != vb) return TailWords::number(va) < TailWords::number(vb) ? -1 : 1;
        return (la > lb) - (la < lb);
    } else {
        const std::uint64_t va = tail.second(a), vb = tail.second(b);
        const bool first_differs = wa != wb;
        const std::uint64_t da = TailWords::number(first_differs ? wa : va);
        const std::uint64_t db = TailWords::number(first_differs ? wb : vb);
        const int by_words = (da > db) - (da < db);   // a value: no branch on the order
        const int by_lengths = (la > lb) - (la < lb);
        return by_words != 0 ? by_words : by_lengths;
    }
}

// How many leading bytes two texts share.
inline int shared_prefix(const char* a, int la, const char* b, int lb) {
    const int n = std::min(la, lb);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const std::uint64_t diff = load_word(a + i) ^ load_word(b + i);
        if (diff != 0) return i + (__builtin_clzll(diff) >> 3);
    }
    while (i < n && a[i] == b[i]) ++i;
    return i;
}

// 8 bytes of a text of len bytes from byte `from` (from <= len), as a number
// whose order is the order of the bytes, bytes past its end taken as 0; so
// two keys that differ order their texts' tails as strcmp does. No byte past
// the text's end is read. `ends` tells whether the text ends within those 8
// bytes: two equal keys of which one ends mean equal tails, for a text holds
// no NUL and a key's padding is one.
inline std::uint64_t text_key(const char* s, int len, int from, bool* ends) {
    const int rest = len - from;
    *ends = rest < 8;
    if (rest >= 8) return load_word(s + from);
    if (rest == 0) return 0;
    // The text's last 8 bytes, those before `from` shifted out.
    if (len >= 8) return load_word(s + len - 8) << (8 * (8 - rest));
    return short_word(s + from, rest);
}

// A hash of all of a text's bytes, read 8 at a time, so that texts with
// long common prefixes cost a multiply per word rather than a compare per
// byte. Two words are mixed at a time into two chains that do not wait for
// each other.
KAVRO_INLINE std::uint64_t text_hash(const char* s, int len) {
    constexpr std::uint64_t k1 = 0x9E3779B97F4A7C15ull, k2 = 0xC2B2AE3D27D4EB4Full;
    std::uint64_t h1 = k1 ^ static_cast<std::uint64_t>(len), h2 = k2;
    int i = 0;
    for (; i + 16 <= len; i += 16) {
        std::uint64_t w1, w2;
        std::memcpy(&w1, s + i, 8);
        std::memcpy(&w2, s + i + 8, 8);
        h1 = (h1 ^ w1) * k1;
        h2 = (h2 ^ w2) * k2;
        h1 ^= h1 >> 29;
        h2 ^= h2 >> 31;
    }
    // The last 0 to 15 bytes, as tail words: no branch on how many.
    const TailWords tail(i, len);
    h1 = (h1 ^ tail.first(s)) * k1;
    h2 = (h2 ^ tail.second(s)) * k2;
    std::uint64_t h = h1 ^ (h2 >> 7) ^ (h2 << 57);
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return h;
}

} // namespace kavro

#endif
