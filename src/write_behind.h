// write_behind.h: the ring through which a table's build writes its slots.
// The tables are far larger than the cache, so a slot written as soon as its
// hash is known would wait for its line; a slot is written at least kHalf
// entries later instead, by when the line it lands in has been fetched.

#ifndef KAVRO_WRITE_BEHIND_H
#define KAVRO_WRITE_BEHIND_H

#include "inlining.h"
#include "lookup_plan.h"

namespace kavro {

// Entries for `Table`, which gives Table::Entry (with its `hash`),
// prefetch_line(hash) and insert(entry). With SpreadHints each entry's line
// is asked for as it comes; with BurstHints the lines of a half of the ring
// are asked for together once it is full. Entries are written kHalf at a
// time, the older half, which costs less bookkeeping than one at a time.
template <typename Table, typename Hints>
class WriteBehind {
public:
    using Entry = typename Table::Entry;
    explicit WriteBehind(Table& table) : table_(table) {}

    KAVRO_INLINE void add(const Entry& entry) {
        if (!Hints::kBursts) table_.prefetch_line(entry.hash);
        ring_[added_ % kRing] = entry;
        ++added_;
        if (added_ % kHalf != 0) return;
        if (Hints::kBursts) {
            const Entry* half = ring_ + (added_ - kHalf) % kRing;
            for (unsigned k = 0; k < kHalf; ++k) table_.prefetch_line(half[k].hash);
        }
        if (added_ - written_ == kRing) write_until(written_ + kHalf);
    }

    // Writes every entry still in the ring.
    void flush() { write_until(added_); }

private:
    static constexpr unsigned kHalf = 16;
    static constexpr unsigned kRing = 2 * kHalf;
    static_assert((kRing & (kRing - 1)) == 0, "the ring's count wraps with the unsigned counters");

    void write_until(unsigned until) {
        for (; written_ != until; ++written_) table_.insert(ring_[written_ % kRing]);
    }

    Table& table_;
    Entry ring_[kRing];
    unsigned added_ = 0, written_ = 0;   // entries added and written so far
};

} // namespace kavro

#endif
