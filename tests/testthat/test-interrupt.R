# Ctrl-C during a long call: the call stops soon, through R's interrupt
# handling, holding nothing. Each call runs in a child Rscript that the test
# interrupts with SIGINT once the child has said it is inside the call.

# How to start a child whose SIGINT has its default disposition, whatever
# this run inherited: a command started with `&` by a non-interactive shell
# has SIGINT ignored, and R (4.6 at least) keeps it so, as do its children.
# coreutils' env resets it (from version 9.0). NULL when it cannot.
default_sigint_prefix <- local({
  prefix <- NA
  function() {
    if (identical(prefix, NA)) {
      ok <- suppressWarnings(system2("env", c("--default-signal=INT", "true"),
                                     stdout = FALSE, stderr = FALSE))
      prefix <<- if (identical(ok, 0L)) "env --default-signal=INT" else ""
    }
    prefix
  }
})

# Runs `call` (R code as text, using `x`, `y`, `prefix`) in a child. The
# child's long query is an announcing ALTREP vector: its first element read,
# which kavro makes inside the call, writes the child's pid to a file. Only
# then is SIGINT sent. Gives back list(seen = class of what ended the call,
# cells_left = Ncells the call left behind), or list(skip = why), or
# list(failure = what went wrong, with the child's output).
interrupted_in_child <- function(setup, deadline = 120) {
  dir <- tempfile("interrupt-")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  announced <- file.path(dir, "inside")
  result <- file.path(dir, "result.rds")
  exited <- file.path(dir, "exit-status")
  script <- file.path(dir, "child.R")
  writeLines(c(
    "suppressPackageStartupMessages(library(kavro))",
    sprintf("dll <- dyn.load(%s)", deparse(altrep_fixture_path())),
    sprintf("announced <- %s", deparse(announced)),
    "announcing <- function(n, s) .Call(dll$fixture_announcing_string, as.double(n), c(s, announced))",
    "save <- function(value) { saveRDS(value, paste0(result, '.part')); file.rename(paste0(result, '.part'), result) }",
    sprintf("result <- %s", deparse(result)),
    # A signal ignored or blocked here cannot reach the call at all.
    "status <- tryCatch(readLines('/proc/self/status'), error = function(e) character())",
    "mask <- function(field) { v <- sub('^[^:]*:\\\\s*', '', grep(paste0('^', field, ':'), status, value = TRUE)); length(v) == 1L && bitwAnd(strtoi(substring(v, nchar(v)), 16L), 2L) != 0L }",
    "if (mask('SigIgn') || mask('SigBlk')) { save(list(skip = 'SIGINT is ignored or blocked in the child, so Ctrl-C cannot be delivered')); quit(save = 'no') }",
    "cells <- function() { invisible(gc()); gc()[1L, 1L] }",
    "cf_setdiff1('a', 'b'); cf_intersect6('a', 'b')   # one-time allocations are not counted",
    # The inputs are made after the count and dropped before the next, so a
    # hold kept on them by the call shows as a million cells.
    "before <- cells()",
    setup,
    "seen <- tryCatch({ call(); 'finished' }, interrupt = function(e) class(e), error = function(e) class(e))",
    "rm(x, y)",
    "save(list(seen = seen, cells_left = cells() - before))"
  ), script)

  rscript <- shQuote(file.path(R.home("bin"), "Rscript"))
  libs <- paste(.libPaths(), collapse = .Platform$path.sep)
  cmd <- sprintf("%s %s --vanilla %s > %s 2>&1; echo $? > %s",
                 default_sigint_prefix(), rscript, shQuote(script),
                 shQuote(file.path(dir, "log")), shQuote(exited))
  system2("/bin/sh", c("-c", shQuote(cmd)), wait = FALSE,
          env = paste0("R_LIBS=", shQuote(libs)))

  child_log <- function() {
    log <- file.path(dir, "log")
    paste(if (file.exists(log)) readLines(log, warn = FALSE) else "(no output)", collapse = "\n")
  }
  # Waits until one of the files exists, or the deadline passes.
  wait_for <- function(files) {
    start <- Sys.time()
    while (!any(file.exists(files))) {
      if (difftime(Sys.time(), start, units = "secs") > deadline) return(FALSE)
      Sys.sleep(0.02)
    }
    TRUE
  }

  if (!wait_for(c(announced, exited))) {
    return(list(failure = paste("the child never said it was inside the call within",
                                deadline, "s:\n", child_log())))
  }
  if (file.exists(announced)) {
    pid <- as.integer(readLines(announced))
    tools::pskill(pid, tools::SIGINT)
    if (!wait_for(exited)) {
      tools::pskill(pid, tools::SIGKILL)
      return(list(failure = paste("the call went on for", deadline, "s after SIGINT:\n",
                                  child_log())))
    }
  }
  if (!file.exists(result)) {
    return(list(failure = paste("the child ended without a result:\n", child_log())))
  }
  readRDS(result)
}

