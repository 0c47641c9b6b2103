# cf_setdiff1(): x, sorted in byte order, without what the lookups of y land
# on. What it shares with the intersection is in test-set-operations.R.

test_that("one copy goes per distinct text of y, x's order kept", {
  cases <- list(
    list(x = c("a", "b", "c"), y = "b", out = c("a", "c"), why = "x's order kept"),
    list(x = c("a", "a", "b"), y = "a", out = c("a", "b"), why = "one copy per distinct text"),
    list(x = c("a", "a", "a", "a"), y = "a", out = c("a", "a", "a"), why = "the copy landed on"),
    list(x = c("a", "b"), y = c("a", "a"), out = "b", why = "duplicates in y count once"),
    list(x = c("a", "a", "b"), y = c("a", "a", "a"), out = c("a", "b"), why = "... even over copies in x")
  )
  for (case in cases) {
    expect_identical(cf_setdiff1(case$x, case$y), case$out, info = case$why)
  }
})

test_that("the order of y makes no difference", {
  x <- sort(c("a", "a", "b", "c", "c", "c", "d"), method = "radix")
  y <- c("c", "a", "z", "c", "d")
  expected <- cf_setdiff1(x, y)
  set.seed(1)
  for (i in 1:20) expect_identical(cf_setdiff1(x, sample(y)), expected)
})

test_that("the copy that goes is the one the search lands on", {
  # Equal bytes under four marks: equal texts, but each mark its own string,
  # so the marks left in the result show which position was taken away.
  marks <- c("unknown", "UTF-8", "latin1", "bytes", "UTF-8")
  landed <- c(`1` = 1, `2` = 1, `3` = 2, `4` = 2, `5` = 3)   # floor((n - 1) / 2) + 1
  for (n in 1:5) {
    x <- vapply(marks[seq_len(n)], function(m) marked("c3a9", m), "", USE.NAMES = FALSE)
    out <- cf_setdiff1(x, c(marked("c3a9", "latin1"), marked("c3a9", "bytes")))
    expect_identical(Encoding(out), Encoding(x[-landed[[n]]]), info = n)
  }
})

test_that("the result holds x's own strings", {
  x <- c(k1 = "a", k2 = marked("c3a9", "bytes"), k3 = marked("c3a9", "latin1"))
  expect_identical(Encoding(cf_setdiff1(x, "a")), c("bytes", "latin1"))
})
