// write_behind.h: the ring through which a table's build writes its slots.
// The tables are far larger than the cache, so a slot written as soon as its
// hash is known would wait for its line; a slot is written only after its
// line has been asked for, kHalf entries or more later.

#ifndef KAVRO_WRITE_BEHIND_H
#define KAVRO_WRITE_BEHIND_H

#include "inlining.h"
#include "lookup_plan.h"

namespace kavro {

// Entries for `Table`, which gives Table::Entry (with its `hash`),
// prefetch_line(hash) and insert(entry). With SpreadHints each entry's line
// is asked for as it comes, and the oldest entry written as each new one
// takes its place. With BurstHints the lines of a half of the ring are asked
// for together once it is full, and the older half written at once: over a
// table of millions of lines the lines of a burst then arrive together, and
// a half written in one go waits for them once.
template <typename Table, typename Hints>
class WriteBehind {
public:
    using Entry = typename Table::Entry;
    explicit WriteBehind(Table& table) : table_(table) {}

    KAVRO_INLINE void add(const Entry& entry) {
        if (Hints::kBursts) {
            add_in_bursts(entry);
            return;
        }
        table_.prefetch_line(entry.hash);
        if (added_ - written_ == kRing) write_until(written_ + 1);
        ring_[added_ % kRing] = entry;
        ++added_;
    }

    // Writes every entry still in the ring.
    void flush() { write_until(added_); }

private:
    static constexpr unsigned kHalf = 16;
    static constexpr unsigned kRing = 2 * kHalf;
    static_assert((kRing & (kRing - 1)) == 0, "the ring's index wraps with the unsigned counters");

    void write_until(unsigned until) {
        for (; written_ != until; ++written_) table_.insert(ring_[written_ % kRing]);
    }

    KAVRO_INLINE void add_in_bursts(const Entry& entry) {
        ring_[added_ % kRing] = entry;
        ++added_;
        if (added_ % kHalf != 0) return;
        const Entry* half = ring_ + (added_ - kHalf) % kRing;
        for (unsigned k = 0; k < kHalf; ++k) table_.prefetch_line(half[k].hash);
        if (added_ - written_ == kRing) write_until(written_ + kHalf);
    }

    Table& table_;
    Entry ring_[kRing];
    unsigned added_ = 0, written_ = 0;   // entries added and written so far
};

} // namespace kavro

#endif
