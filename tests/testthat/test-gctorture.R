# Every operation with a collection at every allocation: a string or vector
# used while unprotected would be collected under it and show up here as a
# wrong result or a crash.

under_torture <- function(expr) {
  gctorture(TRUE)
  on.exit(gctorture(FALSE))
  expr
}

test_that("valid calls give their results under gctorture", {
  x <- c("a", "b", "c", "c", marked("c3a9", "latin1"))
  members <- list(s = c("p", NA), f = factor(c("u", "v")), n = 1:2, y = quote(sym))
  got <- under_torture(list(
    cf_intersect6(x, c("c", "z", "a", marked("c3a9", "UTF-8"))),
    cf_intersect6(c("1", "2.5"), c(2.5, 1, 3)),             # as.character() runs
    cf_setdiff1(x, c("c", "a", "c")),
    cf_setdiff1(factor(c("a", "b")), 2L),
    cf_in(c("1", "2.5"), c(2.5, 1, 3)),
    cf_match(c("1", "2.5"), c(2.5, 1, 3)),
    cf_intersect6(cf_reference(c(1, 2.5)), c(2.5, 1, 3)),    # a reference's queries converted
    cf_special1(members, list(c("y", "f", "s", "n", "f")), 1),
    cf_special1(c(a = "x", b = "y"), "b", TRUE),           # as.list() runs, twice
    cf_special1(data.frame(k = 3:4, l = c("q", "r")), list(c("l", "k")), 1.5),
    cf_special1(list(`2` = "t", `1` = "o"), list(as.character(c(1L, 2L, 1L))), 1),   # ALTREP keys
    rcpp_hello_world()
  ))
  expect_identical(got[[1]], c("c", "a", marked("c3a9", "UTF-8")))
  expect_identical(got[[2]], c("2.5", "1"))
  expect_identical(got[[3]], c("b", "c", marked("c3a9", "latin1")))
  expect_identical(got[[4]], c("a", "b"))
  expect_identical(got[[5]], c(TRUE, TRUE, FALSE))
  expect_identical(got[[6]], c(2L, 1L, NA))
  expect_identical(got[[7]], c("2.5", "1"))
  expect_identical(got[[8]], c("sym", "u", "v", "p", NA, "1", "2", "u", "v"))
  expect_identical(got[[9]], "y")
  expect_identical(got[[10]], c("q", "r", "3", "4"))
  expect_identical(got[[11]], c("o", "t", "o"))
  expect_identical(got[[12]], list(c("foo", "bar"), c(0, 1)))
})

test_that("failing calls raise their conditions under gctorture", {
  calls <- list(
    quote(cf_intersect6(NULL, "a")),
    quote(cf_intersect6(classed("kavro_test_error"), "a")),
    quote(cf_setdiff1("a", classed("kavro_test_list"))),
    quote(cf_special1(list(a = "x"), list("b"), 1)),
    quote(cf_special1(list("x"), list("a"), 1)),
    quote(cf_special1(classed("kavro_test_error"), list("a"), 1)),
    quote(cf_special1(list(a = list()), list("a"), 1)),
    quote(cf_special1(list(a = "x"), list("a"), 5))
  )
  messages <- under_torture(lapply(calls, function(call) {
    tryCatch(eval(call), error = function(e) conditionMessage(e))
  }))
  expect_identical(messages, list(
    "Not compatible with STRSXP: [type=NULL].",
    "Evaluation error: kaboom.",
    "as.character() returned an object of type 'list', not a character vector.",
    "not found",
    "names is null",
    "Could not convert using R function: as.list.",
    "Not compatible with STRSXP: [type=list].",
    "'which' must be the position of a key set in 'second' (1 to 1), not 5"
  ))
  caught <- under_torture(tryCatch(cf_intersect6(classed("kavro_test_warning"), "a"),
                                   warning = function(w) conditionMessage(w)))
  expect_identical(caught, "careful")
})
