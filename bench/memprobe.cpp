// memprobe.cpp: a standalone probe of the memory system under the access
// pattern of the deep probes of kavro's lockstep lookup, without R.
//
// It lays out nx random texts of 8-15 bytes the way R's heap places string
// nodes: 64-byte cells whose node starts at 8, 24, 40 or 56 bytes into a
// cache line (about 40/11/34/15 %), scattered over an arena eight times the
// texts' size, the text 48 bytes after the node's start, and an array of nx
// node pointers in byte order (8 MB for a million). Then it runs ny lookups
// (half of them present, in random order) in several variants that isolate
// one candidate each, checks every variant's answers against the plain
// search, and prints nanoseconds per lookup (the best of the repeats).
//
//   memprobe [nx] [ny] [repeats] [hugepages 0/1]
//
// The node's first byte stands for the header that R_CHAR's type check reads,
// so every variant touches the header line and the text, as the package does.

#include <sys/mman.h>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kTextOffset = 48;

struct Arena {
    char* base = nullptr;
    size_t size = 0;
    Arena(size_t n, bool huge) : size(n) {
        base = static_cast<char*>(mmap(nullptr, n, PROT_READ | PROT_WRITE,
                                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        if (base == MAP_FAILED) { perror("mmap"); std::exit(1); }
        madvise(base, n, huge ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
        std::memset(base, 0, n);
    }
    ~Arena() { munmap(base, size); }
};

// Places each text in its own 64-byte cell of the arena, cells in random
// order, the node at one of R's four offsets; returns the node addresses.
std::vector<const char*> place(const std::vector<std::string>& texts, Arena& arena, std::mt19937_64& rng) {
    const size_t pairs = arena.size / 128;   // a node spans two cells so that
    std::vector<size_t> order(pairs);        // its text fits wherever it starts
    for (size_t i = 0; i < pairs; ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), rng);
    std::discrete_distribution<int> offset_of({40, 11, 34, 15});
    const int offsets[] = {8, 24, 40, 56};
    std::vector<const char*> nodes(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        char* node = arena.base + order[i] * 128 + offsets[offset_of(rng)];
        node[0] = 9;   // the "type" the header check reads
        std::memcpy(node + kTextOffset, texts[i].c_str(), texts[i].size() + 1);
        nodes[i] = node;
    }
    return nodes;
}

inline const char* text_of(const char* node) {
    // What R_CHAR does: check the header, hand out the text.
    if (*reinterpret_cast<const volatile char*>(node) != 9) std::abort();
    return node + kTextOffset;
}

inline int compare_text(const char* a, const char* b) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* q = reinterpret_cast<const unsigned char*>(b);
    while (*p != 0 && *p == *q) { ++p; ++q; }
    return static_cast<int>(*p) - static_cast<int>(*q);
}

inline void prefetch(const void* p) { __builtin_prefetch(p); }

struct Options {
    int lanes;
    bool child_slots;     // prefetch the slots of both probes that can follow
    bool text_line;       // prefetch the line after the header as well
    bool branch_free;     // bounds by masks instead of a conditional jump
    bool two_stage;       // slot prefetched after the compare, read a sweep later
};

int plain_lookup(const char* const* x, int nx, const char* t) {
    int lo = 0, hi = nx - 1;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        const int cmp = compare_text(t, text_of(x[mid]));
        if (cmp == 0) return mid;
        if (cmp > 0) lo = mid + 1; else hi = mid - 1;
    }
    return -1;
}

__attribute__((always_inline)) inline void prefetch_children(const char* const* x, int lo, int m, int hi) {
    // Straight-line code: the compiler keeps both (it drops them from a lambda).
    prefetch(x + (lo + (m - 1 - lo) / 2));
    prefetch(x + std::min(m + 1 + (hi - m - 1) / 2, hi));
}

template <int L>
void lockstep(const char* const* x, int nx, const char* const* q, int n, int* pos, const Options& o) {
    int lo[L], hi[L], mid[L], live[L];
    const char* probe[L];
    const char* text[L];
    for (int g = 0; g < n; ++g) {
        pos[g] = -1; lo[g] = 0; hi[g] = nx - 1; mid[g] = (nx - 1) / 2;
        probe[g] = x[mid[g]]; text[g] = text_of(q[g]); live[g] = g;
    }
    int n_live = n;
    bool fetch_sweep = false;   // two-stage: this sweep reads slots only
    while (n_live > 0) {
        int kept = 0;
        for (int j = 0; j < n_live; ++j) {
            const int g = live[j];
            if (o.two_stage && fetch_sweep) {
                probe[g] = x[mid[g]];
                prefetch(probe[g]);
                if (o.text_line) prefetch(probe[g] + 64);
                live[kept++] = g;
                continue;
            }
            const int cmp = compare_text(text[g], text_of(probe[g]));
            if (cmp == 0) { pos[g] = mid[g]; continue; }
            if (o.branch_free) {
                const int m = -(cmp > 0);
                lo[g] = ((mid[g] + 1) & m) | (lo[g] & ~m);
                hi[g] = ((mid[g] - 1) & ~m) | (hi[g] & m);
            } else {
                if (cmp > 0) lo[g] = mid[g] + 1; else hi[g] = mid[g] - 1;
            }
            if (lo[g] > hi[g]) continue;
            const int m = lo[g] + (hi[g] - lo[g]) / 2;
            mid[g] = m;
            if (o.two_stage) {
                prefetch(x + m);
            } else {
                probe[g] = x[m];
                prefetch(probe[g]);
                if (o.text_line) prefetch(probe[g] + 64);
                if (o.child_slots) prefetch_children(x, lo[g], m, hi[g]);
            }
            live[kept++] = g;
        }
        n_live = kept;
        if (o.two_stage) fetch_sweep = !fetch_sweep;
    }
}

