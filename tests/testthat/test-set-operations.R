# What cf_intersect6() and cf_setdiff1() share: the binary search's answers
# on empty, unsorted and collated references, prefixes, empty texts, NA and
# the text "NA", and encoding marks. Each case gives both results.

test_that("both operations take the search's answers", {
  cases <- list(
    list(x = character(), y = character(), int = character(), dif = character(), why = "both empty"),
    list(x = c("a", "b"), y = character(), int = character(), dif = c("a", "b"), why = "y empty"),
    list(x = character(), y = c("a", "b"), int = character(), dif = character(), why = "x empty"),
    list(x = c("a", "b"), y = "d", int = character(), dif = c("a", "b"), why = "nothing of y in x"),
    list(x = c("a", "b"), y = c("b", "a"), int = c("b", "a"), dif = character(), why = "everything found"),
    list(x = c("b", "a"), y = "a", int = character(), dif = c("b", "a"), why = "unsorted x misses"),
    list(x = c("a", "B"), y = "B", int = character(), dif = c("a", "B"),
         why = "collation order is not byte order"),
    list(x = c("B", "a"), y = "B", int = "B", dif = "a", why = "byte order"),
    list(x = "ab", y = "a", int = character(), dif = "ab", why = "a prefix is not equal"),
    list(x = c("a", "ab"), y = "a", int = "a", dif = "ab", why = "a prefix is found alone"),
    list(x = c("", "a"), y = c("", "b", ""), int = c("", ""), dif = "a", why = "empty text matches empty text"),
    list(x = "a", y = "", int = character(), dif = "a", why = "empty text matches nothing else"),
    list(x = "NA", y = NA_character_, int = NA_character_, dif = character(), why = "NA finds \"NA\""),
    list(x = NA_character_, y = "NA", int = "NA", dif = character(), why = "\"NA\" finds NA"),
    list(x = c(NA, "b"), y = c("b", NA), int = c("b", NA), dif = character(), why = "NA sorts as \"NA\""),
    list(x = c(NA, "b"), y = "c", int = character(), dif = c(NA, "b"), why = "NA kept"),
    list(x = c(NA, "b"), y = "NA", int = "NA", dif = "b", why = "\"NA\" takes NA away"),
    list(x = c("NA", "b"), y = NA_character_, int = NA_character_, dif = "b", why = "NA takes \"NA\" away"),
    list(x = marked("c3a9", "UTF-8"), y = marked("e9", "latin1"), int = character(),
         dif = marked("c3a9", "UTF-8"), why = "the same character in other bytes"),
    list(x = marked("e9", "latin1"), y = marked("c3a9", "UTF-8"), int = character(),
         dif = marked("e9", "latin1"), why = "... either way round"),
    list(x = as.character(1:1000)[order(as.character(1:1000), method = "radix")],
         y = c("1000", "0", "999", "5", "10001"), int = c("1000", "999", "5"),
         dif = setdiff(as.character(1:1000)[order(as.character(1:1000), method = "radix")],
                       c("1000", "999", "5")), why = "a longer reference")
  )
  for (case in cases) {
    expect_same_strings(cf_intersect6(case$x, case$y), case$int, info = case$why)
    expect_same_strings(cf_setdiff1(case$x, case$y), case$dif, info = case$why)
  }
})

test_that("identical bytes match whatever their marks, and each result keeps its side's marks", {
  marks <- c("unknown", "UTF-8", "latin1", "bytes")
  y <- vapply(marks, function(m) marked("c3a9", m), "", USE.NAMES = FALSE)
  for (x_mark in marks) {
    x <- marked("c3a9", x_mark)
    expect_same_strings(cf_intersect6(x, y), y, info = x_mark)
    expect_same_strings(cf_setdiff1(c(x, "z"), y), "z", info = x_mark)
  }
})

test_that("results carry no attributes of either argument", {
  y <- c(first = "a", second = "b")
  attr(y, "extra") <- TRUE
  x <- c(k1 = "a", k2 = "b", k3 = "c")
  attr(x, "extra") <- TRUE
  expect_null(attributes(cf_intersect6(x, y)))
  expect_null(attributes(cf_setdiff1(x, y)))
})

test_that("arguments are converted and refused alike", {
  for (op in list(cf_intersect6, cf_setdiff1)) {
    expect_identical(op(c("1", "2", "3"), 2), if (identical(op, cf_intersect6)) "2" else c("1", "3"))
    expect_identical(op(factor(c("a", "b")), "a"), if (identical(op, cf_intersect6)) "a" else "b")
  }
  for (call in list(quote(cf_intersect6("a", NULL)), quote(cf_setdiff1("a", NULL)))) {
    cond <- condition_of(eval(call))
    expect_s3_class(cond, "Rcpp::not_compatible")
    expect_identical(conditionCall(cond), call)
  }
  long <- as.character(seq_len(2^31))
  for (op in list(cf_intersect6, cf_setdiff1)) {
    expect_error(op(long, "a"), "has 2147483648 elements", class = "Rcpp::exception")
    expect_error(op("a", long), "has 2147483648 elements", class = "Rcpp::exception")
  }
})
