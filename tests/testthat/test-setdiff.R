# cf_setdiff1(): x, sorted in byte order, without what the lookups of y land on.

test_that("elements of x whose text y holds are taken away, x's order kept", {
  cases <- list(
    list(x = character(), y = c("a", "b"), out = character(), why = "x empty"),
    list(x = c("a", "b"), y = character(), out = c("a", "b"), why = "y empty"),
    list(x = character(), y = character(), out = character(), why = "both empty"),
    list(x = c("a", "b"), y = "d", out = c("a", "b"), why = "nothing of y in x"),
    list(x = c("a", "b"), y = c("b", "a"), out = character(), why = "everything taken"),
    list(x = c("a", "b", "c"), y = "b", out = c("a", "c"), why = "x's order kept"),
    list(x = c("a", "a", "b"), y = "a", out = c("a", "b"), why = "one copy per distinct text"),
    list(x = c("a", "a", "a", "a"), y = "a", out = c("a", "a", "a"), why = "the copy landed on"),
    list(x = c("a", "b"), y = c("a", "a"), out = "b", why = "duplicates in y count once"),
    list(x = c("a", "a", "b"), y = c("a", "a", "a"), out = c("a", "b"), why = "... even over copies in x"),
    list(x = c("b", "a"), y = "a", out = c("b", "a"), why = "unsorted x keeps what it misses"),
    list(x = c("a", "B"), y = "B", out = c("a", "B"), why = "collation order is not byte order"),
    list(x = c("B", "a"), y = "B", out = "a", why = "byte order"),
    list(x = c("a", "ab"), y = "a", out = "ab", why = "a prefix is not equal"),
    list(x = c("", "a"), y = "", out = "a", why = "empty text")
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

test_that("the result holds x's own strings, without attributes", {
  x <- c(k1 = "a", k2 = marked("c3a9", "bytes"), k3 = marked("c3a9", "latin1"))
  out <- cf_setdiff1(x, "a")
  expect_null(attributes(out))
  expect_identical(Encoding(out), c("bytes", "latin1"))
})

test_that("NA and the text \"NA\" remove each other", {
  expect_identical(cf_setdiff1(c(NA, "b"), "NA"), "b")
  expect_identical(cf_setdiff1(c("NA", "b"), NA_character_), "b")
  expect_identical(cf_setdiff1(c(NA, "b"), "c"), c(NA, "b"))
})

test_that("the same character in different bytes is not removed", {
  expect_identical(cf_setdiff1(marked("c3a9", "UTF-8"), marked("e9", "latin1")),
                   marked("c3a9", "UTF-8"))
})

test_that("arguments are converted and refused as for the intersection", {
  expect_identical(cf_setdiff1(c("1", "2", "3"), 2), c("1", "3"))
  expect_identical(cf_setdiff1(factor(c("a", "b")), "a"), "b")
  cond <- condition_of(cf_setdiff1("a", NULL))
  expect_s3_class(cond, "Rcpp::not_compatible")
  expect_identical(conditionCall(cond), quote(cf_setdiff1("a", NULL)))
  long <- as.character(seq_len(2^31))
  expect_error(cf_setdiff1(long, "a"), "has 2147483648 elements", class = "Rcpp::exception")
  expect_error(cf_setdiff1("a", long), "has 2147483648 elements", class = "Rcpp::exception")
})
