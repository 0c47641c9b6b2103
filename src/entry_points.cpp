// entry_points.cpp: every function R calls through .Call.
//
// Kept by hand in the pattern that Rcpp's compileAttributes() generates, so
// that the symbols keep their plain names (kavro_<operation>) and the library
// registers no routine table: current Rcpp would add a leading underscore and
// a registration routine. The guard and the argument conversions are
// kavro's own (entry_frame.h, conversions.h) because Rcpp's no longer give R
// the call of the failing function or the eval_error of a failing
// as.character().
//
// The operations' entry points hold their converted arguments (Rcpp's
// Shield) and their result (Held, preserved.h) on R's protection stack
// where the pattern has vector objects, whose holds on Rcpp's precious list
// cost more than the rest of a small call's own work. The operations
// exported under their own names keep their vector types.
//
// The four operations open R's random-number scope, as every function in
// that pattern does. kavro's own additions (the prepared reference, the
// membership and positions of queries, the sort and the order, the
// reports of the lookups' and the sort's choices) draw no random numbers
// and open none, so that they leave .Random.seed alone.

#include <Rcpp.h>
#include "byte_sort.h"
#include "conversions.h"
#include "entry_frame.h"
#include "kavro.h"
#include "preserved.h"
#include "unwind.h"
#include "vector_lengths.h"

// rcpp_hello_world
RcppExport SEXP kavro_rcpp_hello_world() {
KAVRO_BEGIN_RCPP
    Rcpp::RObject rcpp_result_gen;
    Rcpp::RNGScope rcpp_rngScope_gen;
    rcpp_result_gen = Rcpp::wrap(rcpp_hello_world());
    return rcpp_result_gen;
KAVRO_END_RCPP
}

// cf_intersect6
RcppExport SEXP kavro_cf_intersect6(SEXP xSEXP, SEXP ySEXP) {
KAVRO_BEGIN_RCPP
    kavro::Held rcpp_result_gen(R_NilValue);
    Rcpp::RNGScope rcpp_rngScope_gen;
    const Rcpp::Shield<SEXP> x(kavro::as_character(xSEXP));
    const Rcpp::Shield<SEXP> y(kavro::as_character(ySEXP));
    rcpp_result_gen.reset(kavro::intersect_sorted(x, y));
    return rcpp_result_gen;
KAVRO_END_RCPP
}

// cf_setdiff1
RcppExport SEXP kavro_cf_setdiff1(SEXP xSEXP, SEXP ySEXP) {
KAVRO_BEGIN_RCPP
    kavro::Held rcpp_result_gen(R_NilValue);
    Rcpp::RNGScope rcpp_rngScope_gen;
    const Rcpp::Shield<SEXP> x(kavro::as_character(xSEXP));
    const Rcpp::Shield<SEXP> y(kavro::as_character(ySEXP));
    rcpp_result_gen.reset(kavro::setdiff_sorted(x, y));
    return rcpp_result_gen;
KAVRO_END_RCPP
}

// cf_special1
RcppExport SEXP kavro_cf_special1(SEXP firstSEXP, SEXP secondSEXP, SEXP whichSEXP) {
KAVRO_BEGIN_RCPP
    kavro::Held rcpp_result_gen(R_NilValue);
    Rcpp::RNGScope rcpp_rngScope_gen;
    const Rcpp::Shield<SEXP> first(kavro::as_list(firstSEXP));
    const Rcpp::Shield<SEXP> second(kavro::as_list(secondSEXP));
    const Rcpp::Shield<SEXP> which(kavro::as_integer(whichSEXP));
    rcpp_result_gen.reset(kavro::gather(first, second, which));
    return rcpp_result_gen;
KAVRO_END_RCPP
}

// cf_reference
RcppExport SEXP kavro_cf_reference(SEXP xSEXP) {
KAVRO_BEGIN_RCPP
    Rcpp::RObject rcpp_result_gen;
    const Rcpp::CharacterVector x = kavro::character_argument(xSEXP);
    rcpp_result_gen = kavro::make_reference(x);
    return rcpp_result_gen;
KAVRO_END_RCPP
}

// cf_intersect6 on a reference
RcppExport SEXP kavro_reference_intersect(SEXP refSEXP, SEXP ySEXP) {
KAVRO_BEGIN_RCPP
    return kavro::reference_intersect(refSEXP, ySEXP);
KAVRO_END_RCPP
}

// cf_setdiff1 on a reference
RcppExport SEXP kavro_reference_setdiff(SEXP refSEXP, SEXP ySEXP) {
KAVRO_BEGIN_RCPP
    return kavro::reference_setdiff(refSEXP, ySEXP);
KAVRO_END_RCPP
}

// A reference's vector, and what print() shows of it
RcppExport SEXP kavro_reference_vector(SEXP refSEXP) {
KAVRO_BEGIN_RCPP
    return kavro::reference_vector(refSEXP);
KAVRO_END_RCPP
}

