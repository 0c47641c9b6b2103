// lookup_index.cpp: the lookup index (lookup_index.h), made here once for
// the calls and the references that own one: the one ladder of its paths,
// the lookups through it, and what it chooses as R sees it (the plan's
// thresholds and the path of a call), so that the tests and the benchmark
// place their cases at the plan's own bounds and can tell which path
// served. The path is found by making the very index the call would make.

#include <Rcpp.h>
#include <algorithm>
#include <type_traits>
#include "conversions.h"
#include "interleaved_search.h"
#include "kavro.h"
#include "lookup_index.h"
#include "reference.h"
#include "text_table.h"
#include "unwind.h"
#include "vector_lengths.h"
#include "zeroed_memory.h"

namespace kavro {
namespace {

// Blocks of kBlock queries of y, each settled by settle(first, n) into
// query[] and pos[], and handed to found() in y's order. Indices are kept
// wide: a block that ends at 2^31 - 1 must not step past the largest int.
template <int kBlock, typename Settle, typename Found>
void in_blocks(R_xlen_t ny, InterruptPoll& poll, Settle settle, Found& found) {
    SEXP query[kBlock];
    int pos[kBlock];
    for (R_xlen_t first = 0; first < ny; first += kBlock) {
        const int n = static_cast<int>(std::min<R_xlen_t>(kBlock, ny - first));
        settle(first, n, query, pos);
        for (int g = 0; g < n; ++g) found(query[g], pos[g]);
        if (poll.tick(static_cast<unsigned long>(n))) return;
    }
}

// The lookups of every element of y through a table, handed to
// found(query, position) in y's order (position -1: absent).
template <typename Found>
void lookup_by_handles(const HandleTable& table, std::size_t bytes, const DataElements& xs, SEXP y, R_xlen_t ny,
                       InterruptPoll& poll, Found& found) {
    with_elements(y, [&](const auto& ys) { handle_lookups(table, bytes, xs, ys, ny, poll, found); });
}

template <typename Found>
void lookup_by_texts(const TextTable& table, SEXP y, R_xlen_t ny, InterruptPoll& poll, Found& found) {
    with_elements(y, [&](const auto& ys) {
        with_hints_for(ny, [&](auto hints) {
            in_blocks<kLockstep>(ny, poll, [&](R_xlen_t first, int n, SEXP* query, int* pos) {
                text_lookup_block<decltype(hints)>(table, ys, ny, first, n, query, pos);
            }, found);
        });
    });
}

// The search of every element of y in xs[0 .. nx-1], with the top levels
// that `space` has room for where x holds its strings: the nodes keep the
// handles they read for the whole call.
template <typename XElements, typename Found>
void lookup_by_search(const XElements& xs, int nx, SEXP y, R_xlen_t ny, TopLevelSpace& space,
                      InterruptPoll& poll, Found& found) {
    TopLevels top = std::is_same_v<XElements, DataElements> ? space.top_levels() : TopLevels{};
    if (!top.make(xs, nx, poll)) return;
    with_elements(y, [&](const auto& ys) {
        in_blocks<kSearchBlock>(ny, poll, [&](R_xlen_t first, int n, SEXP* query, int* pos) {
            search_block(xs, nx, ys, first, n, ny, top, query, pos);
        }, found);
    });
}

} // namespace

void LookupIndex::lookup_each(SEXP y, R_xlen_t ny, TopLevelSpace& space, InterruptPoll& poll,
                              const Answers& answers) const {
    if (nx_ == 0) return;
    R_xlen_t i = 0;
    auto found = [&](SEXP query, int p) {
        answers.pos[i] = p;
        if (answers.queries != R_NilValue) SET_STRING_ELT(answers.queries, i, query);
        ++i;
    };
    switch (path_) {
    case LookupPath::handle_table:
        lookup_by_handles(*handles_, memory_.bytes(), DataElements{held_, string_text_offset()}, y, ny, poll, found);
        return;
    case LookupPath::text_table:
        lookup_by_texts(*texts_, y, ny, poll, found);
        return;
    case LookupPath::search:
        with_elements(x_, [&](const auto& xs) { lookup_by_search(xs, nx_, y, ny, space, poll, found); });
        return;
    }
}

bool LookupIndex::build(InterruptPoll& poll) {
    if (nx_ == 0) {
        order_ = XOrder::sorted;
        return true;
    }
    if (!plan_.tables) return true;
    const SEXP* held = held_elements(x_);
    PassOutcome::Verdict verdict = PassOutcome::refused;
    if (held != nullptr) verdict = try_handle_table(held, poll);
    if (verdict == PassOutcome::refused) verdict = try_text_table(held, poll);
    return verdict != PassOutcome::interrupted;
}

bool LookupIndex::check_order(InterruptPoll& poll) {
    if (order_ != XOrder::unchecked) return true;
    const PassOutcome outcome = check_vector_order(x_, nx_, poll);
    note(outcome, path_);
    return outcome.verdict != PassOutcome::interrupted;
}

// The string handles of x when x holds them itself: a plain vector, or
// an ALTREP one that has its data (an expanded deferred vector, say);
// null for an ALTREP vector whose element method may hand out strings
// that nothing holds.
const SEXP* LookupIndex::held_elements(SEXP x) {
    if (!ALTREP(x)) return STRING_PTR_RO(x);
    return static_cast<const SEXP*>(DATAPTR_OR_NULL(x));
}

// What a pass's outcome tells of x; the verdict is the ladder's.
PassOutcome::Verdict LookupIndex::note(const PassOutcome& outcome, LookupPath served) {
    if (outcome.verdict == PassOutcome::in_order) {
        order_ = XOrder::sorted;
        path_ = served;
    } else if (outcome.verdict == PassOutcome::unsorted) {
        order_ = XOrder::unsorted;
        unsorted_at_ = outcome.unsorted_at;
    }
    return outcome.verdict;
}

PassOutcome::Verdict LookupIndex::try_handle_table(const SEXP* held, InterruptPoll& poll) {
    auto* slots = static_cast<HandleSlot*>(memory_.allocate(plan_.table_slots * sizeof(HandleSlot)));
    // The build's map of taken slots, given back once the table is made.
    std::unique_ptr<std::uint64_t[]> taken(
        slots != nullptr ? new (std::nothrow) std::uint64_t[TakenSlots::words_for(plan_.table_slots)]() : nullptr);
    non_ascii_.reset(taken != nullptr ? new (std::nothrow) NonAsciiRun[plan_.non_ascii_capacity] : nullptr);
    if (non_ascii_ == nullptr) return short_of(PassOutcome::refused);
    non_ascii_room_ = plan_.non_ascii_capacity;
    HandleTable& table = handles_.emplace(slots, plan_.table_slots, non_ascii_.get(), plan_.non_ascii_capacity);
    TakenSlots taken_slots(taken.get(), plan_.table_slots);
    NaRun na;
    const PassOutcome outcome = build_handle_table(DataElements{held, string_text_offset()}, nx_, memory_.bytes(),
                                                   taken_slots, poll, table, &na);
    if (note(outcome, LookupPath::handle_table) != PassOutcome::in_order) return give_back(outcome.verdict);
    held_ = held;
    table.keep_na(na.first < 0 ? -1 : landing_position(na.first, na.last, nx_), cached_na(na));
    if (!key_non_ascii_marks(table, taken_slots, poll)) return give_back(PassOutcome::interrupted);
    keep_non_ascii_exactly(table.non_ascii());
    return outcome.verdict;
}

// The encodings whose strings R keeps apart for the same bytes: a string
// made under any other is one of these.
constexpr cetype_t kMarks[] = {CE_NATIVE, CE_UTF8, CE_LATIN1, CE_BYTES};
constexpr int kMarkCount = static_cast<int>(sizeof(kMarks) / sizeof(kMarks[0]));

// Keys the list's runs in the table under every mark, where the plan allows
// as many and the table has room: R keeps one string per text and mark, so
// a query of such a text under any mark is then one of the strings made
// here, which go in with their run's landing and are kept as long as the
// index. The list is then emptied, and no query's string is read. Left as
// it is where a run's own handle is not among its marks' strings (R would
// not have made it so), or a string falls outside the span of addresses by
// which the table keys x's handles. The entries go in through the build's
// map of taken slots, as the build's own did. False when poll saw an
// interrupt.
bool LookupIndex::key_non_ascii_marks(HandleTable& table, TakenSlots& taken, InterruptPoll& poll) {
    NonAsciiList& list = table.non_ascii();
    const int count = list.count();
    const std::uint64_t entries = static_cast<std::uint64_t>(nx_) + static_cast<std::uint64_t>(kMarkCount) * count;
    if (count == 0 || count > plan_.marked_runs || entries > table.size() / 4 * 3) return true;
    SEXP marked = PROTECT(Rf_allocVector(STRSXP, static_cast<R_xlen_t>(kMarkCount) * count));
    bool interrupted = false, usable = true;
    for (int r = 0; r < count && usable; ++r) {
        if ((interrupted = poll.tick(kMarkCount))) break;
        const SEXP own = list.run(r).handle;
        const char* text = R_CHAR(own);
        const int len = text_length(own);
        bool has_own = false;
        for (int m = 0; m < kMarkCount; ++m) {
            const SEXP s = Rf_mkCharLenCE(text, len, kMarks[m]);
            SET_STRING_ELT(marked, static_cast<R_xlen_t>(kMarkCount) * r + m, s);
            has_own = has_own || s == own;
            usable = usable && table.keys_exactly(s);
        }
        usable = usable && has_own;
    }
    if (usable && !interrupted) {
        marks_.hold(marked);
        // The run's own handle went in with the build.
        for (R_xlen_t k = 0; k < static_cast<R_xlen_t>(kMarkCount) * count; ++k) {
            const NonAsciiRun& run = list.run(static_cast<int>(k / kMarkCount));
            const SEXP s = STRING_ELT(marked, k);
            if (s != run.handle) table.insert(HandleTable::entry(s, run.pos), taken);
        }
        marked_runs_ = count;
        list.clear();
    }
    UNPROTECT(1);
    return !interrupted;
}

// The list of texts that are not ASCII moved to room of its own length, so
// that an index kept by a reference holds no more than it needs; the first
// room serves on where that cannot be had.
void LookupIndex::keep_non_ascii_exactly(NonAsciiList& list) {
    const int count = list.count();
    std::unique_ptr<NonAsciiRun[]> kept(count > 0 ? new (std::nothrow) NonAsciiRun[count] : nullptr);
    if (count > 0 && kept == nullptr) return;
    list.move_to(kept.get());
    non_ascii_ = std::move(kept);
    non_ascii_room_ = count;
}

// The cached "NA" that a query of it may carry: x's own, or one made
// and kept for as long as the index where x's run of "NA" holds
// NA_STRING alone. Null when x has no such run.
SEXP LookupIndex::cached_na(const NaRun& na) {
    if (na.first < 0 || na.cached != nullptr) return na.cached;
    SEXP made = PROTECT(Rf_mkChar("NA"));
    na_.hold(made);
    UNPROTECT(1);
    return made;
}

// The text table, over x's own strings where it holds them, else over a
// copy of them that the index keeps: the table holds their handles for
// as long as it serves.
PassOutcome::Verdict LookupIndex::try_text_table(const SEXP* held, InterruptPoll& poll) {
    if (held == nullptr && (held = copy_of_elements(poll)) == nullptr) return PassOutcome::interrupted;
    auto* slots = static_cast<TextSlot*>(memory_.allocate(plan_.table_slots * sizeof(TextSlot)));
    if (slots == nullptr) return short_of(PassOutcome::refused);
    TextTable& table = texts_.emplace(slots, plan_.table_slots);
    const PassOutcome outcome = build_text_table(DataElements{held, string_text_offset()}, nx_, poll, table);
    if (note(outcome, LookupPath::text_table) != PassOutcome::in_order) return give_back(outcome.verdict);
    return outcome.verdict;
}

// The elements of an ALTREP x, read once by its method into a vector
// the index keeps; null when poll saw an interrupt.
const SEXP* LookupIndex::copy_of_elements(InterruptPoll& poll) {
    SEXP copy = copy_of_strings(x_, nx_, poll);
    if (copy == R_NilValue) return nullptr;
    PROTECT(copy);
    copy_.hold(copy);
    UNPROTECT(1);
    return STRING_PTR_RO(copy);
}

PassOutcome::Verdict LookupIndex::short_of(PassOutcome::Verdict verdict) {
    short_of_memory_ = true;
    return give_back(verdict);
}

// Gives back a table that does not serve, so that the search does, and
// passes the verdict on.
PassOutcome::Verdict LookupIndex::give_back(PassOutcome::Verdict verdict) {
    path_ = LookupPath::search;
    handles_.reset();
    texts_.reset();
    non_ascii_.reset();
    non_ascii_room_ = 0;
    marks_.reset();
    marked_runs_ = 0;
    memory_.release();
    return verdict;
}

// The reports.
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
    if (index.marked_runs() > 0) path.attr("marked_runs") = index.marked_runs();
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
        {"pass_per_probe_small", kPassPerProbeSmall},
        {"pass_per_probe_mid", kPassPerProbeMid},
        {"pass_per_probe", kPassPerProbe},
        {"pass_mid_from", kPassMidFrom},
        {"pass_large_from", kPassLargeFrom},
        {"burst_from", static_cast<int>(kBurstFrom)},
        {"non_ascii_share", kNonAsciiShare},
        {"non_ascii_slack", kNonAsciiSlack},
        {"queries_per_marked_run", kQueriesPerMarkedRun},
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
    if (TYPEOF(x) == EXTPTRSXP && Rf_inherits(x, "kavro_reference")) return path_report(reference_index(x));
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
