// reference.cpp: the prepared reference that R users hold between calls
// (cf_reference()): its making, its lifetime as an external pointer, and
// the entry points that look queries up in it.
//
// The R object is an external pointer of class "kavro_reference". Its tag
// is the reference vector and its protected value a list of a marker
// symbol and the cached "NA", so that both live as long as the table that
// holds their handles. The table itself is the system's memory, given back
// by the pointer's finalizer. An object that has been serialized comes back
// with a null address and its table is made again from the tag on first
// use; a forked child reads its parent's.

#include <Rcpp.h>
#include <memory>
#include "conversions.h"
#include "entry_frame.h"
#include "prepared_reference.h"
#include "set_operations.h"
#include "unwind.h"

namespace kavro {
namespace {

using Prepared = PreparedReference;

// The symbol that marks an external pointer as one of this package's.
SEXP marker() { return Rf_install("kavro_reference"); }

void finalize(SEXP ptr) {
    delete static_cast<Prepared*>(R_ExternalPtrAddr(ptr));
    R_ClearExternalPtr(ptr);
}

// x itself when it is a plain vector; otherwise a plain copy of its
// elements, so that every handle the table keeps stays alive and no method
// of an ALTREP class is asked for them call after call. Runs inside a door:
// an ALTREP element method may jump.
SEXP holding_strings(SEXP x, int nx, InterruptPoll& poll) {
    if (!ALTREP(x)) return x;
    SEXP copy = PROTECT(Rf_allocVector(STRSXP, nx));
    in_chunks(nx, poll, [&](R_xlen_t begin, R_xlen_t end) {
        for (R_xlen_t i = begin; i < end; ++i) SET_STRING_ELT(copy, i, STRING_ELT(x, i));
    });
    UNPROTECT(1);
    return copy;
}

// Makes the table over x (which holds its strings), outside of R's memory.
std::unique_ptr<Prepared> prepare(SEXP x, int nx, SEXP cached_na) {
    auto prepared = std::make_unique<Prepared>(x, nx);
    InterruptPoll poll(kPollCopies);
    safely([&] { prepared->make(poll, cached_na); });
    poll.rethrow();
    return prepared;
}

// The reference vector of ptr; stops for anything that is not a reference
// of this package's. An address is only read from a pointer so marked,
// whose protected value R code cannot set.
SEXP reference_vector(SEXP ptr) {
    SEXP prot = TYPEOF(ptr) == EXTPTRSXP ? R_ExternalPtrProtected(ptr) : R_NilValue;
    SEXP x = TYPEOF(ptr) == EXTPTRSXP ? R_ExternalPtrTag(ptr) : R_NilValue;
    if (TYPEOF(prot) != VECSXP || XLENGTH(prot) != 2 || VECTOR_ELT(prot, 0) != marker() ||
        TYPEOF(VECTOR_ELT(prot, 1)) != CHARSXP || TYPEOF(x) != STRSXP || ALTREP(x)) {
        Rcpp::stop("not a reference made by cf_reference()");
    }
    return x;
}

// The reference behind ptr, its table made again if the pointer came back
// from serialization.
Prepared& prepared_of(SEXP ptr) {
    SEXP x = reference_vector(ptr);
    if (auto* kept = static_cast<Prepared*>(R_ExternalPtrAddr(ptr))) return *kept;
    SEXP prot = R_ExternalPtrProtected(ptr);
    const int nx = int_length(x, "x");
    std::unique_ptr<Prepared> made = prepare(x, nx, VECTOR_ELT(prot, 1));
    // The finalizer first: registering it may fail, and the address set
    // after it cannot.
    safely([&] { R_RegisterCFinalizerEx(ptr, finalize, TRUE); });
    R_SetExternalPtrAddr(ptr, made.get());
    return *made.release();
}

SEXP make_reference(SEXP given) {
    const int nx = int_length(given, "x");
    InterruptPoll poll(kPollCopies);
    Rcpp::Shield<SEXP> x(safely([&] { return holding_strings(given, nx, poll); }));
    poll.rethrow();
    // Changing the user's vector now copies it first, so the one the table
    // holds handles of stays as it is.
    MARK_NOT_MUTABLE(x);
    Rcpp::Shield<SEXP> prot(safely([&] {
        SEXP p = PROTECT(Rf_allocVector(VECSXP, 2));
        SET_VECTOR_ELT(p, 0, marker());
        SET_VECTOR_ELT(p, 1, Rf_mkChar("NA"));
        UNPROTECT(1);
        return p;
    }));
    std::unique_ptr<Prepared> made = prepare(x, nx, VECTOR_ELT(prot, 1));
    SEXP ptr = safely([&] {
        SEXP p = PROTECT(R_MakeExternalPtr(made.get(), x, prot));
        R_RegisterCFinalizerEx(p, finalize, TRUE);
        Rf_setAttrib(p, R_ClassSymbol, Rf_mkString("kavro_reference"));
        UNPROTECT(1);
        return p;
    });
    made.release();   // the pointer's finalizer owns it now
    return ptr;
}

// A set operation on a reference: the reference checked (its table made
// again if it came back from serialization), then y converted as the plain
// calls convert it; run(ref, y, ny, lookup) builds the result.
template <typename Run>
Rcpp::CharacterVector on_reference(SEXP ptr, SEXP given_y, Run run) {
    const Prepared& ref = prepared_of(ptr);
    const Rcpp::CharacterVector y = character_argument(given_y);
    const int ny = int_length(y, "y");
    // Room for the search's top levels, for a reference without a table.
    const LookupSpace space(ref.table() == Prepared::Table::none ? ref.size() : 0, ny);
    return run(ref, y, ny, [&](InterruptPoll& poll, auto found) { ref.lookup_each(y, ny, space, poll, found); });
}

// What print() shows of a reference; a table not made yet (the reference
// came back from serialization) is not made for it.
SEXP describe(SEXP ptr) {
    SEXP x = reference_vector(ptr);
    const Prepared* kept = static_cast<Prepared*>(R_ExternalPtrAddr(ptr));
    if (kept == nullptr) {
        return Rcpp::List::create(Rcpp::Named("length") = static_cast<double>(XLENGTH(x)),
                                  Rcpp::Named("order") = "unchecked", Rcpp::Named("table") = "not made yet",
                                  Rcpp::Named("bytes") = 0.0);
    }
    const char* order = kept->order() == Prepared::Order::sorted ? "sorted" :
                        kept->order() == Prepared::Order::unsorted ? "unsorted" : "unchecked";
    const char* table = kept->table() == Prepared::Table::handles ? "handles" :
                        kept->table() == Prepared::Table::texts ? "texts" : "none";
    return Rcpp::List::create(Rcpp::Named("length") = static_cast<double>(kept->size()), Rcpp::Named("order") = order,
                              Rcpp::Named("table") = table,
                              Rcpp::Named("bytes") = static_cast<double>(kept->bytes()));
}

} // namespace
} // namespace kavro

