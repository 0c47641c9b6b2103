// lookup_report.cpp: what the lookups choose, as R sees it, so that the
// tests and the benchmark place their cases at the plan's own bounds and
// can tell which path served a call. The path is found by making the very
// index that the call would make.

#include <Rcpp.h>
#include "conversions.h"
#include "kavro.h"
#include "lookup_index.h"
#include "reference.h"
#include "text_table.h"
#include "unwind.h"
#include "vector_lengths.h"
#include "zeroed_memory.h"

namespace kavro {
namespace {

// The fewest elements of x whose text table is mapped from the kernel.
int mapped_text_table_from() {
    int nx = 1;
    while (table_slots_for(nx) * sizeof(TextSlot) < ZeroedMemory::kMappedFrom) ++nx;
    return nx;
}

// The path's name, and where the index's pass found x out of order
// (1-based) as the attribute "unsorted_at" where one did.
SEXP path_report(const LookupIndex& index) {
    Rcpp::CharacterVector path = Rcpp::CharacterVector::create(path_name(index.path()));
    if (index.unsorted_at() >= 0) path.attr("unsorted_at") = index.unsorted_at() + 1;
    return path;
}

} // namespace

SEXP lookup_limits() {
    const struct {
        const char* name;
        int value;
    } limits[] = {
        {"lockstep", kLockstep},
        {"search_block", kSearchBlock},
        {"hash_min_reference", kHashMinReference},
        {"hash_max_reference", kHashMaxReference},
        {"pass_per_probe", kPassPerProbe},
        {"burst_from", static_cast<int>(kBurstFrom)},
        {"non_ascii_share", kNonAsciiShare},
        {"non_ascii_slack", kNonAsciiSlack},
        {"top_min_queries", static_cast<int>(kTopMinQueries)},
        {"top_first_levels", kTopFirstLevels},
        {"max_top_levels", kMaxTopLevels},
        {"mapped_text_table_from", mapped_text_table_from()},
    };
    const int n = static_cast<int>(sizeof(limits) / sizeof(limits[0]));
    Rcpp::IntegerVector values(n);
    Rcpp::CharacterVector names(n);
    for (int i = 0; i < n; ++i) {
        values[i] = limits[i].value;
        names[i] = limits[i].name;
    }
    values.names() = names;
    return values;
}

SEXP table_from(SEXP nx) {
    const double n = Rf_asReal(nx);
    if (!(n >= kHashMinReference && n <= kHashMaxReference)) {
        Rcpp::stop("'nx' must be %d to %d", kHashMinReference, kHashMaxReference);
    }
    return Rf_ScalarReal(static_cast<double>(kavro::table_from(static_cast<int>(n))));
}

SEXP table_slots(SEXP nx) {
    const double n = Rf_asReal(nx);
    if (!(n >= 0 && n <= kHashMaxReference)) Rcpp::stop("'nx' must be 0 to %d", kHashMaxReference);
    return Rf_ScalarReal(static_cast<double>(table_slots_for(static_cast<int>(n))));
}

SEXP lookup_path(SEXP x, SEXP y) {
    // A reference's path was chosen when it was made, whatever y holds.
    if (Rf_inherits(x, "kavro_reference")) return path_report(reference_index(x));
    const Rcpp::CharacterVector xs = character_argument(x);
    const Rcpp::CharacterVector ys = character_argument(y);
    const int ny = int_length(ys, "y");
    const int nx = int_length(xs, "x");
    LookupIndex index(xs, nx, IndexPlan::for_call(nx, ny));
    InterruptPoll poll(kPollLookups);
    safely([&] { index.build(poll); });
    poll.rethrow();
    return path_report(index);
}

} // namespace kavro
