# Runs the testthat suite against the installed package and ends with one
# line of counts, "N passed, N failed, N skipped"; exits non-zero on any
# failure.
#
# Files run in parallel (DESCRIPTION's Config/testthat/parallel), one worker
# per core the run may use unless TESTTHAT_CPUS says otherwise. The long and
# fragile tests (children under a memory limit or sent SIGINT, a read of
# 2^31 - 1 elements) skip under CRAN's check but run here: NOT_CRAN is set.
# Those that need this machine's facilities (the ALTREP fixture, SIGINT
# reaching a child, /proc) fail here rather than skip, unless the caller set
# KAVRO_REQUIRE_ALL=false.
library(testthat)
Sys.setenv(NOT_CRAN = "true")
if (!nzchar(Sys.getenv("KAVRO_REQUIRE_ALL"))) Sys.setenv(KAVRO_REQUIRE_ALL = "true")
if (!nzchar(Sys.getenv("TESTTHAT_CPUS"))) {
  # The cores this process may run on (taskset, a container's cpuset), where
  # the system tells; detectCores() counts the machine's.
  cores <- tryCatch(length(parallel::mcaffinity()), error = function(e) NA)
  if (is.na(cores) || cores < 1L) cores <- parallel::detectCores()
  Sys.setenv(TESTTHAT_CPUS = max(2L, cores, na.rm = TRUE))
}
# The ALTREP fixture is compiled once here, before the workers start, and
# loaded by each of them from the path they inherit.
local({
  helpers <- new.env()
  sys.source("tests/testthat/helper-children.R", envir = helpers)
  built <- helpers$build_altrep_fixture()
  if (is.null(built$path)) message(built$failure) else Sys.setenv(KAVRO_ALTREP_FIXTURE = built$path)
})
results <- test_dir("tests/testthat", package = "kavro",
                    load_package = "installed", stop_on_failure = FALSE,
                    reporter = SummaryReporter$new(show_praise = FALSE))
df <- as.data.frame(results)
failed <- sum(df$failed) + sum(df$error)
skipped <- sum(df$skipped)
passed <- sum(df$nb) - sum(df$failed) - skipped
cat(sprintf("%d passed, %d failed, %d skipped\n", passed, failed, skipped))
quit(status = if (failed > 0) 1L else 0L, save = "no")
