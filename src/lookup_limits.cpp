// lookup_limits.cpp: the lookup plan's thresholds as R sees them, so that
// the tests and the benchmark place their cases at the plan's own bounds.

#include <Rcpp.h>
#include "lookup_plan.h"
#include "text_table.h"
#include "zeroed_memory.h"

namespace {

// The fewest elements of x whose text table is mapped from the kernel.
int mapped_text_table_from() {
    int nx = 1;
    while (kavro::table_slots_for(nx) * sizeof(kavro::TextSlot) < kavro::ZeroedMemory::kMappedFrom) ++nx;
    return nx;
}

} // namespace

// Plain R API, no C++ object alive: an allocation error jumps over nothing.
RcppExport SEXP kavro_lookup_limits() {
    const struct {
        const char* name;
        int value;
    } limits[] = {
        {"lockstep", kavro::kLockstep},
        {"search_block", kavro::kSearchBlock},
        {"hash_min_reference", kavro::kHashMinReference},
        {"hash_max_reference", kavro::kHashMaxReference},
        {"hash_query_share", kavro::kHashQueryShare},
        {"burst_from", static_cast<int>(kavro::kBurstFrom)},
        {"rare_share", kavro::kRareShare},
        {"rare_slack", kavro::kRareSlack},
        {"top_min_queries", static_cast<int>(kavro::kTopMinQueries)},
        {"top_first_levels", kavro::kTopFirstLevels},
        {"max_top_levels", kavro::kMaxTopLevels},
        {"mapped_text_table_from", mapped_text_table_from()},
    };
    const R_xlen_t n = static_cast<R_xlen_t>(sizeof(limits) / sizeof(limits[0]));
    SEXP values = PROTECT(Rf_allocVector(INTSXP, n));
    SEXP names = PROTECT(Rf_allocVector(STRSXP, n));
    for (R_xlen_t i = 0; i < n; ++i) {
        INTEGER(values)[i] = limits[i].value;
        SET_STRING_ELT(names, i, Rf_mkChar(limits[i].name));
    }
    Rf_setAttrib(values, R_NamesSymbol, names);
    UNPROTECT(2);
    return values;
}

// The slot count of a hashed-path table over nx elements, as a double.
RcppExport SEXP kavro_table_slots(SEXP nx) {
    const double n = Rf_asReal(nx);
    if (!(n >= 0 && n <= kavro::kHashMaxReference)) Rf_error("'nx' must be 0 to %d", kavro::kHashMaxReference);
    return Rf_ScalarReal(static_cast<double>(kavro::table_slots_for(static_cast<int>(n))));
}
