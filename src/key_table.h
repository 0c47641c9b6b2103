// key_table.h: the gathering's table of its keys' own handles, with a bit
// filter of their hashes in front of it, so that one walk over a list's
// names finds every key's lowest position at once. It indexes the keys,
// never the names: each name is compared by handle with the keys that share
// its slot, and most names that are no key are turned away by one
// predictable test of the filter.

#ifndef KAVRO_KEY_TABLE_H
#define KAVRO_KEY_TABLE_H

#include <Rcpp.h>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include "string_elements.h"
#include "unwind.h"

namespace kavro {

class KeyTable {
public:
    // Room for the handles of n_keys keys; ready() is false for none, for
    // more than kMaxKeys, or when the memory cannot be had. Made outside
    // every door, so that it is given back however the call ends.
    explicit KeyTable(R_xlen_t n_keys) {
        // Beyond kMaxKeys the table (16 bytes a slot, two slots a key at
        // least) is left to the scans rather than asked of a system that
        // may promise it and then fail as it is touched.
        if (n_keys == 0 || n_keys > kMaxKeys) return;
        // At most half the slots in use, so that a probe ends soon at an
        // empty one. 8 filter bits a slot, so that at most one name in 16
        // that is no key gets past the filter, and 4 KB at least (cleared in
        // a few hundred nanoseconds), where a few keys let almost no other
        // name through.
        while ((std::uint64_t{1} << table_bits_) < 2 * static_cast<std::uint64_t>(n_keys)) ++table_bits_;
        filter_bits_ = std::max(table_bits_ + 3, kMinFilterBits);
        const std::uint64_t slots = std::uint64_t{1} << table_bits_;
        handle_.reset(new (std::nothrow) SEXP[slots]());
        position_.reset(new (std::nothrow) R_xlen_t[slots]);
        filter_.reset(new (std::nothrow) std::uint64_t[(std::uint64_t{1} << filter_bits_) / 64]());
    }

    bool ready() const { return handle_ && position_ && filter_; }

    // Adds a key's handle (once, however often it occurs), not yet found.
    void add(SEXP key) {
        const std::uint64_t h = handle_hash(key);
        std::uint64_t i = h >> (64 - table_bits_);
        for (; handle_[i] != nullptr; i = next(i)) {
            if (handle_[i] == key) return;
        }
        handle_[i] = key;
        position_[i] = -1;
        const std::uint64_t f = filter_bit(h);
        filter_[f >> 6] |= std::uint64_t{1} << (f & 63);
        ++unresolved_;
    }

    // Walks names[0 .. n-1] upward, giving each key the first position whose
    // name is its handle, and stops as soon as every key has one: the names
    // read are those that the scans of the keys one by one would read.
    // Returns early when poll sees an interrupt.
    template <typename Elements>
    void resolve(const Elements& names, R_xlen_t n, InterruptPoll& poll, unsigned long poll_every) {
        for (R_xlen_t begin = 0; begin < n && unresolved_ > 0;) {
            const R_xlen_t end = std::min<R_xlen_t>(n, begin + static_cast<R_xlen_t>(poll_every));
            for (R_xlen_t pos = begin; pos < end; ++pos) {
                const SEXP name = names[pos];
                const std::uint64_t h = handle_hash(name);
                const std::uint64_t f = filter_bit(h);
                if (!((filter_[f >> 6] >> (f & 63)) & 1u)) continue;
                for (std::uint64_t i = h >> (64 - table_bits_); handle_[i] != nullptr; i = next(i)) {
                    if (handle_[i] != name) continue;
                    if (position_[i] < 0) {
                        position_[i] = pos;
                        if (--unresolved_ == 0) return;
                    }
                    break;
                }
            }
            if (poll.tick(static_cast<unsigned long>(end - begin))) return;
            begin = end;
        }
    }

    // The first position found for a key that was added; -1 when its handle
    // names nothing, or is not in the table (C code wrote into the key set in
    // place while the names were walked).
    R_xlen_t position(SEXP key) const {
        std::uint64_t i = handle_hash(key) >> (64 - table_bits_);
        while (handle_[i] != nullptr && handle_[i] != key) i = next(i);
        return handle_[i] == key ? position_[i] : -1;
    }

private:
    std::unique_ptr<SEXP[]> handle_;   // null: an empty slot
    std::unique_ptr<R_xlen_t[]> position_;
    std::unique_ptr<std::uint64_t[]> filter_;
    static constexpr R_xlen_t kMaxKeys = R_xlen_t{1} << 26;   // a table of 2 GB
    static constexpr int kMinFilterBits = 15;                  // 4 KB
    int table_bits_ = 4, filter_bits_ = kMinFilterBits;
    R_xlen_t unresolved_ = 0;   // keys with no position yet, each handle once

    std::uint64_t filter_bit(std::uint64_t h) const { return h >> (64 - filter_bits_); }
    std::uint64_t next(std::uint64_t i) const { return (i + 1) & ((std::uint64_t{1} << table_bits_) - 1); }
};

} // namespace kavro

#endif
