#!/usr/bin/env bash
# Builds, checks and tests kavro under the newest R that Debian's archive
# serves (the r-base-core of "sid"), inside a Debian chroot kept in the
# machine's cache directory and reused once it is complete.
#
#   tools/r-current.sh            make the chroot if needed, then check and test
#   tools/r-current.sh --setup    only make the chroot
#
# The Debian mirror is the host's own (its apt sources) and the CRAN
# repository the host R's getOption("repos"): no address is written here.
# Mounts are made inside a private mount namespace, so none outlives a run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cache=${KAVRO_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/kavro}
chroot_dir=${KAVRO_CHROOT:-$cache/sid-chroot}
stamp="$chroot_dir/.kavro-complete"
# Bump when the set of packages below changes, so old chroots are redone.
recipe=1

die() { echo "r-current: $*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || die "needs root (debootstrap, chroot and mount namespaces)"

# The first Debian archive URI among the host's apt sources (deb822 or
# one-line format), skipping the security archive.
host_mirror() {
    {
        awk 'tolower($1) == "uris:" { for (i = 2; i <= NF; i++) print $i }' \
            /etc/apt/sources.list.d/*.sources 2>/dev/null || true
        awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i !~ /^\[/ && $i !~ /\]$/) { print $i; break } }' \
            /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null || true
    } | grep -E '^https?://' | grep -v -- '-security' | grep -E '/debian/?$' | head -n 1
}

host_cran() {
    Rscript -e 'r <- getOption("repos")[["CRAN"]]; if (is.null(r) || r == "@CRAN@") quit(status = 1); cat(r)' \
        2>/dev/null || true
}

ca_bundle=/etc/ssl/certs/ca-certificates.crt

# Runs a command inside the chroot with /proc and /dev/shm mounted in a
# private mount namespace.
in_chroot() {
    cp "$ca_bundle" "$chroot_dir/etc/ssl/certs/ca-certificates.crt"
    cp /etc/resolv.conf "$chroot_dir/etc/resolv.conf" 2>/dev/null || true
    unshare --mount --propagation private -- sh -c '
        set -e
        dir=$1; shift
        mount -t proc proc "$dir/proc"
        mkdir -p "$dir/dev/shm"
        mount -t tmpfs -o mode=1777 tmpfs "$dir/dev/shm"
        exec chroot "$dir" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"
    ' sh "$chroot_dir" "$@"
}

setup() {
    if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$recipe" ]; then
        return 0
    fi
    local mirror cran
    mirror=$(host_mirror)
    [ -n "$mirror" ] || die "no Debian mirror found in the host's apt sources"
    cran=$(host_cran)
    [ -n "$cran" ] || die "the host R has no CRAN repository in getOption('repos')"
    [ -f "$ca_bundle" ] || die "no CA bundle at $ca_bundle (Debian's ca-certificates)"
    if ! command -v debootstrap > /dev/null; then
        apt-get update -qq && apt-get install -y -qq debootstrap > /dev/null
    fi

    echo "r-current: making a sid chroot in $chroot_dir from $mirror"
    rm -rf "$chroot_dir"
    mkdir -p "$chroot_dir"
    debootstrap --variant=minbase sid "$chroot_dir" "$mirror"

    mkdir -p "$chroot_dir/etc/apt/apt.conf.d" "$chroot_dir/etc/ssl/certs"
    # The archive's sid Release file is past its Valid-Until date.
    printf 'Acquire::Check-Valid-Until "false";\n' > "$chroot_dir/etc/apt/apt.conf.d/99no-valid-until"
    printf 'deb %s sid main\n' "$mirror" > "$chroot_dir/etc/apt/sources.list"
    in_chroot sh -c 'apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends r-base-core r-base-dev libuv1-dev make > /dev/null'
    printf 'options(repos = c(CRAN = "%s"))\n' "$cran" > "$chroot_dir/etc/R/Rprofile.site.kavro"
    cat "$chroot_dir/etc/R/Rprofile.site.kavro" >> "$chroot_dir/etc/R/Rprofile.site"
    in_chroot Rscript -e 'install.packages(c("Rcpp", "testthat"), lib = "/usr/local/lib/R/site-library", Ncpus = 2L)
                          for (p in c("Rcpp", "testthat")) if (!requireNamespace(p, quietly = TRUE)) stop("could not install ", p)'
    echo "$recipe" > "$stamp"
}

check_and_test() {
    local work="$chroot_dir/tmp/kavro"
    rm -rf "$work"
    mkdir -p "$work/src"
    # The committed and uncommitted files of the checkout, without its builds.
    (cd "$root" && git ls-files -co --exclude-standard -z | xargs -0 cp --parents -t "$work/src")
    in_chroot sh -c '
        set -e
        cd /tmp/kavro
        R --version | head -n 1
        Rscript -e "cat(\"Rcpp\", format(packageVersion(\"Rcpp\")), \"testthat\", format(packageVersion(\"testthat\")), \"\n\")"
        export _R_CHECK_SYSTEM_CLOCK_=FALSE _R_CHECK_CRAN_INCOMING_=false _R_CHECK_CRAN_INCOMING_REMOTE_=false
        R CMD build src > build.log 2>&1 || { cat build.log; exit 1; }
        status=0
        R CMD check --as-cran --no-manual kavro_*.tar.gz > check.log 2>&1 || status=$?
        cat check.log
        [ "$status" -eq 0 ] || exit "$status"
        sh src/tools/check-status.sh kavro.Rcheck/00check.log
        mkdir -p lib && R CMD INSTALL --library=lib kavro_*.tar.gz > install.log 2>&1 || { cat install.log; exit 1; }
        cd src && R_LIBS=/tmp/kavro/lib Rscript tools/run-tests.R
    '
}

setup
[ "${1:-}" = "--setup" ] || check_and_test
