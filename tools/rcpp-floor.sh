#!/usr/bin/env bash
# Builds kavro against the oldest Rcpp that DESCRIPTION admits and runs the
# test suite on it. That Rcpp is Debian's r-cran-rcpp of this release, which
# apt downloads and which is unpacked into a private library, so nothing is
# installed system-wide. Fails when Debian's version is not the stated floor.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir="$root/.lib-rcpp-floor"
floor=$(sed -n 's/.*Rcpp (>= *\([0-9.]*\)).*/\1/p' "$root/DESCRIPTION" | head -n 1)
[ -n "$floor" ] || { echo "rcpp-floor: no Rcpp floor in DESCRIPTION"; exit 1; }

rm -rf "$dir" && mkdir -p "$dir/deb" "$dir/lib"
cd "$dir/deb"
# apt drops to the _apt user for downloads into a folder it cannot write.
apt-get download -o APT::Sandbox::User=root r-cran-rcpp > /dev/null 2>&1 || {
    apt-get update -qq
    apt-get download -o APT::Sandbox::User=root r-cran-rcpp > /dev/null
}
dpkg-deb -x r-cran-rcpp_*.deb "$dir/root"
rcpp_lib="$dir/root/usr/lib/R/site-library"

export R_LIBS="$dir/lib:$rcpp_lib:$root/.lib"
got=$(Rscript -e 'cat(format(packageVersion("Rcpp")))')
echo "rcpp-floor: Rcpp $got from Debian's r-cran-rcpp; DESCRIPTION's floor is $floor"
[ "$got" = "$floor" ] || { echo "rcpp-floor: Debian serves Rcpp $got, not the floor $floor"; exit 1; }

cd "$root"
R CMD INSTALL --preclean --no-multiarch --library="$dir/lib" . > "$dir/install.log" 2>&1 ||
    { cat "$dir/install.log"; exit 1; }
rm -f src/*.o src/*.so
grep -q "$rcpp_lib/Rcpp/include" "$dir/install.log" ||
    { echo "rcpp-floor: the build did not use the floor's headers"; exit 1; }
Rscript tools/run-tests.R
