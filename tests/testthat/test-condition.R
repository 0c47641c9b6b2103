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
