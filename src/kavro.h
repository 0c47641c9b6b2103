// kavro.h: the operations behind the entry points, as the entry points and
// the operations' own sources see them.

#ifndef KAVRO_H
#define KAVRO_H

#include <Rcpp.h>

// Elements of y whose text occurs in x (sorted in byte order), in y's order.
Rcpp::CharacterVector cf_intersect6(const Rcpp::CharacterVector& x,
                                    const Rcpp::CharacterVector& y);

// x (sorted in byte order) without the element that the lookup of each
// distinct text of y lands on, in x's order.
Rcpp::CharacterVector cf_setdiff1(const Rcpp::CharacterVector& x,
                                  const Rcpp::CharacterVector& y);

// The strings of the members of first that the key set second[[which[0]]]
// names, member after member, in key order.
Rcpp::CharacterVector cf_special1(const Rcpp::List& first, const Rcpp::List& second,
                                  Rcpp::IntegerVector which);

// The fixed example list.
Rcpp::List rcpp_hello_world();

namespace kavro {

// The lookups behind the entry points, on x (sorted in byte order) and y
// as the entry frame converted them (operations.cpp): the set operations,
// whether the search finds each element of y, and the 1-based position it
// lands on, or nomatch. Each result is a new vector, unprotected: the
// caller holds it before its next allocation.
SEXP intersect_sorted(SEXP x, SEXP y);
SEXP setdiff_sorted(SEXP x, SEXP y);
SEXP in_sorted(SEXP x, SEXP y);
SEXP match_sorted(SEXP x, SEXP y, int nomatch);

// The gathering behind cf_special1(), on its arguments as the entry frame
// converted them (gather.cpp); the result is unprotected.
SEXP gather(SEXP first, SEXP second, SEXP which);

// Where x first breaks byte order (x[at - 1] sorts after x[at]; 0-based),
// -1 where it does not, by the pass the lookups' builds run.
int first_unsorted(SEXP x);

// A prepared reference (reference.cpp): made from x, the lookups in it
// (results unprotected, as above), its order, its vector, and what print()
// shows of it.
SEXP make_reference(SEXP x);
SEXP reference_intersect(SEXP ref, SEXP y);
SEXP reference_setdiff(SEXP ref, SEXP y);
SEXP reference_in(SEXP ref, SEXP y);
SEXP reference_match(SEXP ref, SEXP y, int nomatch);
bool reference_is_sorted(SEXP ref);
SEXP reference_vector(SEXP ref);
SEXP describe_reference(SEXP ref);

// What the lookups choose, for the tests and the benchmark
// (lookup_index.cpp): the plan's thresholds by name, the fewest queries a
// call over nx texts takes a table for, the slots of a table over nx texts,
// and the path that cf_intersect6(x, y) takes.
SEXP lookup_limits();
SEXP table_from(SEXP nx);
SEXP table_slots(SEXP nx);
SEXP lookup_path(SEXP x, SEXP y);

} // namespace kavro

#endif
