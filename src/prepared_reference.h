// prepared_reference.h: a reference vector whose order is checked and whose
// table is made once, then looked up call after call (cf_reference()). The
// table is one of the dense calls' own: keyed by handles for an x of ASCII
// texts (handle_table.h), by texts otherwise (text_table.h); an x out of
// order gets none, and its calls get the search. Every answer is the plain
// search's, as in a call that makes its table afresh.

#ifndef KAVRO_PREPARED_REFERENCE_H
#define KAVRO_PREPARED_REFERENCE_H

#include <Rcpp.h>
#include <cstddef>
#include <memory>
#include <new>
#include <optional>
#include "handle_table.h"
#include "lookup_plan.h"
#include "sorted_lookup.h"
#include "sorted_runs.h"
#include "text_table.h"
#include "unwind.h"
#include "zeroed_memory.h"

namespace kavro {

class PreparedReference {
public:
    enum class Order { unchecked, sorted, unsorted };
    enum class Table { none, handles, texts };

    // Over x of nx elements, which holds its strings (held_elements() is
    // not null) and which the owner keeps alive as long as this object.
    PreparedReference(SEXP x, int nx) : x_(x), nx_(nx) {}
    PreparedReference(const PreparedReference&) = delete;
    PreparedReference& operator=(const PreparedReference&) = delete;

    // Checks the order and makes the table that serves; false when poll saw
    // an interrupt (the object is then of no use). cached_na is the cached
    // "NA", which the owner keeps alive too. Runs inside a door.
    bool make(InterruptPoll& poll, SEXP cached_na) {
        if (nx_ == 0) {
            order_ = Order::sorted;
            return true;
        }
        if (nx_ > kHashMaxReference) return true;   // the search serves, unchecked
        const std::uint64_t size = table_slots_for(nx_);
        switch (make_handle_table(poll, cached_na, size)) {
        case RunScan::interrupted:
            return false;
        case RunScan::handle_keyed:
            return true;
        case RunScan::unsorted:
            order_ = Order::unsorted;
            return true;
        case RunScan::text_keyed:
            break;
        }
        auto* text_slots = static_cast<TextSlot*>(text_memory_.allocate(size * sizeof(TextSlot)));
        if (text_slots == nullptr) return true;   // the search serves, unchecked
        TextTable& texts = texts_.emplace(text_slots, size);
        if (build_text_table(DataElements{held(), string_text_offset()}, nx_, poll, texts)) {
            order_ = Order::sorted;
            table_ = Table::texts;
            return true;
        }
        if (poll.interrupted()) return false;
        texts_.reset();
        text_memory_.release();
        order_ = Order::unsorted;
        return true;
    }

    // Hands found(query, position) the answer for every element of y, in
    // y's order, as lookup_each() does over x. space is LookupSpace(nx, ny)
    // for a reference without a table (its search's top levels), made by
    // the caller outside the door. Runs inside a door.
    template <typename Found>
    void lookup_each(SEXP y, R_xlen_t ny, const LookupSpace& space, InterruptPoll& poll,
                     Found found) const {
        if (nx_ == 0) return;
        switch (table_) {
        case Table::handles:
            lookup_by_handles(*handles_, DataElements{held(), string_text_offset()}, y, ny, poll, found);
            return;
        case Table::texts:
            lookup_by_texts(*texts_, y, ny, poll, found);
            return;
        case Table::none:
            with_elements(x_, [&](const auto& xs) { lookup_by_search(xs, nx_, y, ny, space, poll, found); });
            return;
        }
    }

    SEXP x() const { return x_; }
    int size() const { return nx_; }
    Order order() const { return order_; }
    Table table() const { return table_; }
    // The memory the table holds, in bytes.
    std::size_t bytes() const {
        return handle_memory_.bytes() + text_memory_.bytes() +
               (rare_ != nullptr ? sizeof(RareRun) * static_cast<std::size_t>(rare_count_) : 0);
    }

private:
    const SEXP* held() const { return static_cast<const SEXP*>(DATAPTR_OR_NULL(x_)); }

    // The handle table, where x can be keyed so: the verdict of its pass,
    // text_keyed too where its memory cannot be had. Unless the table is
    // made (handle_keyed), its memory is given back.
    RunScan::Verdict make_handle_table(InterruptPoll& poll, SEXP cached_na, std::uint64_t size) {
        const int rare_capacity = rare_capacity_for(nx_);
        auto* slots = static_cast<HandleSlot*>(handle_memory_.allocate(size * sizeof(HandleSlot)));
        rare_.reset(new (std::nothrow) RareRun[rare_capacity]);
        if (slots == nullptr || rare_ == nullptr) return RunScan::text_keyed;
        HandleTable& table = handles_.emplace(slots, size, rare_.get(), rare_capacity);
        const RunScan scan = scan_runs(DataElements{held(), string_text_offset()}, nx_, poll, table);
        if (scan.verdict == RunScan::handle_keyed) {
            table.keep_na(na_landing(scan, nx_), scan.na_first < 0 ? nullptr : cached_na);
            keep_rare_exactly(table);
            order_ = Order::sorted;
            table_ = Table::handles;
            return scan.verdict;
        }
        if (scan.verdict == RunScan::interrupted) return scan.verdict;
        handles_.reset();
        handle_memory_.release();
        rare_.reset();
        return scan.verdict;
    }

    // The runs that are not ASCII moved to a list of their own length, or
    // none: the room made for them is rare_capacity_for(nx).
    void keep_rare_exactly(HandleTable& table) {
        rare_count_ = table.rare_count();
        std::unique_ptr<RareRun[]> kept(rare_count_ > 0 ? new (std::nothrow) RareRun[rare_count_] : nullptr);
        if (rare_count_ > 0 && kept == nullptr) return;   // the first room serves
        table.move_rare(kept.get());
        rare_ = std::move(kept);
    }

    SEXP x_;
    int nx_;
    Order order_ = Order::unchecked;
    Table table_ = Table::none;
    ZeroedMemory handle_memory_, text_memory_;
    std::unique_ptr<RareRun[]> rare_;
    int rare_count_ = 0;
    std::optional<HandleTable> handles_;
    std::optional<TextTable> texts_;
};

} // namespace kavro

#endif
