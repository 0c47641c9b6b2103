// sort_entry.cpp: the .Call entry points of the sort in byte order
// (byte_sort.h), in the pattern of entry_points.cpp. The sort draws no
// random numbers, so no entry point here opens a random-number scope.

#include <Rcpp.h>
#include "byte_sort.h"
#include "conversions.h"
#include "entry_frame.h"

// cf_sort
RcppExport SEXP kavro_cf_sort(SEXP xSEXP) {
KAVRO_BEGIN_RCPP
    Rcpp::RObject rcpp_result_gen;
    const Rcpp::CharacterVector x = kavro::character_argument(xSEXP);
    rcpp_result_gen = kavro::byte_sorted(x);
    return rcpp_result_gen;
KAVRO_END_RCPP
}

// The path that cf_sort(x) takes, by name (internal: for the tests).
RcppExport SEXP kavro_sort_path(SEXP xSEXP) {
KAVRO_BEGIN_RCPP
    Rcpp::RObject rcpp_result_gen;
    const Rcpp::CharacterVector x = kavro::character_argument(xSEXP);
    kavro::SortPath taken = kavro::SortPath::in_order;
    kavro::byte_sorted(x, &taken);
    rcpp_result_gen = Rcpp::wrap(kavro::sort_path_name(taken));
    return rcpp_result_gen;
KAVRO_END_RCPP
}

// The 0-based position of the first element of x that breaks byte order,
// or -1 (internal: for the tests).
RcppExport SEXP kavro_first_out_of_order(SEXP xSEXP) {
KAVRO_BEGIN_RCPP
    Rcpp::RObject rcpp_result_gen;
    const Rcpp::CharacterVector x = kavro::character_argument(xSEXP);
    const R_xlen_t n = kavro::int_length(x, "x");
    kavro::InterruptPoll poll(kavro::kPollSortWork);
    R_xlen_t at;
    if (ALTREP(x)) {
        at = kavro::safely([&] { return kavro::first_out_of_order(kavro::MethodElements{x}, n, poll); });
    } else {
        const kavro::DataElements elements{STRING_PTR_RO(x), kavro::string_text_offset()};
        at = kavro::first_out_of_order(elements, n, poll);
    }
    poll.rethrow();
    rcpp_result_gen = Rcpp::wrap(static_cast<double>(at));
    return rcpp_result_gen;
KAVRO_END_RCPP
}

// The sizes at which the sort changes its method, by name (internal: for
// the tests, which put cases on both sides of each). Built with R's own
// calls: Rcpp's list builder would add much to the library for four numbers.
RcppExport SEXP kavro_sort_limits() {
KAVRO_BEGIN_RCPP
    return kavro::safely([] {
        const char* names[] = {"insertion_max", "compare_chunk", "ranks_min_length",
                               "ranks_min_repeats", ""};
        const double values[] = {static_cast<double>(kavro::kSortInsertionMax),
                                 static_cast<double>(kavro::kCompareChunk),
                                 static_cast<double>(kavro::kRanksMinLength), kavro::kRanksMinRepeats};
        SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
        for (int i = 0; i < 4; ++i) SET_VECTOR_ELT(out, i, Rf_ScalarReal(values[i]));
        UNPROTECT(1);
        return out;
    });
KAVRO_END_RCPP
}
