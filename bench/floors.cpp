// floors.cpp: what the reads and writes of a call cost on their own, for
// bench.R to print beside kavro's times. Each floor makes the reads that a
// call of its kind cannot do without, with no chain between them (the next
// addresses depend on nothing that is being read, and are asked for ahead),
// so that nothing faster than it can exist under R's API.
// [[Rcpp::plugins(cpp17)]]
#include <Rcpp.h>
#include <algorithm>
#include <cstring>
#include <memory>
#include "../src/top_levels.h"

namespace {

// Multiplicative hash of an address: a table slot that depends on nothing read.
inline unsigned long spread(const void* p, unsigned long mask) {
  return (reinterpret_cast<unsigned long>(p) * 0x9E3779B97F4A7C15ul >> 20) & mask;
}

// Every string of d (its header and its text's first and last byte) and one
// 16-byte slot of the table for each.
unsigned long strings_and_slots(const SEXP* d, R_xlen_t n, const unsigned long* table,
                                unsigned long mask) {
  constexpr R_xlen_t ahead = 16;
  unsigned long sum = 0;
  for (R_xlen_t i = 0; i < n; ++i) {
    if (i + ahead < n) {
      const char* s = reinterpret_cast<const char*>(d[i + ahead]);
      __builtin_prefetch(s);
      __builtin_prefetch(s + 64);
      __builtin_prefetch(table + 2 * spread(s, mask));
    }
    SEXP s = d[i];
    const char* c = R_CHAR(s);
    const int len = LENGTH(s);
    sum += static_cast<unsigned char>(c[0]) + static_cast<unsigned char>(c[std::max(0, len - 1)]);
    sum += table[2 * spread(s, mask)];
  }
  return sum;
}

// The elements of `from` that `keep` marks, in a new vector filled through
// R's API, each string's header fetched 64 elements ahead.
SEXP filled(SEXP from, const Rcpp::LogicalVector& keep) {
  const R_xlen_t nf = XLENGTH(from);
  if (keep.size() != nf) Rcpp::stop("keep must be as long as the vector it marks");
  const SEXP* fs = STRING_PTR_RO(from);
  const int* marks = keep.begin();
  R_xlen_t n = 0;
  for (R_xlen_t p = 0; p < nf; ++p) n += marks[p] == TRUE;
  SEXP out = PROTECT(Rf_allocVector(STRSXP, n));
  R_xlen_t k = 0;
  for (R_xlen_t p = 0; p < nf; ++p) {
    if (p + 64 < nf) __builtin_prefetch(fs[p + 64]);
    if (marks[p] == TRUE) SET_STRING_ELT(out, k++, fs[p]);
  }
  UNPROTECT(1);
  return out;
}

// One line per element of y of `table` (8-byte slots), picked by a hash of
// its handle and asked for 16 elements ahead.
void table_lines(SEXP y, const Rcpp::RawVector& table) {
  const unsigned long slots = static_cast<unsigned long>(table.size()) / 8;
  const unsigned long* line = reinterpret_cast<const unsigned long*>(&table[0]);
  const SEXP* ys = STRING_PTR_RO(y);
  const R_xlen_t ny = XLENGTH(y);
  unsigned long sum = 0;
  for (R_xlen_t i = 0; i < ny; ++i) {
    if (i + 16 < ny) __builtin_prefetch(line + (spread(ys[i + 16], slots - 1) & ~7ul));
    sum += line[spread(ys[i], slots - 1) & ~7ul];
  }
  static volatile unsigned long kept;
  kept = sum;   // so that the reads are made
}

} // namespace

// The floor of a dense call: one read of every string of x and y, and one
// slot each of a table as large as kavro's text table (16-byte slots), on
// the same pages.
// [[Rcpp::export]]
double floor_dense(SEXP x, SEXP y) {
  const R_xlen_t nx = XLENGTH(x);
  if (nx > kavro::kHashMaxReference) Rcpp::stop("x is longer than the hashed path takes");
  const unsigned long slots = kavro::table_slots_for(static_cast<int>(nx));
  std::unique_ptr<unsigned long[]> table(new unsigned long[2 * slots]());
  const unsigned long sum = strings_and_slots(STRING_PTR_RO(x), nx, table.get(), slots - 1) +
                            strings_and_slots(STRING_PTR_RO(y), XLENGTH(y), table.get(), slots - 1);
  return static_cast<double>(sum);
}

