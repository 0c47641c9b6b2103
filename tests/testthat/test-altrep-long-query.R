# A query as long as a 32-bit length allows. This file runs first (by its
# name), so that its long child overlaps the rest of a parallel run.

test_that("a query of 2^31 - 1 elements is looked up to its last element", {
  # A crash here would take the test run with it: run in a child. The child
  # reads every element through R's ALTREP dispatch, about half a minute.
  skip_on_cran()
  out <- run_child(c(
    sprintf("dll <- dyn.load(%s)", deparse(altrep_fixture_path())),
    "y <- .Call(dll$fixture_same_string, 2147483647, 'b')",
    "cat('result:', deparse(cf_setdiff1(c('a', 'b', 'c'), y)), '\\n')"
  ))
  expect_identical(attr(out, "status"), 0L, label = paste(out, collapse = "\n"))
  expect_true('result: c("a", "c") ' %in% out, label = paste(out, collapse = "\n"))
})
