# Developer entry points. Everything is installed into the project library
# .lib/ (not committed), so nothing outside the checkout is touched.

R       ?= R
RSCRIPT ?= Rscript
LIB     := $(CURDIR)/.lib
CHECKDIR := $(CURDIR)/.check
PKG_VERSION := $(shell sed -n 's/^Version: *//p' DESCRIPTION)
TARBALL := kavro_$(PKG_VERSION).tar.gz

export R_LIBS := $(LIB)
# The clock check asks a time server, which this network may not reach.
export _R_CHECK_SYSTEM_CLOCK_ := FALSE

SOURCES := DESCRIPTION NAMESPACE $(wildcard R/*.R) $(wildcard src/*.cpp src/*.h src/Makevars) $(wildcard man/*.Rd)

.PHONY: deps install demo test check sanitize valgrind bench clean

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
	cd $(CHECKDIR) && { $(R) CMD check --no-manual $(TARBALL) > check.log 2>&1; \
	  status=$$?; cat check.log; exit $$status; }
	@! grep -Eq '^Status:.*(ERROR|WARNING)' $(CHECKDIR)/check.log || \
	  { echo "R CMD check reported errors or warnings"; exit 1; }

# The library built with ASan and UBSan, under the test suite.
sanitize: $(LIB)/.deps
	bash tools/sanitize.sh

# Every entry point, on valid and failing inputs, under valgrind's memcheck.
valgrind: install
	bash tools/valgrind.sh

# kavro against base R and data.table (optional): bench/results.csv, bench/ratio.png.
bench: install
	$(RSCRIPT) tools/install-deps.R $(LIB) bench
	$(RSCRIPT) tools/install-deps.R $(LIB) data.table || \
	  echo "data.table could not be installed: benchmarking without it"
	$(RSCRIPT) bench/bench.R bench

clean:
	rm -rf $(CHECKDIR) $(CURDIR)/.lib-sanitize src/*.o src/*.so kavro_*.tar.gz