// The floor of a gathering of character members: one pass over the names'
// handles, then the selection, the members' lengths and the result filled
// through R's API, given each key's position (1-based, as match() gives).
// [[Rcpp::export]]
SEXP floor_gather(SEXP first, Rcpp::IntegerVector pos) {
  SEXP names = Rf_getAttrib(first, R_NamesSymbol);
  const SEXP* handles = STRING_PTR_RO(names);
  unsigned long acc = 0;
  for (R_xlen_t i = 0, n = XLENGTH(names); i < n; ++i) acc ^= reinterpret_cast<unsigned long>(handles[i]);
  const R_xlen_t k = pos.size();
  SEXP picked = PROTECT(Rf_allocVector(VECSXP, k));
  for (R_xlen_t i = 0; i < k; ++i) SET_VECTOR_ELT(picked, i, VECTOR_ELT(first, pos[i] - 1));
  static volatile unsigned long kept;
  kept = acc;   // so that the pass is made
  R_xlen_t total = 0;
  for (R_xlen_t i = 0; i < k; ++i) total += Rf_xlength(VECTOR_ELT(picked, i));
  SEXP out = PROTECT(Rf_allocVector(STRSXP, total));
  R_xlen_t at = 0;
  for (R_xlen_t i = 0; i < k; ++i) {
    SEXP member = VECTOR_ELT(picked, i);
    for (R_xlen_t j = 0, n = Rf_xlength(member); j < n; ++j) SET_STRING_ELT(out, at++, STRING_ELT(member, j));
  }
  UNPROTECT(2);
  return out;
}

// How many probes of the plain binary search (mid = lo + (hi - lo) / 2,
// strcmp, stop at the first equal text) lie below the top levels that a call
// with these queries reads once (the library's own count): the deep probes,
// summed over the queries.
// [[Rcpp::export]]
double deep_probes(SEXP x, SEXP y) {
  const int nx = static_cast<int>(XLENGTH(x));
  const R_xlen_t ny = XLENGTH(y);
  const int levels = kavro::top_levels_for(nx, ny);
  const SEXP* xs = STRING_PTR_RO(x);
  const SEXP* ys = STRING_PTR_RO(y);
  double deep = 0;
  for (R_xlen_t q = 0; q < ny; ++q) {
    const char* text = R_CHAR(ys[q]);
    int lo = 0, hi = nx - 1, probes = 0;
    while (lo <= hi) {
      const int mid = lo + (hi - lo) / 2;
      ++probes;
      const int cmp = std::strcmp(text, R_CHAR(xs[mid]));
      if (cmp == 0) break;
      if (cmp > 0) lo = mid + 1; else hi = mid - 1;
    }
    deep += std::max(0, probes - levels);
  }
  return deep;
}

// The floor of a sparse call: n random elements of x and the lines of their
// strings up to byte 81 (first and last byte read), the element read 16 ahead
// and its string asked for, so that no read waits for another; n is the
// call's deep probes. Plus one read of every query's handle.
// [[Rcpp::export]]
double floor_sparse(SEXP x, SEXP y, Rcpp::IntegerVector elements) {
  const SEXP* xs = STRING_PTR_RO(x);
  const R_xlen_t n = elements.size();
  const int* at = elements.begin();
  for (R_xlen_t i = 0; i < n; ++i) {
    if (at[i] < 0 || at[i] >= XLENGTH(x)) Rcpp::stop("element %d is outside x", at[i]);
  }
  unsigned long sum = 0;
  for (R_xlen_t i = 0; i < n; ++i) {
    if (i + 16 < n) __builtin_prefetch(xs[at[i + 16]]);
    SEXP s = xs[at[i]];
    const char* c = R_CHAR(s);
    const int len = LENGTH(s);
    sum += static_cast<unsigned char>(c[0]) + static_cast<unsigned char>(c[std::max(0, std::min(len, 81) - 1)]);
  }
  const SEXP* ys = STRING_PTR_RO(y);
  for (R_xlen_t i = 1, m = XLENGTH(y); i < m; ++i) sum += ys[i] == ys[i - 1];
  return static_cast<double>(sum);
}

