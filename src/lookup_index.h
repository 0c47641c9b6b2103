// lookup_index.h: the index that the lookups of queries in a sorted x run
// on: which path serves (lookup_plan.h names them), the table that path
// needs and its memory, what x's pass found of its order, and the run of
// "NA". One function makes it, LookupIndex::build(), under a plan that
// says whether a table may serve; a call owns an index for its duration,
// and a prepared reference (reference.cpp) keeps one, which adds its
// lifetime and nothing else. Its entry is LookupIndex::lookup_each(), which
// gives each query's position in x to the caller. Both are made once, in
// lookup_index.cpp.
//
// Every answer is the plain binary search's: probe mid = lo + (hi - lo) / 2,
// compare the texts as strcmp does, narrow lo or hi, and stop at the first
// probe whose text equals the query's. Equal texts therefore land on the same
// copy, which the difference relies on, and an x that is not sorted misses
// matches but never yields a false one.
//
// Text is read only through R_CHAR and LENGTH, never past its end; the
// addresses handed to prefetch are hints and need not be anything.

#ifndef KAVRO_LOOKUP_INDEX_H
#define KAVRO_LOOKUP_INDEX_H

#include <Rcpp.h>
#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>
#include "handle_table.h"
#include "lookup_answers.h"
#include "lookup_plan.h"
#include "order_pass.h"
#include "preserved.h"
#include "string_elements.h"
#include "text_table.h"
#include "top_levels.h"
#include "unwind.h"
#include "zeroed_memory.h"

namespace kavro {

// The paths a lookup can take, by the names lookup_path() reports.
enum class LookupPath { search, handle_table, text_table };

inline const char* path_name(LookupPath path) {
    switch (path) {
    case LookupPath::handle_table:
        return "handle table";
    case LookupPath::text_table:
        return "text table";
    case LookupPath::search:
        break;
    }
    return "search";
}

// What an index knows of x's byte order: a pass over all of x proved it
// sorted, or found it out of order; or no pass ran.
enum class XOrder { unchecked, sorted, unsorted };

class LookupIndex {
public:
    // An index over x (nx elements, which the owner keeps alive as long as
    // the index) under plan, made outside every door so that its memory is
    // given back however the owner ends; build() makes what serves.
    LookupIndex(SEXP x, int nx, const IndexPlan& plan) : x_(x), nx_(nx), plan_(plan) {}
    LookupIndex(const LookupIndex&) = delete;
    LookupIndex& operator=(const LookupIndex&) = delete;

    // Makes what serves: the handle table, else the text table, else the
    // search. A table is tried where the plan allows one, and is refused by
    // an x out of order (the search then serves, and the pass says where),
    // by the memory it cannot have, and the handle table by an x that is
    // not keyed by its handles. Runs inside a door; false when poll saw an
    // interrupt (the index is then of no use).
    bool build(InterruptPoll& poll);

    // Checks x's order where no pass has yet, with the pass the builds run:
    // a reference tells its order whatever served it. Runs inside a door;
    // false when poll saw an interrupt.
    bool check_order(InterruptPoll& poll);

    // Fills answers with every element of y's answer, in y's order
    // (lookup_answers.h). space: the call's room for the search's top
    // levels, made outside the door. Runs inside a door: the reads of an
    // ALTREP vector may jump.
    void lookup_each(SEXP y, R_xlen_t ny, TopLevelSpace& space, InterruptPoll& poll, const Answers& answers) const;

    SEXP x() const { return x_; }
    int size() const { return nx_; }
    LookupPath path() const { return path_; }
    XOrder order() const { return order_; }
    // The 0-based position at which a pass found x out of order (x[at - 1]
    // sorts after x[at]); -1 where none did.
    int unsorted_at() const { return unsorted_at_; }
    // Whether a table was refused for want of memory, so that the search
    // serves where a later try might make the table.
    bool short_of_memory() const { return short_of_memory_ && path_ == LookupPath::search; }
    // The runs of x whose texts are not ASCII that the handle table keys
    // under every mark; the others are found by their bytes.
    int marked_runs() const { return marked_runs_; }
    // How many calls on a prepared reference are using the index now
    // (reference.cpp). R code that one of them runs (a conversion of its
    // queries, an event handler while it polls) may call on the same
    // reference, which must then not make the index again under it.
    int users() const { return users_; }
    void add_user() const { ++users_; }
    void drop_user() const { --users_; }
    // The memory the index holds beside x, in bytes.
    std::size_t bytes() const {
        return memory_.bytes() + (non_ascii_ ? sizeof(NonAsciiRun) * static_cast<std::size_t>(non_ascii_room_) : 0);
    }

private:
    static const SEXP* held_elements(SEXP x);
    PassOutcome::Verdict note(const PassOutcome& outcome, LookupPath served);
    PassOutcome::Verdict try_handle_table(const SEXP* held, InterruptPoll& poll);
    SEXP cached_na(const NaRun& na);
    bool key_non_ascii_marks(HandleTable& table, TakenSlots& taken, InterruptPoll& poll);
    void keep_non_ascii_exactly(NonAsciiList& list);
    PassOutcome::Verdict try_text_table(const SEXP* held, InterruptPoll& poll);
    const SEXP* copy_of_elements(InterruptPoll& poll);
    PassOutcome::Verdict short_of(PassOutcome::Verdict verdict);
    PassOutcome::Verdict give_back(PassOutcome::Verdict verdict);

    SEXP x_;
    int nx_;
    IndexPlan plan_;
    LookupPath path_ = LookupPath::search;
    XOrder order_ = XOrder::unchecked;
    int unsorted_at_ = -1;
    bool short_of_memory_ = false;
    const SEXP* held_ = nullptr;   // x's handles, where the handle table serves
    ZeroedMemory memory_;          // the slots of the table that serves
    std::unique_ptr<NonAsciiRun[]> non_ascii_;
    int non_ascii_room_ = 0;   // the runs non_ascii_ has room for
    std::optional<HandleTable> handles_;
    std::optional<TextTable> texts_;
    int marked_runs_ = 0;
    Preserved na_, copy_, marks_;
    mutable int users_ = 0;
};

} // namespace kavro

#endif
