#!/usr/bin/env bash
# Runs tools/valgrind-calls.R, which calls every entry point on valid and
# failing inputs, under valgrind's memcheck. Any invalid read or write, or use
# of uninitialised memory, fails the run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
log="$root/.lib/valgrind.log"
cd "$root"
status=0
R_LIBS="$root/.lib" R -d "valgrind --track-origins=yes --error-exitcode=99" --vanilla \
  -f tools/valgrind-calls.R > "$log" 2>&1 || status=$?
grep -E '^==[0-9]+== (Invalid|Conditional|Use of uninitialised|Syscall param|ERROR SUMMARY)' "$log" || true
if [ "$status" -ne 0 ] || ! grep -q '^valgrind-calls: done' "$log"; then
  tail -n 60 "$log"
  echo "valgrind: memcheck reported errors or the script failed (status $status); log in $log"
  exit 1
fi
echo "valgrind: no errors"
