// operations.cpp: the set operations on a reference vector sorted in byte
// order, both built on the one lookup of sorted_lookup.h. The gathering is
// in gather.cpp.
//
// Results are built from the inputs' own string handles (CHARSXPs), never
// from copies of their texts, so encoding marks and NA pass through.

#include <Rcpp.h>
#include "kavro.h"
#include "set_operations.h"
#include "sorted_lookup.h"

Rcpp::CharacterVector cf_intersect6(const Rcpp::CharacterVector& x,
                                    const Rcpp::CharacterVector& y) {
    const int ny = kavro::int_length(y, "y");
    const int nx = kavro::int_length(x, "x");
    // Made outside the door, so that a jump cannot skip its release.
    const kavro::LookupSpace space(nx, ny);
    return kavro::intersection(y, ny, nx == 0, [&](kavro::InterruptPoll& poll, auto found) {
        kavro::lookup_each(x, nx, y, ny, space, poll, found);
    });
}

Rcpp::CharacterVector cf_setdiff1(const Rcpp::CharacterVector& x,
                                  const Rcpp::CharacterVector& y) {
    const int ny = kavro::int_length(y, "y");
    const int nx = kavro::int_length(x, "x");
    const kavro::LookupSpace space(nx, ny);
    return kavro::difference(x, nx, [&](kavro::InterruptPoll& poll, auto found) {
        kavro::lookup_each(x, nx, y, ny, space, poll, found);
    });
}
