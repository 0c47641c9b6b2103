#!/usr/bin/env bash
# Counts the prefetch instructions that the compiler kept in the lookup over
# two plain vectors. The source asks for five (a slot as a group starts, a
# slot in every compare sweep, a string node's two lines in every fetch
# sweep and, for long queries, the line where its text would end); GCC has been seen to drop prefetches silently, which costs the
# lookups their overlap of cache misses and shows in no test.
set -euo pipefail
lib=${1:-$(cd "$(dirname "$0")/.." && pwd)/.lib/kavro/libs/kavro.so}
want=5
got=$(objdump -d -C --no-show-raw-insn "$lib" | awk '
    /^[0-9a-f]+ </ { inside = index($0, "kavro::sorted_lookup<kavro::DataSlots, kavro::DataSlots>") > 0 }
    inside && /prefetch/ { n++ }
    END { print n + 0 }')
if [ "$got" -ne "$want" ]; then
    echo "check-prefetch: the plain-vector lookup holds $got prefetches, not $want"
    exit 1
fi
echo "check-prefetch: $got prefetches in the plain-vector lookup, as the source asks"
