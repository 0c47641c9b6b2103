// memprobe.cpp: the search's access pattern against the memory system's
// limit, for bench/probe.R. Over a sorted character vector x and queries y
// it times, in nanoseconds per lookup (the best of the repeats):
// - the plain loop, one query after another;
// - the library's own search (src/interleaved_search.h), without keyed top
//   levels, so that it probes every position the plain loop probes;
// - the limit: the same lines read with no chain between them (each probe's
//   slot, its string's header and the line of the last byte its compare
//   reads), asked for ahead in one stream;
// - the limit under R's API: the same reads, each probe's string read
//   through R_CHAR and LENGTH as any search over R's strings must;
// - the limit with the comparisons: those reads, and each probe's text
//   compared with its query's as strcmp orders them, still with no chain
//   between the probes.
// The library's answers are checked against the plain loop's.
// [[Rcpp::plugins(cpp17)]]
#include <Rcpp.h>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>
#include "../src/interleaved_search.h"

namespace {

double now_ns() {
  return std::chrono::duration<double, std::nano>(
      std::chrono::steady_clock::now().time_since_epoch()).count();
}

template <typename Run>
double best_of(int repeats, R_xlen_t ny, Run run) {
  double best = 1e300;
  for (int r = 0; r < repeats; ++r) {
    const double t0 = now_ns();
    run();
    best = std::min(best, now_ns() - t0);
  }
  return best / static_cast<double>(ny);
}

// The plain search of one text; calls touch(slot, text, length) with each
// probe's slot and string.
template <typename Touch>
int plain_lookup(const SEXP* x, int nx, const char* text, int len, Touch touch) {
  int lo = 0, hi = nx - 1;
  while (lo <= hi) {
    const int mid = lo + (hi - lo) / 2;
    SEXP probe = x[mid];
    const char* p = R_CHAR(probe);
    const int plen = LENGTH(probe);
    const int cmp = kavro::compare_texts(text, len, p, plen);
    touch(&x[mid], p, plen);
    if (cmp == 0) return mid;
    kavro::narrow(cmp, mid, lo, hi);
  }
  return -1;
}

}  // namespace

// [[Rcpp::export]]
Rcpp::NumericVector probe_search(Rcpp::CharacterVector x, Rcpp::CharacterVector y, int repeats) {
  const int nx = static_cast<int>(x.size());
  const R_xlen_t ny = y.size();
  if (nx == 0 || ny == 0) Rcpp::stop("x and y must not be empty");
  const SEXP* xs = STRING_PTR_RO(x);
  const SEXP* ys = STRING_PTR_RO(y);
  std::vector<int> want(ny), got(ny);
  auto nothing = [](const SEXP*, const char*, int) {};
  const double plain = best_of(repeats, ny, [&] {
    for (R_xlen_t i = 0; i < ny; ++i) {
      want[i] = plain_lookup(xs, nx, R_CHAR(ys[i]), LENGTH(ys[i]), nothing);
    }
  });

  kavro::TopLevels none{nullptr, nullptr, nullptr, nullptr, nullptr, 0, 1};
  double library = 0;
  kavro::with_elements(x, [&](const auto& xelements) {
    kavro::with_elements(y, [&](const auto& yelements) {
      SEXP query[kavro::kSearchBlock];
      library = best_of(repeats, ny, [&] {
        for (R_xlen_t first = 0; first < ny; first += kavro::kSearchBlock) {
          const int n = static_cast<int>(std::min<R_xlen_t>(kavro::kSearchBlock, ny - first));
          kavro::search_block(xelements, nx, yelements, first, n, ny, none, query, got.data() + first);
        }
      });
    });
  });
  if (got != want) Rcpp::stop("the library's search and the plain loop disagree");

  std::vector<const char*> lines;
  struct Probe {
    const SEXP* slot;
    std::ptrdiff_t last;   // the last byte read, from the text's start
    const char* query;     // the text of the query it is a probe of
    int query_len;
  };
  std::vector<Probe> probes;
  for (R_xlen_t i = 0; i < ny; ++i) {
    const char* text = R_CHAR(ys[i]);
    const int len = LENGTH(ys[i]);
    plain_lookup(xs, nx, text, len, [&](const SEXP* slot, const char* p, int plen) {
      // The last byte the compare reads, on a line of its own or not.
      const std::ptrdiff_t last = std::min(kavro::shared_prefix(text, len, p, plen), std::max(plen - 1, 0));
      probes.push_back(Probe{slot, last, text, len});
      const char* node = reinterpret_cast<const char*>(*slot);
      lines.push_back(reinterpret_cast<const char*>(slot));
      lines.push_back(node);
      const auto line = [](const void* q) { return reinterpret_cast<std::uintptr_t>(q) >> 6; };
      if (line(p + last) != line(node)) lines.push_back(p + last);
    });
  }
  volatile char sink = 0;
  const double limit = best_of(repeats, ny, [&] {
    char acc = 0;
    const std::size_t n = lines.size();
    for (std::size_t i = 0; i < n; ++i) {
      if (i + 32 < n) __builtin_prefetch(lines[i + 32]);
      acc ^= *lines[i];
    }
    sink = acc;
  });
  // Each probe's string read through R's API, its slot read 32 probes
  // ahead and its string asked for 16 ahead, so that no read waits for another.
  const auto each_probe = [&](auto read) {
    const std::size_t n = probes.size();
    for (std::size_t i = 0; i < n; ++i) {
      if (i + 32 < n) __builtin_prefetch(probes[i + 32].slot);
      if (i + 16 < n) kavro::prefetch_node(*probes[i + 16].slot);
      read(probes[i], *probes[i].slot);
    }
  };
  const double api = best_of(repeats, ny, [&] {
    char acc = 0;
    each_probe([&](const Probe& p, SEXP s) { acc ^= static_cast<char>(R_CHAR(s)[p.last] ^ LENGTH(s)); });
    sink = acc;
  });
  const double compared = best_of(repeats, ny, [&] {
    int acc = 0;
    each_probe([&](const Probe& p, SEXP s) {
      acc += kavro::compare_texts(p.query, p.query_len, R_CHAR(s), LENGTH(s));
    });
    sink = static_cast<char>(acc);
  });
  (void)sink;
  return Rcpp::NumericVector::create(
      Rcpp::_["plain"] = plain, Rcpp::_["library"] = library, Rcpp::_["limit"] = limit,
      Rcpp::_["api_limit"] = api, Rcpp::_["compare_limit"] = compared,
      Rcpp::_["lines"] = static_cast<double>(lines.size()) / static_cast<double>(ny));
}
