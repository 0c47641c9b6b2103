# The condition object that a failure raises in R.

test_that("a failure raises Rcpp's condition with the wrapper's call", {
  cond <- condition_of(cf_intersect6(NULL, "a"))
  expect_s3_class(cond, c("Rcpp::not_compatible", "C++Error", "error", "condition"),
                  exact = TRUE)
  expect_named(cond, c("message", "call", "cppstack"))
  expect_identical(cond$call, quote(cf_intersect6(NULL, "a")))
  expect_identical(conditionMessage(cond), "Not compatible with STRSXP: [type=NULL].")
})

test_that("the call is that of the function that called .Call, however deep", {
  outer <- function(v) cf_intersect6(v, "a")
  expect_identical(conditionCall(condition_of(outer(NULL))), quote(cf_intersect6(v, "a")))
  expect_identical(conditionCall(condition_of(lapply(list(NULL), cf_intersect6, "a"))),
                   quote(FUN(X[[i]], ...)))
})

test_that("R prints the failing call and message", {
  expect_error(cf_intersect6(NULL, "a"), "Not compatible with STRSXP: \\[type=NULL\\]\\.",
               class = "C++Error")
  out <- tryCatch(cf_intersect6(NULL, "a"), error = function(e) conditionCall(e))
  expect_identical(deparse(out), 'cf_intersect6(NULL, "a")')
  printed <- try(cf_intersect6(NULL, "a"), silent = TRUE)
  expect_identical(as.character(printed),
                   "Error in cf_intersect6(NULL, \"a\") : \n  Not compatible with STRSXP: [type=NULL].\n")
})

test_that("handlers for error, C++Error and the exception class all catch it", {
  for (class in c("error", "C++Error", "Rcpp::not_compatible", "condition")) {
    handlers <- setNames(list(function(e) "caught"), class)
    expect_identical(do.call(tryCatch, c(list(quote(cf_intersect6(NULL, "a"))), handlers)),
                     "caught", info = class)
  }
})

test_that("a caller's sys.calls, however it misbehaves, changes nothing of the condition", {
  # A crash here would take the test run with it: run in a child.
  out <- run_child(c(
    "show <- function(label) {",
    "  cond <- tryCatch(cf_intersect6(NULL, 'a'), error = identity)",
    "  cat(label, class(cond), conditionMessage(cond), deparse(conditionCall(cond)), sep = ' | ')",
    "  cat('\\n')",
    "}",
    "show('base')",
    "sys.calls <- function() 'x'; show('global returning a string')",
    "sys.calls <- function() stop('no calls'); show('global raising an error')",
    "rm(sys.calls)",
    "attach(list(sys.calls = function() list(1)), name = 'masking'); show('attached')"
  ))
  expect_identical(attr(out, "status"), 0L, label = paste(out, collapse = "\n"))
  expected <- paste("Rcpp::not_compatible | C++Error | error | condition",
                    "Not compatible with STRSXP: [type=NULL].", 'cf_intersect6(NULL, "a")', sep = " | ")
  for (label in c("base", "global returning a string", "global raising an error", "attached")) {
    expect_true(paste(label, expected, sep = " | ") %in% out,
                label = paste0(label, ":\n", paste(out, collapse = "\n")))
  }
})

test_that("failures raise classed conditions after Rcpp's namespace is loaded again", {
  # Unloading Rcpp's namespace keeps its library, whose condition cache then
  # points at freed memory; the conditions must not be built from it. The
  # junk makes R reuse that memory. A crash would take the run with it, so
  # this runs in a child, the last cycles under gctorture.
  out <- run_child(c(
    "failing <- list(",
    "  not_compatible = function() cf_intersect6('a', list('a')),",
    "  exception = function() cf_special1(list(a = 1), list('b'), 1),",
    "  eval_error = function() cf_special1(list(a = structure(1, class = 'k')), list('a'), 1))",
    "as.character.k <- function(x, ...) stop('no text')",
    "for (cycle in 1:6) {",
    "  unloadNamespace('kavro'); unloadNamespace('Rcpp'); invisible(gc())",
    "  junk <- lapply(1:2000, function(k) integer(k %% 7))",
    "  suppressPackageStartupMessages(library(kavro))",
    "  if (cycle > 4) gctorture(TRUE)",
    "  for (name in names(failing)) {",
    "    cond <- tryCatch(failing[[name]](), error = identity)",
    "    gctorture(FALSE)",
    "    cat(cycle, name, class(cond), '|', conditionMessage(cond), '|',",
    "        deparse(conditionCall(cond)), '\\n')",
    "    if (cycle > 4) gctorture(TRUE)",
    "  }",
    "  gctorture(FALSE)",
    "  cat(cycle, 'result', cf_intersect6(c('a', 'b'), c('b', 'z')), '\\n')",
    "}"
  ))
  expect_identical(attr(out, "status"), 0L, label = paste(out, collapse = "\n"))
  expected <- c(
    not_compatible = paste("Rcpp::not_compatible C++Error error condition |",
                           "Not compatible with STRSXP: [type=list]. |", 'cf_intersect6("a", list("a"))'),
    exception = paste("Rcpp::exception C++Error error condition | not found |",
                      'cf_special1(list(a = 1), list("b"), 1)'),
    eval_error = paste("Rcpp::eval_error C++Error error condition | Evaluation error: no text. |",
                       'cf_special1(list(a = structure(1, class = "k")), list("a"), 1)')
  )
  for (cycle in 1:6) {
    for (name in names(expected)) {
      expect_true(paste(cycle, name, expected[[name]], "") %in% out,
                  label = paste0("cycle ", cycle, ", ", name, ":\n", paste(out, collapse = "\n")))
    }
    expect_true(paste(cycle, "result b ") %in% out, label = paste("cycle", cycle, "result"))
  }
})