// The floor of a sparse difference under R's API: the result allocated and
// filled by SET_STRING_ELT with the strings of x that `keep` marks, in one
// pass over x with each string's header fetched ahead, as kavro's fill is.
// [[Rcpp::export]]
SEXP floor_fill(SEXP x, Rcpp::LogicalVector keep) { return filled(x, keep); }

// The floor of an intersection on a prepared reference: one line per query
// of `table` (as large as the reference's handle table, made once by
// bench.R), picked by a hash of the query's handle and asked for 16
// queries ahead, then the result filled through R's API with the queries
// that `hit` marks, each string's header fetched ahead. Returns the result, which is the intersection's.
// [[Rcpp::export]]
SEXP floor_prepared(SEXP y, Rcpp::RawVector table, Rcpp::LogicalVector hit) {
  table_lines(y, table);
  return filled(y, hit);
}

// The floor of a dense call keyed by handles: every string of x read once
// (the order it must check), one line per query of `table` (as large as
// the call's handle table) picked by a hash of the query's handle, then
// the result filled through R's API with the elements of `from` that
// `keep` marks (y and its hits for an intersection, x and what remains for
// a difference). Returns the result, which is the call's.
// [[Rcpp::export]]
SEXP floor_handles(SEXP x, SEXP y, Rcpp::RawVector table, SEXP from, Rcpp::LogicalVector keep) {
  const SEXP* xs = STRING_PTR_RO(x);
  const R_xlen_t nx = XLENGTH(x);
  unsigned long sum = 0;
  for (R_xlen_t i = 0; i < nx; ++i) {
    if (i + 16 < nx) {
      __builtin_prefetch(xs[i + 16]);
      __builtin_prefetch(reinterpret_cast<const char*>(xs[i + 16]) + 64);
    }
    const char* c = R_CHAR(xs[i]);
    sum += static_cast<unsigned char>(c[0]) + static_cast<unsigned char>(c[std::max(0, LENGTH(xs[i]) - 1)]);
  }
  static volatile unsigned long kept;
  kept = sum;
  table_lines(y, table);
  return filled(from, keep);
}

// The floor of a call served by a table over x, which checks x's order:
// every text of x compared with the one before it (by the library's own
// compare, which reads as far as they differ), a slot of `table` written
// for each, its line asked for ahead, then a table line per query and the
// result's fill, as floor_handles(). Out-of-order neighbours are counted,
// not acted on, so the compares chain into nothing.
// [[Rcpp::export]]
SEXP floor_ordered(SEXP x, SEXP y, Rcpp::RawVector table, SEXP from, Rcpp::LogicalVector keep) {
  const SEXP* xs = STRING_PTR_RO(x);
  const R_xlen_t nx = XLENGTH(x);
  const unsigned long slots = static_cast<unsigned long>(table.size()) / 8;
  unsigned long* slot = reinterpret_cast<unsigned long*>(&table[0]);
  if (nx == 0) Rcpp::stop("x is empty");
  // The compare reads a short text by loads that reach back into its
  // string's header, so it only ever sees texts of R's strings.
  const char* before = R_CHAR(xs[0]);
  int before_len = LENGTH(xs[0]);
  unsigned long disorder = 0;
  for (R_xlen_t i = 0; i < nx; ++i) {
    if (i + 16 < nx) {
      __builtin_prefetch(xs[i + 16]);
      __builtin_prefetch(reinterpret_cast<const char*>(xs[i + 16]) + 64);
      __builtin_prefetch(slot + spread(xs[i + 16], slots - 1), 1);
    }
    const char* c = R_CHAR(xs[i]);
    const int len = LENGTH(xs[i]);
    disorder += kavro::compare_texts(before, before_len, c, len) > 0;
    slot[spread(xs[i], slots - 1)] = static_cast<unsigned long>(i);
    before = c;
    before_len = len;
  }
  static volatile unsigned long kept;
  kept = disorder;
  table_lines(y, table);
  return filled(from, keep);
}

// The frame every Rcpp function has: the random-number scope opened and
// closed around a call that returns its argument. A call's fixed cost is
// timed against it.
// [[Rcpp::export]]
SEXP bare_call(SEXP x) { return x; }
