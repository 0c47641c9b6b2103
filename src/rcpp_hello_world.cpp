// rcpp_hello_world.cpp: the package's fixed example, a two-member list.

#include <Rcpp.h>
#include "kavro.h"

Rcpp::List rcpp_hello_world() {
    Rcpp::CharacterVector x = Rcpp::CharacterVector::create("foo", "bar");
    Rcpp::NumericVector y = Rcpp::NumericVector::create(0.0, 1.0);
    // Unnamed on purpose: the members are reached by position.
    return Rcpp::List::create(x, y);
}
