// table_lines.h: what the two tables of the lookups share. A probe starts
// at the first slot of a cache line (its home line), and that line alone
// answers almost every query, without a branch on what it holds.

#ifndef KAVRO_TABLE_LINES_H
#define KAVRO_TABLE_LINES_H

#include <cstddef>

namespace kavro {

// A table line is a cache line, so that a query's first probe touches one.
constexpr std::size_t kLineBytes = 64;

// What a home line tells of a query besides a position: that the query's
// text is absent from x, or that the probe must go on slot by slot.
constexpr int kAbsent = -1;
constexpr int kUnsettled = -2;

} // namespace kavro

#endif
