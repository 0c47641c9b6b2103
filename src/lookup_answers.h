// lookup_answers.h: what a lookup hands its caller, query by query in y's
// order, whichever path serves it.

#ifndef KAVRO_LOOKUP_ANSWERS_H
#define KAVRO_LOOKUP_ANSWERS_H

#include <Rcpp.h>

namespace kavro {

struct Answers {
    int* pos;       // ny positions in x: where the search lands, -1 where absent
    SEXP queries;   // a character vector of ny that receives each query's handle
                    // as it is read, or R_NilValue
};

} // namespace kavro

#endif