double now_ns() {
    return std::chrono::duration<double, std::nano>(
        std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

int main(int argc, char** argv) {
    const int nx = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int ny = argc > 2 ? std::atoi(argv[2]) : 1000000;
    const int repeats = argc > 3 ? std::atoi(argv[3]) : 3;
    const bool huge = argc > 4 && std::atoi(argv[4]) != 0;
    std::mt19937_64 rng(2026);
    const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    auto random_text = [&](int extra) {
        std::string s(8 + rng() % 8, ' ');
        for (char& c : s) c = alphabet[rng() % 62];
        if (extra) s += '~';
        return s;
    };
    std::vector<std::string> texts(nx);
    for (auto& t : texts) t = random_text(0);
    std::sort(texts.begin(), texts.end());
    texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
    const int n_ref = static_cast<int>(texts.size());
    std::vector<std::string> queries(ny);
    for (int i = 0; i < ny; ++i) queries[i] = i % 2 ? texts[rng() % n_ref] : random_text(1);
    std::shuffle(queries.begin(), queries.end(), rng);

    Arena xa(static_cast<size_t>(n_ref) * 64 * 8, huge), ya(static_cast<size_t>(ny) * 64 * 8, huge);
    const std::vector<const char*> x = place(texts, xa, rng);   // in byte order
    const std::vector<const char*> y = place(queries, ya, rng);

    std::vector<int> expected(ny), got(ny);
    for (int i = 0; i < ny; ++i) expected[i] = plain_lookup(x.data(), n_ref, text_of(y[i]));

    struct Variant { const char* name; Options o; };
    const Variant variants[] = {
        {"16 lanes, demand slot, header prefetch", {16, false, false, false, false}},
        {"16 lanes, + both child slots prefetched", {16, true, false, false, false}},
        {"16 lanes, + text line prefetched", {16, true, true, false, false}},
        {"16 lanes, + branch-free bounds", {16, true, true, true, false}},
        {"32 lanes, all of the above", {32, true, true, true, false}},
        {"64 lanes, all of the above", {64, true, true, true, false}},
        {"32 lanes, two-stage: slot prefetched after compare", {32, false, true, true, true}},
        {"64 lanes, two-stage", {64, false, true, true, true}},
    };
    std::printf("nx = %d, ny = %d, %s pages; ns per lookup, best of %d\n", n_ref, ny,
                huge ? "2 MB" : "4 KB", repeats);

    auto best_of = [&](auto run) {
        double best = 1e300;
        for (int r = 0; r < repeats; ++r) {
            const double t0 = now_ns();
            run();
            best = std::min(best, now_ns() - t0);
        }
        return best / ny;
    };
    std::printf("  %-52s %8.1f\n", "plain loop", best_of([&] {
        for (int i = 0; i < ny; ++i) got[i] = plain_lookup(x.data(), n_ref, text_of(y[i]));
    }));
    for (const Variant& v : variants) {
        const double ns = best_of([&] {
            for (int first = 0; first < ny; first += v.o.lanes) {
                const int n = std::min(v.o.lanes, ny - first);
                if (v.o.lanes == 16) lockstep<16>(x.data(), n_ref, y.data() + first, n, got.data() + first, v.o);
                else if (v.o.lanes == 32) lockstep<32>(x.data(), n_ref, y.data() + first, n, got.data() + first, v.o);
                else lockstep<64>(x.data(), n_ref, y.data() + first, n, got.data() + first, v.o);
            }
        });
        if (got != expected) { std::printf("  %s: answers differ from the plain search\n", v.name); return 1; }
        std::printf("  %-52s %8.1f\n", v.name, ns);
    }

    // The lines the plain search touches, read with the compare dependence
    // removed: independent prefetched reads, the memory system's limit here.
    std::vector<const char*> touched;
    for (int i = 0; i < ny; ++i) {
        int lo = 0, hi = n_ref - 1;
        const char* t = text_of(y[i]);
        while (lo <= hi) {
            const int mid = lo + (hi - lo) / 2;
            touched.push_back(reinterpret_cast<const char*>(&x[mid]));
            touched.push_back(x[mid]);
            const int cmp = compare_text(t, text_of(x[mid]));
            if (cmp == 0) break;
            if (cmp > 0) lo = mid + 1; else hi = mid - 1;
        }
    }
    volatile char sink = 0;
    std::printf("  %-52s %8.1f\n", "independent reads of the same lines (limit)", best_of([&] {
        char acc = 0;
        const size_t n = touched.size();
        for (size_t i = 0; i < n; ++i) {
            if (i + 32 < n) prefetch(touched[i + 32]);
            acc ^= *touched[i];
        }
        sink = acc;
    }));
    static volatile size_t volatile_zero = 0;
    const size_t zero = volatile_zero;   // unknown to the compiler, so each
                                         // address depends on the last read
    std::printf("  %-52s %8.1f\n", "the same lines as one dependent chain", best_of([&] {
        size_t i = 0;
        const size_t n = touched.size();
        while (i < n) i += 1 + (static_cast<unsigned char>(*touched[i]) & zero);
        sink = static_cast<char>(i);
    }));
    std::printf("  (lines touched per lookup: %.1f)\n", static_cast<double>(touched.size()) / ny);
    return 0;
}
