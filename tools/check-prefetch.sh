#!/usr/bin/env bash
# Counts the prefetch instructions that the compiler kept in the lookups over
# plain vectors. GCC drops the calls to a function that only prefetches
# unless it inlined it first (it finds such a function "const"), which costs
# the lookups their overlap of cache misses and shows in no test.
# - The search asks for eleven at least (the compiler may copy a site as it
#   inlines): a string node's two lines in every fetch sweep and, for long
#   queries, the line where its text would end; the slot of a deep probe,
#   where a lookup leaves the top levels and after each compare; and the
#   two lines of a query's string ahead, as a block starts and where a lane
#   takes a query (inlined twice: as the lanes fill and when one refills).
# - Each form of the order pass (hints spread or in bursts), for either
#   table's build, asks for the lines of a string ahead (four hints, for
#   texts of any length). The text table's build asks for a table line
#   where a run ends, and the handle table's build over a table beyond the
#   first-level cache for the line of the handle ahead: one more each,
#   five at least. Each form of the text table's lookup asks for a
#   string's lines and a table line: five at least. The handle table's
#   lookups (inlined into the index's lookup_each) ask for the line and the
#   string of the query ahead: two at least.
set -euo pipefail
lib=${1:-$(cd "$(dirname "$0")/.." && pwd)/.lib/kavro/libs/kavro.so}
listing=$(objdump -d -C --no-show-raw-insn "$lib")
count() {
    awk -v fn="$1" '
        /^[0-9a-f]+ </ { inside = index($0, fn) > 0 }
        inside && /prefetch/ { n++ }
        END { print n + 0 }' <<< "$listing"
}
status=0
check() {   # function, comparison, wanted count
    local got
    got=$(count "$1")
    if [ "$got" "$2" "$3" ]; then
        echo "check-prefetch: $got prefetches in $1"
    else
        echo "check-prefetch: $1 holds $got prefetches; the source asks for $([ "$2" = -eq ] || echo "at least ")$3"
        status=1
    fi
}
check "kavro::LaneSearch<kavro::DataElements, kavro::DataElements>::run()" -ge 11
check "kavro::LookupIndex::lookup_each(" -ge 2
for hints in SpreadHints BurstHints; do
    check "kavro::text_lookup_block<kavro::$hints, kavro::DataElements>(" -ge 5
    check "kavro::order_pass<kavro::$hints, kavro::DataElements, kavro::HandleRuns<true> >(" -ge 5
    check "kavro::order_pass<kavro::$hints, kavro::DataElements, kavro::HandleRuns<false> >(" -ge 4
    check "kavro::order_pass<kavro::$hints, kavro::DataElements, kavro::TextRuns<kavro::$hints> >(" -ge 5
done
exit $status
