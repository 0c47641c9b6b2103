// lookup_index.h: the index that the lookups of queries in a sorted x run
// on: which path serves (lookup_plan.h names them), the table that path
// needs and its memory, what x's pass found of its order, and the run of
// "NA". One function makes it, LookupIndex::build(), under a plan that
// says whether a table may serve; a call owns an index for its duration,
// and a prepared reference (reference.cpp) keeps one, which adds its
// lifetime and nothing else. Its entry is LookupIndex::lookup_each(), which
// hands each query's position in x to the caller.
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
#include "interleaved_search.h"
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
    bool build(InterruptPoll& poll) {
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

    // Checks x's order where no pass has yet, with the pass the builds run:
    // a reference tells its order whatever served it. Runs inside a door;
    // false when poll saw an interrupt.
    bool check_order(InterruptPoll& poll) {
        if (order_ != XOrder::unchecked) return true;
        PassOutcome outcome{PassOutcome::interrupted, -1};
        with_elements(x_, [&](const auto& xs) { outcome = kavro::check_order(xs, nx_, poll); });
        note(outcome, path_);
        return outcome.verdict != PassOutcome::interrupted;
    }

    // Hands found(query, position) the answer for every element of y, in
    // y's order (position -1: absent). space: the call's room for the
    // search's top levels, made outside the door. Runs inside a door: the
    // reads of an ALTREP vector may jump.
    template <typename Found>
    void lookup_each(SEXP y, R_xlen_t ny, TopLevelSpace& space, InterruptPoll& poll, Found found) const {
        if (nx_ == 0) return;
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
    // The memory the index holds beside x, in bytes.
    std::size_t bytes() const {
        return memory_.bytes() + (non_ascii_ ? sizeof(NonAsciiRun) * static_cast<std::size_t>(plan_.non_ascii_capacity) : 0);
    }

private:
    // The string handles of x when x holds them itself: a plain vector, or
    // an ALTREP one that has its data (an expanded deferred vector, say);
    // null for an ALTREP vector whose element method may hand out strings
    // that nothing holds.
    static const SEXP* held_elements(SEXP x) {
        if (!ALTREP(x)) return STRING_PTR_RO(x);
        return static_cast<const SEXP*>(DATAPTR_OR_NULL(x));
    }

    // What a pass's outcome tells of x; the verdict is the ladder's.
    PassOutcome::Verdict note(const PassOutcome& outcome, LookupPath served) {
        if (outcome.verdict == PassOutcome::in_order) {
            order_ = XOrder::sorted;
            path_ = served;
        } else if (outcome.verdict == PassOutcome::unsorted) {
            order_ = XOrder::unsorted;
            unsorted_at_ = outcome.unsorted_at;
        }
        return outcome.verdict;
    }

    PassOutcome::Verdict try_handle_table(const SEXP* held, InterruptPoll& poll) {
        auto* slots = static_cast<HandleSlot*>(memory_.allocate(plan_.table_slots * sizeof(HandleSlot)));
        non_ascii_.reset(slots != nullptr ? new (std::nothrow) NonAsciiRun[plan_.non_ascii_capacity] : nullptr);
        if (non_ascii_ == nullptr) return short_of(PassOutcome::refused);
        HandleTable& table = handles_.emplace(slots, plan_.table_slots, non_ascii_.get(), plan_.non_ascii_capacity);
        NaRun na;
        const PassOutcome outcome = build_handle_table(DataElements{held, string_text_offset()}, nx_, memory_.bytes(), poll,
                                                       table, &na);
        if (note(outcome, LookupPath::handle_table) != PassOutcome::in_order) return give_back(outcome.verdict);
        held_ = held;
        table.keep_na(na.first < 0 ? -1 : landing_position(na.first, na.last, nx_), cached_na(na));
        return outcome.verdict;
    }

    // The cached "NA" that a query of it may carry: x's own, or one made
    // and kept for as long as the index where x's run of "NA" holds
    // NA_STRING alone. Null when x has no such run.
    SEXP cached_na(const NaRun& na) {
        if (na.first < 0 || na.cached != nullptr) return na.cached;
        SEXP made = PROTECT(Rf_mkChar("NA"));
        na_.hold(made);
        UNPROTECT(1);
        return made;
    }

    // The text table, over x's own strings where it holds them, else over a
    // copy of them that the index keeps: the table holds their handles for
    // as long as it serves.
    PassOutcome::Verdict try_text_table(const SEXP* held, InterruptPoll& poll) {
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
    const SEXP* copy_of_elements(InterruptPoll& poll) {
        SEXP copy = PROTECT(Rf_allocVector(STRSXP, nx_));
        in_chunks(nx_, poll, [&](R_xlen_t begin, R_xlen_t end) {
            for (R_xlen_t i = begin; i < end; ++i) SET_STRING_ELT(copy, i, STRING_ELT(x_, i));
        });
        if (!poll.interrupted()) copy_.hold(copy);
        UNPROTECT(1);
        return poll.interrupted() ? nullptr : STRING_PTR_RO(copy);
    }

    PassOutcome::Verdict short_of(PassOutcome::Verdict verdict) {
        short_of_memory_ = true;
        return give_back(verdict);
    }

    // Gives back a table that does not serve, and passes the verdict on.
    PassOutcome::Verdict give_back(PassOutcome::Verdict verdict) {
        handles_.reset();
        texts_.reset();
        non_ascii_.reset();
        memory_.release();
        return verdict;
    }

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
    std::optional<HandleTable> handles_;
    std::optional<TextTable> texts_;
    Preserved na_, copy_;
};

} // namespace kavro

#endif
