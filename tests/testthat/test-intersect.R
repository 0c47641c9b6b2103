# cf_intersect6(): elements of y found in x, which is sorted in byte order.
# What it shares with the difference is in test-set-operations.R.

test_that("the result follows y's order and keeps y's duplicates", {
  cases <- list(
    list(x = c("a", "b", "c"), y = c("c", "a"), out = c("c", "a"), why = "all found, y's order"),
    list(x = "a", y = c("a", "a", "a"), out = c("a", "a", "a"), why = "duplicates in y"),
    list(x = c("a", "a", "b"), y = c("b", "d", "a"), out = c("b", "a"), why = "duplicates in x add nothing")
  )
  for (case in cases) {
    expect_identical(cf_intersect6(case$x, case$y), case$out, info = case$why)
  }
})
