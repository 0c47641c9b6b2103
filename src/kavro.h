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

// Whether the search finds each element of y in x (sorted in byte order),
// and the 1-based position it lands on, or nomatch (operations.cpp).
Rcpp::LogicalVector in_sorted(const Rcpp::CharacterVector& x, const Rcpp::CharacterVector& y);
Rcpp::IntegerVector match_sorted(const Rcpp::CharacterVector& x, const Rcpp::CharacterVector& y, int nomatch);

// Where x first breaks byte order (x[at - 1] sorts after x[at]; 0-based),
// -1 where it does not, by the pass the lookups' builds run.
int first_unsorted(const Rcpp::CharacterVector& x);

// A prepared reference (reference.cpp): made from x, the lookups in it, its
// order, its vector, and what print() shows of it.
SEXP make_reference(SEXP x);
Rcpp::CharacterVector reference_intersect(SEXP ref, SEXP y);
Rcpp::CharacterVector reference_setdiff(SEXP ref, SEXP y);
Rcpp::LogicalVector reference_in(SEXP ref, SEXP y);
Rcpp::IntegerVector reference_match(SEXP ref, SEXP y, int nomatch);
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
