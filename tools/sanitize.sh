#!/usr/bin/env bash
# Builds kavro with AddressSanitizer and UndefinedBehaviorSanitizer into its
# own library and runs the test suite in an R that preloads their runtimes.
# Any sanitizer report fails the run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
lib="$root/.lib-sanitize"
log="$lib/tests.log"
flags="-g -O1 -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"

mkdir -p "$lib"
makevars="$lib/Makevars"
cat > "$makevars" <<MAKEVARS
CXX17FLAGS = $flags
SHLIB_CXX17LDFLAGS = -shared -fsanitize=address,undefined
MAKEVARS

cd "$root"
# The load test would run in an R without the sanitizer runtimes, where an
# instrumented library cannot load; the test run below loads it instead.
R_LIBS="$root/.lib" R_MAKEVARS_USER="$makevars" R CMD INSTALL --preclean --no-multiarch --no-test-load \
  --library="$lib" .
rm -f src/*.o src/*.so

runtimes="$(gcc -print-file-name=libasan.so) $(gcc -print-file-name=libubsan.so)"
status=0
# R's own allocations are not what this run is after: no leak detection.
R_LIBS="$lib:$root/.lib" \
LD_PRELOAD="$runtimes" \
ASAN_OPTIONS="detect_leaks=0:halt_on_error=1:abort_on_error=0:exitcode=86" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  Rscript tools/run-tests.R > "$log" 2>&1 || status=$?
cat "$log"

if grep -Eq 'ERROR: AddressSanitizer|runtime error:|SUMMARY: (Address|UndefinedBehavior)Sanitizer' "$log"; then
  echo "sanitize: the sanitizers reported a fault (see above)"
  exit 1
fi
if [ "$status" -ne 0 ]; then
  echo "sanitize: the test run failed with status $status"
  exit "$status"
fi
echo "sanitize: no reports"