test_that("Ctrl-C stops a long lookup through R's interrupt handling, holding nothing", {
  skip_on_cran()   # children sent signals
  skip_on_os("windows")
  altrep_fixture_path()   # compiled here, once, before any child starts
  # Without the check, each of these runs for minutes. Each query is one
  # long text, which every lookup reads whole; a reference of a million
  # strings made inside the call would leave a million cells behind if the
  # call kept its hold on it.
  reference <- "x <- paste0(strrep('p', 300), sprintf('%07d', seq_len(1e6)))"
  cases <- list(
    setdiff = c(reference,
                "y <- announcing(2147483647, strrep('b', 1e4))",
                "call <- function() cf_setdiff1(x, y)"),
    intersect = c(reference,
                  "y <- announcing(1e7, strrep('p', 1e5))",
                  "call <- function() cf_intersect6(x, y)"),
    # No query: the reference's first element is read as the result is
    # filled, 40 million of them.
    fill = c("x <- announcing(4e7, 'b')",
             "y <- character()",
             "call <- function() cf_setdiff1(x, y)")
  )
  for (name in names(cases)) {
    seen <- interrupted_in_child(cases[[name]])
    if (!is.null(seen$skip)) skip_needed(seen$skip)
    if (!is.null(seen$failure)) {
      fail(paste0(name, ": ", seen$failure))
      next
    }
    expect_identical(seen$seen, c("interrupt", "condition"), info = name)
    expect_lt(seen$cells_left, 1e5, label = paste("cells left by the interrupted", name))
  }
})

test_that("Ctrl-C stops a long sort through R's interrupt handling, holding nothing", {
  skip_on_cran()   # children sent signals
  skip_on_os("windows")
  altrep_fixture_path()
  # 2^31 - 1 equal strings, read by element: without the check the scan for
  # order runs on to the end and the call returns.
  seen <- interrupted_in_child(c("x <- announcing(2147483647, strrep('s', 100))",
                                 "y <- NULL",
                                 "call <- function() cf_sort(x)"))
  if (!is.null(seen$skip)) skip_needed(seen$skip)
  if (!is.null(seen$failure)) fail(seen$failure)
  expect_identical(seen$seen, c("interrupt", "condition"))
  expect_lt(seen$cells_left, 1e5, label = "cells left by the interrupted sort")
})

test_that("a call asks R for interrupts at most once in every 10 ms it runs", {
  skip_on_os("windows")   # R_PolledEvents belongs to R's Unix event loop
  # Every ask runs R's event handlers, which a front end or a package can
  # make costly (tcltk's take tens of microseconds), so a call must not ask
  # at every few thousand elements. R's own evaluation may ask once.
  n <- 2e5
  x <- sort(sprintf("key%07d", sample.int(1e7, n)), method = "radix")
  y <- sample(c(sample(x, n / 2), sprintf("other%07d", seq_len(n / 2))))
  ref <- cf_reference(x)
  members <- stats::setNames(as.list(seq_len(n)), sprintf("m%07d", seq_len(n)))
  calls <- list(
    intersect = quote(cf_intersect6(x, y)),
    setdiff = quote(cf_setdiff1(x, y)),
    `in` = quote(cf_in(x, y)),
    reference = quote(cf_intersect6(ref, y)),
    sort = quote(cf_sort(y)),
    is_sorted = quote(cf_is_sorted(x)),
    gather = quote(cf_special1(members, list(names(members)), 1))
  )
  event_polls(TRUE)
  on.exit(event_polls(FALSE))
  for (name in names(calls)) {
    before <- event_polls()
    started <- proc.time()[["elapsed"]]
    eval(calls[[name]])
    ran <- proc.time()[["elapsed"]] - started
    asked <- event_polls() - before
    expect_lte(asked, floor(ran / 0.01) + 1, label = paste("asks of", name, "in", ran, "s"))
  }
})

test_that("a time limit reached inside a long call is R's error, not an interrupt", {
  # R's check for interrupts also enforces setTimeLimit(); a call that polls
  # must raise what that check raises. Each call takes far longer than the
  # limit, and polls every few milliseconds.
  skip_on_cran()   # three million strings
  x <- sprintf("k%07d", seq_len(3e6))
  y <- x[c(seq(1, 3e6, by = 2), seq(2, 3e6, by = 2))]   # out of order
  limited <- function(expr) {
    on.exit(setTimeLimit(elapsed = Inf))
    tryCatch({
      setTimeLimit(elapsed = 0.05, transient = TRUE)
      force(expr)
      "no error"
    }, error = conditionMessage, interrupt = function(i) "an interrupt")
  }
  calls <- list(
    `cf_in()` = function() cf_in(x, y),
    `cf_setdiff1()` = function() cf_setdiff1(x, y),
    `cf_sort()` = function() cf_sort(y)
  )
  for (name in names(calls)) {
    expect_identical(limited(calls[[name]]()), "reached elapsed time limit", label = name)
  }
  expect_identical(cf_in(x, y[1:3]), rep(TRUE, 3))
})
