# Runs the testthat suite against the installed package and ends with one
# line of counts, "N passed, N failed"; exits non-zero on any failure.
library(testthat)
results <- test_dir("tests/testthat", package = "kavro",
                    load_package = "installed", stop_on_failure = FALSE,
                    reporter = SummaryReporter$new(show_praise = FALSE))
df <- as.data.frame(results)
failed <- sum(df$failed) + sum(df$error)
passed <- sum(df$nb) - sum(df$failed) - sum(df$skipped)
cat(sprintf("%d passed, %d failed\n", passed, failed))
quit(status = if (failed > 0) 1L else 0L, save = "no")
