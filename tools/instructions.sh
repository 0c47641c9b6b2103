#!/usr/bin/env bash
# Instructions per element of one dense call, cf_intersect6(x, y) at
# nx = ny = 1e5 on shuffled identifiers (bench/instructions.R), counted by
# valgrind's callgrind inside the call's entry point only; and the same for
# collapse's y %iin% x (its matching and the which of its hits, fmatchC and
# whichv), where collapse is installed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/.lib/callgrind"
mkdir -p "$out"
cd "$root"
n=100000

# Runs bench/instructions.R for $1 under callgrind, collecting only inside
# the functions named after it; prints the instructions per element.
count() {
  local who=$1
  shift
  local toggles=()
  for f in "$@"; do toggles+=("--toggle-collect=$f"); done
  rm -f "$out/$who.out"
  if ! R_LIBS="$root/.lib" R -d "valgrind --tool=callgrind --collect-atstart=no ${toggles[*]} --callgrind-out-file=$out/$who.out" \
      --vanilla -f bench/instructions.R --args "$who" > "$out/$who.log" 2>&1 ||
     ! grep -q "^instructions: $who found" "$out/$who.log"; then
    tail -n 30 "$out/$who.log"
    echo "instructions: the run of $who failed; log in $out/$who.log"
    return 1
  fi
  local total
  total=$(sed -n 's/^totals: *//p' "$out/$who.out")
  if [ -z "$total" ] || [ "$total" -eq 0 ]; then
    echo "instructions: callgrind counted nothing inside $* for $who"
    return 1
  fi
  awk -v who="$who" -v what="$*" -v total="$total" -v n="$n" \
    'BEGIN { printf "%-9s %-24s %12d instructions, %7.1f per element\n", who, what, total, total / n }'
}

echo "dense intersection, nx = ny = $n, shuffled identifiers (callgrind, inside the call only)"
count kavro kavro_cf_intersect6
if R_LIBS="$root/.lib" Rscript -e 'quit(status = !requireNamespace("collapse", quietly = TRUE))'; then
  count collapse fmatchC whichv
else
  echo "collapse is not installed: left out (make bench installs it)"
fi
