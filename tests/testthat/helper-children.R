# Fixtures built or run outside the test process: ALTREP vectors from a few
# lines of C, and child R processes for calls that could crash R, need a
# memory limit, or are interrupted.

# Compiles the ALTREP fixture (fixtures/altrep_fixture.c) in a new directory
# and gives list(path = its library), or list(failure = why) where it cannot
# be built. The test runner calls this once for all its workers.
build_altrep_fixture <- function() {
  cc <- suppressWarnings(system2(file.path(R.home("bin"), "R"), c("CMD", "config", "CC"),
                                 stdout = TRUE, stderr = FALSE))
  if (!length(cc) || !nzchar(Sys.which(strsplit(cc[[1L]], " ")[[1L]][[1L]]))) {
    return(list(failure = "no C compiler for the ALTREP fixture"))
  }
  dir <- tempfile("altrep-fixture-")
  dir.create(dir)
  src <- file.path(dir, "altrep_fixture.c")
  file.copy(test_path("fixtures", "altrep_fixture.c"), src)
  out <- suppressWarnings(system2(file.path(R.home("bin"), "R"),
                                  c("CMD", "SHLIB", shQuote(src)), stdout = TRUE, stderr = TRUE))
  lib <- file.path(dir, paste0("altrep_fixture", .Platform$dynlib.ext))
  if (!file.exists(lib)) {
    return(list(failure = paste(c("the ALTREP fixture did not build:", out), collapse = "\n")))
  }
  list(path = lib)
}

# Skips a test that this machine cannot run, or fails it where the runner
# says that every such test must run here (KAVRO_REQUIRE_ALL, set by
# `make test`): the ALTREP fixture, the interrupt and memory-limit children.
skip_needed <- function(why) {
  if (identical(Sys.getenv("KAVRO_REQUIRE_ALL"), "true")) {
    stop("this test must run here, but ", why, call. = FALSE)
  }
  skip(why)
}

# Loads the ALTREP fixture: the runner's build (KAVRO_ALTREP_FIXTURE), or one
# made by this process on first use; skips the test where it cannot be had.
altrep_fixture <- local({
  dll <- NULL
  function() {
    if (is.null(dll)) {
      lib <- Sys.getenv("KAVRO_ALTREP_FIXTURE")
      if (!nzchar(lib) || !file.exists(lib)) {
        built <- build_altrep_fixture()
        if (is.null(built$path)) skip_needed(built$failure)
        lib <- built$path
      }
      dll <<- dyn.load(lib)
    }
    dll
  }
})

# The path of the compiled fixture, for child processes to load.
altrep_fixture_path <- function() altrep_fixture()[["path"]]

# A character vector of n elements that are all the string s.
same_string <- function(n, s) .Call(altrep_fixture()$fixture_same_string, as.double(n), s)
# A character vector of n elements whose every read raises an R error.
failing_string <- function(n) .Call(altrep_fixture()$fixture_failing_string, as.double(n))
# The strings of s as a vector read only by element; reading element
# `refuse` (1-based) is an R error (only its first read, with once = TRUE).
# wrapped_reads() tells how many elements have been read.
wrapped_string <- function(s, refuse = 0, once = FALSE) {
  .Call(altrep_fixture()$fixture_wrapped_string, s, as.double(refuse), once)
}
wrapped_reads <- function(x) .Call(altrep_fixture()$fixture_wrapped_reads, x)
# "f0000000", "f0000001", ... (n of them, in byte order), each made afresh
# when it is read, so that nothing but the reader holds it.
fresh_string <- function(n) .Call(altrep_fixture()$fixture_fresh_string, as.double(n))
# Writes s into x[i] in place, as C code may: x changes, and so does every
# variable that shares it.
set_string_in_place <- function(x, i, s) {
  invisible(.Call(altrep_fixture()$fixture_set_string, x, as.double(i), s))
}
# How many times R has polled its event handlers, as every check for an
# interrupt does, since event_polls(TRUE) began to count them; FALSE stops.
event_polls <- function(on = TRUE) .Call(altrep_fixture()$fixture_event_polls, on)
# The integers 1:n as a vector that refuses to be expanded.
lazy_integer <- function(n) .Call(altrep_fixture()$fixture_lazy_integer, as.double(n))

# Runs R code (a character vector of lines) in a child Rscript with this
# run's library path and returns its output lines, with the exit status as
# attribute "status". `prefix` is shell code run before R starts (a ulimit).
run_child <- function(code, prefix = "") {
  script <- tempfile("child-", fileext = ".R")
  on.exit(unlink(script))
  writeLines(c("suppressPackageStartupMessages(library(kavro))", code), script)
  rscript <- shQuote(file.path(R.home("bin"), "Rscript"))
  cmd <- paste(prefix, rscript, "--vanilla", shQuote(script), "2>&1")
  libs <- paste(.libPaths(), collapse = .Platform$path.sep)
  out <- suppressWarnings(system2("/bin/sh", c("-c", shQuote(cmd)), stdout = TRUE,
                                  env = paste0("R_LIBS=", shQuote(libs))))
  status <- attr(out, "status")
  structure(out, status = if (is.null(status)) 0L else status)
}

# Skips a test whose measure AddressSanitizer's runtime distorts.
skip_under_asan <- function(why) {
  skip_if(grepl("libasan", Sys.getenv("LD_PRELOAD")), why)
}

# Runs R code in a child Rscript under a limit on its address space (kb),
# with rss_mb() (the resident size after a collection) and failure(expr)
# (the message of the error expr raises, or "no failure") at hand; skips
# where such a child cannot be measured here.
memory_child <- function(code, kb = 4000000) {
  skip_on_cran()   # children under ulimit: slow, and fragile on other machines
  skip_on_os(c("windows", "mac", "solaris"))
  if (!file.exists("/proc/self/status")) skip_needed("there is no /proc to read the resident size from")
  skip_under_asan("AddressSanitizer reserves more address space than the limit allows")
  run_child(c(
    "rss_mb <- function() {",
    "  invisible(gc())",
    "  line <- grep('^VmRSS:', readLines('/proc/self/status'), value = TRUE)",
    "  as.numeric(gsub('[^0-9]', '', line)) / 1024",
    "}",
    "failure <- function(expr) tryCatch({ expr; 'no failure' }, error = conditionMessage)",
    code
  ), prefix = sprintf("ulimit -v %.0f;", kb))
}
