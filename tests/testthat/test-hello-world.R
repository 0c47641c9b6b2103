# rcpp_hello_world(): the fixed example list.

test_that("it returns the same unnamed two-member list every time", {
  expected <- list(c("foo", "bar"), c(0, 1))
  first <- rcpp_hello_world()
  expect_identical(first, expected)
  expect_null(attributes(first))
  expect_null(attributes(first[[1]]))
  expect_type(first[[2]], "double")
  expect_null(first[["foo"]])

  first[[1]][1] <- "changed"
  expect_identical(rcpp_hello_world(), expected)
})
