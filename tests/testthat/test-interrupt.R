# Ctrl-C during a long call: the call stops soon, through R's interrupt
# handling, holding nothing. Each call runs in a forked child that the test
# interrupts with SIGINT once the call has started.

# Runs call(ready) in a child; call makes its inputs, calls ready() and then
# the long operation. SIGINT is sent `after` seconds after ready(). Gives
# back the class of the condition that ended the call and the Ncells the call
# left behind, or NULL when the child did not finish within `deadline`
# seconds.
interrupted_in_child <- function(call, after = 0.5, deadline = 15) {
  started <- tempfile("started-")
  on.exit(unlink(started))
  job <- parallel::mcparallel({
    cells <- function() { invisible(gc()); gc()[1L, 1L] }
    cf_setdiff1("a", "b")   # one-time allocations are not counted
    cf_intersect6("a", "b")
    before <- cells()
    seen <- tryCatch({ call(function() writeLines("started", started)); "finished" },
                     interrupt = function(e) class(e), error = function(e) class(e))
    list(seen = seen, cells_left = cells() - before)
  }, silent = TRUE)
  waited <- 0
  while (!file.exists(started) && waited < deadline) {
    Sys.sleep(0.05)
    waited <- waited + 0.05
  }
  Sys.sleep(after)
  tools::pskill(job$pid, tools::SIGINT)
  res <- parallel::mccollect(job, wait = FALSE, timeout = deadline)
  if (is.null(res)) {
    tools::pskill(job$pid, tools::SIGKILL)
    parallel::mccollect(job, wait = TRUE)
    return(NULL)
  }
  res[[1L]]
}

test_that("Ctrl-C stops a long lookup through R's interrupt handling, holding nothing", {
  skip_on_os("windows")
  # Without the check, each of these runs for half a minute or more, far past
  # the deadline. Texts with a long shared prefix make every comparison slow;
  # a reference of a million strings made inside the call would leave a
  # million cells behind if the call kept its hold on it.
  prefix <- strrep("p", 300)
  reference <- function() paste0(prefix, sprintf("%07d", seq_len(1e6)))
  calls <- list(
    setdiff = function(ready) {
      x <- reference()
      y <- same_string(2147483647, "b")
      ready()
      cf_setdiff1(x, y)
    },
    intersect = function(ready) {
      x <- reference()
      y <- same_string(1e7, paste0(prefix, "0500000x"))
      ready()
      cf_intersect6(x, y)
    }
  )
  for (name in names(calls)) {
    seen <- interrupted_in_child(calls[[name]])
    expect_false(is.null(seen), label = paste(name, "stopped before the deadline"))
    expect_identical(seen$seen, c("interrupt", "condition"), info = name)
    expect_lt(seen$cells_left, 1e5, label = paste("cells left by the interrupted", name))
  }
})
