# Every type in every argument position, in child processes (fuzz-child.R),
# and the cost of many failing calls.

run_fuzz_batch <- function(mode, seed = 0L, n = 0L) {
  progress <- tempfile("fuzz-progress-")
  on.exit(unlink(progress))
  out <- suppressWarnings(system2(
    file.path(R.home("bin"), "Rscript"),
    c("--vanilla", shQuote(test_path("fuzz-child.R")), mode, seed, n, shQuote(progress)),
    stdout = TRUE, stderr = TRUE,
    env = paste0("R_LIBS=", shQuote(paste(.libPaths(), collapse = .Platform$path.sep)))
  ))
  status <- attr(out, "status")
  last <- if (file.exists(progress)) utils::tail(readLines(progress), 1L) else character()
  list(status = if (is.null(status)) 0L else status, out = out, last = last)
}

test_that("no input of any type crashes an entry point or escapes as a non-error", {
  batches <- list(list("exhaustive"), list("random", 1L, 3000L), list("random", 2L, 3000L),
                  list("random", 3L, 3000L))
  for (batch in batches) {
    run <- do.call(run_fuzz_batch, batch)
    label <- paste(unlist(batch), collapse = " ")
    expect_identical(run$status, 0L,
                     label = sprintf("exit status of batch '%s' (last input: %s)", label,
                                     paste(run$last, collapse = "")))
    expect_true("violations: 0 " %in% run$out,
                label = sprintf("batch '%s' without violations:\n%s", label,
                                paste(run$out, collapse = "\n")))
  }
})

test_that("10,000 failing calls leave no memory behind", {
  failing <- list(
    function() cf_intersect6(NULL, "a"),
    function() cf_setdiff1("a", classed("kavro_test_error")),
    function() cf_intersect6(classed("kavro_test_list"), "a"),
    function() cf_special1(list(a = "x"), list("b"), 1),
    function() cf_special1(list("x"), list("a"), 1),
    function() cf_special1(classed("kavro_test_error"), list("a"), 1),
    function() cf_special1(list(a = list()), list("a"), 1),
    function() cf_special1(list(a = "x"), list("a"), 0),
    function() cf_special1(list(a = "x"), list("a"), "1"),
    function() cf_special1(list(a = classed("kavro_test_error")), list("a"), 1)
  )
  i <- 0L
  one_failure <- function() {
    i <<- i %% length(failing) + 1L
    tryCatch(failing[[i]](), error = function(e) NULL)
  }
  expect_lt(cells_left_by(one_failure, 10000L), 1000)
})
