// operations.cpp: the lookups of queries in a reference vector sorted in
// byte order, each a call that owns a lookup index over x for its duration
// (lookup_index.h): the two set operations, and the membership and
// positions of each query; and the check of x's order. The gathering is in
// gather.cpp.
//
// Results are built from the inputs' own string handles (CHARSXPs), never
// from copies of their texts, so encoding marks and NA pass through.

#include <Rcpp.h>
#include "kavro.h"
#include "lookup_index.h"
#include "set_operations.h"
#include "vector_lengths.h"

namespace {

// Runs run(lookup) with the lookup of y in an index over x that the call
// owns, made under the call's plan outside every door; run builds the
// result, and calls lookup(poll, found) inside its door.
template <typename Run>
auto with_call_index(SEXP x, int nx, SEXP y, int ny, Run run) {
    kavro::LookupIndex index(x, nx, kavro::IndexPlan::for_call(nx, ny));
    kavro::TopLevelSpace space(nx, ny);
    return run([&](kavro::InterruptPoll& poll, const kavro::Answers& answers) {
        if (index.build(poll)) index.lookup_each(y, ny, space, poll, answers);
    });
}

} // namespace

Rcpp::CharacterVector cf_intersect6(const Rcpp::CharacterVector& x,
                                    const Rcpp::CharacterVector& y) {
    return Rcpp::CharacterVector(kavro::intersect_sorted(x, y));
}

Rcpp::CharacterVector cf_setdiff1(const Rcpp::CharacterVector& x,
                                  const Rcpp::CharacterVector& y) {
    return Rcpp::CharacterVector(kavro::setdiff_sorted(x, y));
}

namespace kavro {

SEXP intersect_sorted(SEXP x, SEXP y) {
    const int ny = int_length(y, "y");
    const int nx = int_length(x, "x");
    return with_call_index(x, nx, y, ny, [&](auto lookup) { return intersection(y, ny, nx == 0, lookup); });
}

SEXP setdiff_sorted(SEXP x, SEXP y) {
    const int ny = int_length(y, "y");
    const int nx = int_length(x, "x");
    return with_call_index(x, nx, y, ny, [&](auto lookup) { return difference(x, nx, ny, lookup); });
}

SEXP in_sorted(SEXP x, SEXP y) {
    const int ny = int_length(y, "y");
    const int nx = int_length(x, "x");
    return with_call_index(x, nx, y, ny, [&](auto lookup) { return membership(ny, nx == 0, lookup); });
}

SEXP match_sorted(SEXP x, SEXP y, int nomatch) {
    const int ny = int_length(y, "y");
    const int nx = int_length(x, "x");
    return with_call_index(x, nx, y, ny, [&](auto lookup) { return positions(ny, nx == 0, nomatch, lookup); });
}

int first_unsorted(SEXP x) {
    const int nx = int_length(x, "x");
    if (nx == 0) return -1;
    InterruptPoll poll(kPollLookups);
    const PassOutcome outcome = safely([&] { return check_vector_order(x, nx, poll); });
    poll.rethrow();
    return outcome.unsorted_at;
}

} // namespace kavro
