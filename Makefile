# Developer entry points. Everything is installed into the project library
# .lib/ (not committed), so nothing outside the checkout is touched.

R       ?= R
RSCRIPT ?= Rscript
LIB     := $(CURDIR)/.lib
CHECKDIR := $(CURDIR)/.check
PKG_VERSION := $(shell sed -n 's/^Version: *//p' DESCRIPTION)
TARBALL := kavro_$(PKG_VERSION).tar.gz

export R_LIBS := $(LIB)
# The clock check asks a time server, which this network may not reach; the
# incoming checks of --as-cran ask CRAN about a package it does not hold.
export _R_CHECK_SYSTEM_CLOCK_ := FALSE
export _R_CHECK_CRAN_INCOMING_ := false
export _R_CHECK_CRAN_INCOMING_REMOTE_ := false

SOURCES := DESCRIPTION NAMESPACE $(wildcard R/*.R) $(wildcard src/*.cpp src/*.h src/Makevars) $(wildcard man/*.Rd)

.PHONY: deps install demo test check check-prefetch r-current rcpp-floor sanitize valgrind bench bench-tables instructions probe clean

deps: $(LIB)/.deps
$(LIB)/.deps: tools/install-deps.R
	$(RSCRIPT) tools/install-deps.R $(LIB) Rcpp testthat
	touch $@

install: $(LIB)/kavro/DESCRIPTION
$(LIB)/kavro/DESCRIPTION: $(LIB)/.deps $(SOURCES)
	$(R) CMD INSTALL --preclean --no-multiarch --library=$(LIB) .
	rm -f src/*.o src/*.so

demo: install
	$(RSCRIPT) tools/demo.R

test: install
	$(RSCRIPT) tools/run-tests.R

check: $(LIB)/.deps
	rm -rf $(CHECKDIR) && mkdir -p $(CHECKDIR)
	cd $(CHECKDIR) && $(R) CMD build $(CURDIR)
	cd $(CHECKDIR) && { $(R) CMD check --as-cran --no-manual $(TARBALL) > check.log 2>&1; \
	  status=$$?; cat check.log; exit $$status; }
	sh tools/check-status.sh $(CHECKDIR)/kavro.Rcheck/00check.log

# The prefetches of the lookups, as the compiler kept them.
check-prefetch: install
	bash tools/check-prefetch.sh

# The same check and the test suite under the newest R of Debian's archive,
# in a chroot cached outside the checkout (made on first use, ~6 minutes).
r-current:
	bash tools/r-current.sh

# The test suite against the oldest Rcpp that DESCRIPTION admits.
rcpp-floor: $(LIB)/.deps
	bash tools/rcpp-floor.sh

# The library built with ASan and UBSan, under the test suite.
sanitize: $(LIB)/.deps
	bash tools/sanitize.sh

# Every entry point, on valid and failing inputs, under valgrind's memcheck.
valgrind: install
	bash tools/valgrind.sh

# kavro against base R, data.table, fastmatch, collapse and vctrs (all but
# base R optional), on users' kinds of text and the sizes users have:
# bench/summary.csv, bench/ratio.png, and the run's every timing in
# bench/results.csv (not committed).
bench: install
	$(RSCRIPT) tools/install-deps.R $(LIB) bench
	$(RSCRIPT) tools/install-deps.R $(LIB) data.table || \
	  echo "data.table could not be installed: benchmarking without it"
	$(RSCRIPT) tools/install-deps.R $(LIB) fastmatch || \
	  echo "fastmatch could not be installed: benchmarking without it"
	$(RSCRIPT) tools/install-deps.R $(LIB) collapse || \
	  echo "collapse could not be installed: benchmarking without it"
	$(RSCRIPT) tools/install-deps.R $(LIB) vctrs || \
	  echo "vctrs could not be installed: benchmarking without it"
	$(RSCRIPT) bench/bench.R bench
	$(RSCRIPT) tools/bench-tables.R

# The tables of README.md and DESIGN.md, written from bench/summary.csv.
bench-tables:
	$(RSCRIPT) tools/bench-tables.R

# Instructions per element of one dense call of kavro and of collapse's
# %iin%, counted by callgrind inside the call.
instructions: install
	bash tools/instructions.sh

# The library's search against the memory system's limit of its reads.
probe: install
	$(RSCRIPT) bench/probe.R

clean:
	rm -rf $(CHECKDIR) $(CURDIR)/.lib-sanitize $(CURDIR)/.lib-rcpp-floor src/*.o src/*.so kavro_*.tar.gz