RcppExport SEXP kavro_reference_info(SEXP refSEXP) {
KAVRO_BEGIN_RCPP
    return kavro::describe_reference(refSEXP);
KAVRO_END_RCPP
}

// The lookups' choices, for the tests and the benchmark
RcppExport SEXP kavro_lookup_limits() {
KAVRO_BEGIN_RCPP
    return kavro::lookup_limits();
KAVRO_END_RCPP
}

RcppExport SEXP kavro_table_from(SEXP nxSEXP) {
KAVRO_BEGIN_RCPP
    return kavro::table_from(nxSEXP);
KAVRO_END_RCPP
}

RcppExport SEXP kavro_table_slots(SEXP nxSEXP) {
KAVRO_BEGIN_RCPP
    return kavro::table_slots(nxSEXP);
KAVRO_END_RCPP
}

RcppExport SEXP kavro_lookup_path(SEXP xSEXP, SEXP ySEXP) {
KAVRO_BEGIN_RCPP
    return kavro::lookup_path(xSEXP, ySEXP);
KAVRO_END_RCPP
}

// The membership and positions of queries, and the order of a reference
// vector: kavro's own additions, without a random-number scope.
namespace {

// The nomatch of cf_match(): one number or logical, as an integer, as
// match() takes it (a double truncated, and NA where it leaves the range,
// with R's warning).
int nomatch_of(SEXP nomatch) {
    const int type = TYPEOF(nomatch);
    if ((type != INTSXP && type != REALSXP && type != LGLSXP) || kavro::length_of(nomatch) != 1) {
        Rcpp::stop("'nomatch' must be one integer (or NA)");
    }
    return kavro::safely([nomatch] { return Rf_asInteger(nomatch); });
}

} // namespace

RcppExport SEXP kavro_cf_in(SEXP xSEXP, SEXP ySEXP) {
KAVRO_BEGIN_RCPP
    const Rcpp::Shield<SEXP> x(kavro::as_character(xSEXP));
    const Rcpp::Shield<SEXP> y(kavro::as_character(ySEXP));
    return kavro::in_sorted(x, y);
KAVRO_END_RCPP
}

RcppExport SEXP kavro_cf_match(SEXP xSEXP, SEXP ySEXP, SEXP nomatchSEXP) {
KAVRO_BEGIN_RCPP
    const int nomatch = nomatch_of(nomatchSEXP);
    const Rcpp::Shield<SEXP> x(kavro::as_character(xSEXP));
    const Rcpp::Shield<SEXP> y(kavro::as_character(ySEXP));
    return kavro::match_sorted(x, y, nomatch);
KAVRO_END_RCPP
}

RcppExport SEXP kavro_cf_is_sorted(SEXP xSEXP) {
KAVRO_BEGIN_RCPP
    const Rcpp::Shield<SEXP> x(kavro::as_character(xSEXP));
    const bool sorted = kavro::first_unsorted(x) < 0;
    return kavro::safely([sorted] { return Rf_ScalarLogical(sorted); });
KAVRO_END_RCPP
}

RcppExport SEXP kavro_reference_in(SEXP refSEXP, SEXP ySEXP) {
KAVRO_BEGIN_RCPP
    return kavro::reference_in(refSEXP, ySEXP);
KAVRO_END_RCPP
}

RcppExport SEXP kavro_reference_match(SEXP refSEXP, SEXP ySEXP, SEXP nomatchSEXP) {
KAVRO_BEGIN_RCPP
    return kavro::reference_match(refSEXP, ySEXP, nomatch_of(nomatchSEXP));
KAVRO_END_RCPP
}

RcppExport SEXP kavro_reference_is_sorted(SEXP refSEXP) {
KAVRO_BEGIN_RCPP
    const bool sorted = kavro::reference_is_sorted(refSEXP);
    return kavro::safely([sorted] { return Rf_ScalarLogical(sorted); });
KAVRO_END_RCPP
}

// cf_sort
RcppExport SEXP kavro_cf_sort(SEXP xSEXP) {
KAVRO_BEGIN_RCPP
    Rcpp::RObject rcpp_result_gen;
    const Rcpp::CharacterVector x = kavro::character_argument(xSEXP);
    rcpp_result_gen = kavro::byte_sorted(x);
    return rcpp_result_gen;
KAVRO_END_RCPP
}

// The sort's choices and the order pass, for the tests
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

RcppExport SEXP kavro_first_unsorted(SEXP xSEXP) {
KAVRO_BEGIN_RCPP
    const Rcpp::Shield<SEXP> x(kavro::as_character(xSEXP));
    const double at = kavro::first_unsorted(x);
    return kavro::safely([at] { return Rf_ScalarReal(at); });
KAVRO_END_RCPP
}

// Built with R's own calls: Rcpp's list builder would add much to the
// library for four numbers.
RcppExport SEXP kavro_sort_limits() {
KAVRO_BEGIN_RCPP
    return kavro::safely([] {
        const char* names[] = {"insertion_max", "compare_chunk", "ranks_min_length", "ranks_min_repeats", ""};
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
