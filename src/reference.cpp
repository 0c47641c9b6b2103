// reference.cpp: the prepared reference that R users hold between calls
// (cf_reference()): a lookup index made once under the reference's plan
// (lookup_index.h), kept by an external pointer that adds its lifetime and
// nothing else, and the set operations on it.
//
// The R object is an external pointer of class "kavro_reference". Its tag
// is the reference vector: a copy of x's elements that no R object outside
// the package can reach, so that nothing can write into the vector whose
// handles the index holds, or let go of them. Its protected value is a
// list of a marker symbol and a string, which nothing reads. The index
// itself is the system's memory, given back by the pointer's finalizer. An
// object that has been serialized comes back with a null address, and its
// index is made again from the tag on first use, trusting nothing of the
// pointer but the vector; a forked child reads its parent's. An index that
// the memory for its table was refused to is made again on the next call,
// until one has it, but never while a call is using it.

#include <Rcpp.h>
#include <memory>
#include "conversions.h"
#include "kavro.h"
#include "lookup_index.h"
#include "set_operations.h"
#include "unwind.h"
#include "vector_lengths.h"

namespace kavro {
namespace {

// The symbol that marks an external pointer as one of this package's.
SEXP marker() { return Rf_install("kavro_reference"); }

void finalize(SEXP ptr) {
    delete static_cast<LookupIndex*>(R_ExternalPtrAddr(ptr));
    R_ClearExternalPtr(ptr);
}

// A plain copy of x's elements, which nothing outside the package reaches.
SEXP copied(SEXP x, int nx) {
    InterruptPoll poll(kPollCopies);
    SEXP copy = safely([&] { return copy_of_strings(x, nx, poll); });
    poll.rethrow();
    return copy;
}

// The index over x (a plain vector, kept alive by the reference), made
// under the reference's plan.
std::unique_ptr<LookupIndex> index_over(SEXP x, int nx) {
    auto index = std::make_unique<LookupIndex>(x, nx, IndexPlan::for_reference(nx));
    InterruptPoll poll(kPollCopies);
    safely([&] {
        if (index->build(poll)) index->check_order(poll);
    });
    poll.rethrow();
    return index;
}

// The reference vector of ptr; stops for anything that is not a reference
// of this package's. An address is only read from a pointer so marked,
// whose protected value R code cannot set; of what serialization brings
// back, only the vector is used, and only a plain character vector.
SEXP checked_vector(SEXP ptr) {
    SEXP prot = TYPEOF(ptr) == EXTPTRSXP ? R_ExternalPtrProtected(ptr) : R_NilValue;
    SEXP x = TYPEOF(ptr) == EXTPTRSXP ? R_ExternalPtrTag(ptr) : R_NilValue;
    if (TYPEOF(prot) != VECSXP || XLENGTH(prot) != 2 || VECTOR_ELT(prot, 0) != marker() ||
        TYPEOF(x) != STRSXP || ALTREP(x)) {
        Rcpp::stop("not a reference made by cf_reference()");
    }
    return x;
}

// Whether a kept index serves as it is: it was not refused its table's
// memory, or a call is using it, which keeps it as it is until that call
// ends.
bool serves_as_is(const LookupIndex& kept) { return !kept.short_of_memory() || kept.users() > 0; }

} // namespace

const LookupIndex& reference_index(SEXP ptr) {
    SEXP x = checked_vector(ptr);
    auto* kept = static_cast<LookupIndex*>(R_ExternalPtrAddr(ptr));
    if (kept != nullptr && serves_as_is(*kept)) return *kept;
    std::unique_ptr<LookupIndex> made = index_over(x, int_length(x, "x"));
    // Making it polls, and a poll runs R's event handlers, which may have
    // called on this reference: the pointer may hold another index now.
    kept = static_cast<LookupIndex*>(R_ExternalPtrAddr(ptr));
    if (kept != nullptr) {
        if (made->short_of_memory() || serves_as_is(*kept)) return *kept;   // no better
        R_SetExternalPtrAddr(ptr, made.get());
        delete kept;
        return *made.release();
    }
    // The finalizer first: registering it may fail, and the address set
    // after it cannot.
    safely([&] { R_RegisterCFinalizerEx(ptr, finalize, TRUE); });
    R_SetExternalPtrAddr(ptr, made.get());
    return *made.release();
}

// A new vector of the reference's elements: writing into it in place
// leaves the reference as it is.
SEXP reference_vector(SEXP ptr) {
    SEXP x = checked_vector(ptr);
    return copied(x, int_length(x, "x"));
}

SEXP make_reference(SEXP given) {
    const int nx = int_length(given, "x");
    Rcpp::Shield<SEXP> x(copied(given, nx));
    Rcpp::Shield<SEXP> prot(safely([&] {
        SEXP p = PROTECT(Rf_allocVector(VECSXP, 2));
        SET_VECTOR_ELT(p, 0, marker());
        SET_VECTOR_ELT(p, 1, Rf_mkChar("NA"));
        UNPROTECT(1);
        return p;
    }));
    std::unique_ptr<LookupIndex> made = index_over(x, nx);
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

namespace {

// Marks an index as in use for as long as a call holds it, however the
// call ends.
class IndexInUse {
public:
    explicit IndexInUse(const LookupIndex& index) : index_(index) { index_.add_user(); }
    ~IndexInUse() { index_.drop_user(); }
    IndexInUse(const IndexInUse&) = delete;
    IndexInUse& operator=(const IndexInUse&) = delete;

private:
    const LookupIndex& index_;
};

// A set operation on a reference: its index checked (made again if the
// pointer came back from serialization) and marked in use, then y
// converted as the plain calls convert it; run(index, y, ny, lookup)
// builds the result.
template <typename Run>
auto on_reference(SEXP ptr, SEXP given_y, Run run) {
    const LookupIndex& index = reference_index(ptr);
    const IndexInUse in_use(index);
    const Rcpp::Shield<SEXP> y(as_character(given_y));
    const int ny = int_length(y, "y");
    // Room for the search's top levels, for a reference without a table.
    TopLevelSpace space(index.size(), ny);
    return run(index, y, ny, [&](InterruptPoll& poll, const Answers& answers) {
        index.lookup_each(y, ny, space, poll, answers);
    });
}

} // namespace

SEXP reference_intersect(SEXP ptr, SEXP y) {
    return on_reference(ptr, y, [](const LookupIndex& index, SEXP ys, int ny, auto lookup) {
        return intersection(ys, ny, index.size() == 0, lookup);
    });
}

SEXP reference_setdiff(SEXP ptr, SEXP y) {
    return on_reference(ptr, y, [](const LookupIndex& index, SEXP, int ny, auto lookup) {
        return difference(index.x(), index.size(), ny, lookup);
    });
}

SEXP reference_in(SEXP ptr, SEXP y) {
    return on_reference(ptr, y, [](const LookupIndex& index, SEXP, int ny, auto lookup) {
        return membership(ny, index.size() == 0, lookup);
    });
}

SEXP reference_match(SEXP ptr, SEXP y, int nomatch) {
    return on_reference(ptr, y, [nomatch](const LookupIndex& index, SEXP, int ny, auto lookup) {
        return positions(ny, index.size() == 0, nomatch, lookup);
    });
}

bool reference_is_sorted(SEXP ptr) { return reference_index(ptr).order() == XOrder::sorted; }

// What print() shows of a reference; an index not made yet (the reference
// came back from serialization) is not made for it.
SEXP describe_reference(SEXP ptr) {
    SEXP x = checked_vector(ptr);
    const auto* kept = static_cast<const LookupIndex*>(R_ExternalPtrAddr(ptr));
    if (kept == nullptr) {
        return Rcpp::List::create(Rcpp::Named("length") = static_cast<double>(XLENGTH(x)),
                                  Rcpp::Named("order") = "unchecked", Rcpp::Named("table") = "not made yet",
                                  Rcpp::Named("bytes") = 0.0, Rcpp::Named("unsorted_at") = NA_REAL);
    }
    const char* order = kept->order() == XOrder::sorted ? "sorted" :
                        kept->order() == XOrder::unsorted ? "unsorted" : "unchecked";
    const char* table = kept->path() == LookupPath::handle_table ? "handles" :
                        kept->path() == LookupPath::text_table ? "texts" :
                        kept->short_of_memory() ? "short of memory" : "none";
    const double unsorted_at = kept->unsorted_at() < 0 ? NA_REAL : kept->unsorted_at() + 1.0;
    return Rcpp::List::create(Rcpp::Named("length") = static_cast<double>(kept->size()), Rcpp::Named("order") = order,
                              Rcpp::Named("table") = table,
                              Rcpp::Named("bytes") = static_cast<double>(kept->bytes()),
                              Rcpp::Named("unsorted_at") = unsorted_at);
}

} // namespace kavro