// cf_reference
RcppExport SEXP kavro_cf_reference(SEXP xSEXP) {
KAVRO_BEGIN_RCPP
    Rcpp::RObject rcpp_result_gen;
    Rcpp::RNGScope rcpp_rngScope_gen;
    const Rcpp::CharacterVector x = kavro::character_argument(xSEXP);
    rcpp_result_gen = kavro::make_reference(x);
    return rcpp_result_gen;
KAVRO_END_RCPP
}

// cf_intersect6 on a reference
RcppExport SEXP kavro_reference_intersect(SEXP refSEXP, SEXP ySEXP) {
KAVRO_BEGIN_RCPP
    Rcpp::RObject rcpp_result_gen;
    Rcpp::RNGScope rcpp_rngScope_gen;
    rcpp_result_gen = kavro::on_reference(refSEXP, ySEXP, [](const auto& ref, SEXP y, int ny, auto lookup) {
        return kavro::intersection(y, ny, ref.size() == 0, lookup);
    });
    return rcpp_result_gen;
KAVRO_END_RCPP
}

// cf_setdiff1 on a reference
RcppExport SEXP kavro_reference_setdiff(SEXP refSEXP, SEXP ySEXP) {
KAVRO_BEGIN_RCPP
    Rcpp::RObject rcpp_result_gen;
    Rcpp::RNGScope rcpp_rngScope_gen;
    rcpp_result_gen = kavro::on_reference(refSEXP, ySEXP, [](const auto& ref, SEXP, int, auto lookup) {
        return kavro::difference(ref.x(), ref.size(), lookup);
    });
    return rcpp_result_gen;
KAVRO_END_RCPP
}

// The reference vector, and what print() shows.
RcppExport SEXP kavro_reference_vector(SEXP refSEXP) {
KAVRO_BEGIN_RCPP
    return kavro::reference_vector(refSEXP);
KAVRO_END_RCPP
}

RcppExport SEXP kavro_reference_info(SEXP refSEXP) {
KAVRO_BEGIN_RCPP
    return kavro::describe(refSEXP);
KAVRO_END_RCPP
}
