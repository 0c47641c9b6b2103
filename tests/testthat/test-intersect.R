# cf_intersect6(): elements of y found in x, which is sorted in byte order.

test_that("the result follows y's order and keeps y's duplicates", {
  cases <- list(
    list(x = character(), y = character(), out = character(), why = "both empty"),
    list(x = c("a", "b"), y = character(), out = character(), why = "y empty"),
    list(x = character(), y = c("a", "b"), out = character(), why = "x empty"),
    list(x = c("a", "b", "c"), y = c("c", "a"), out = c("c", "a"), why = "all found, y's order"),
    list(x = "a", y = c("a", "a", "a"), out = c("a", "a", "a"), why = "duplicates in y"),
    list(x = c("a", "a", "b"), y = c("b", "d", "a"), out = c("b", "a"), why = "duplicates in x add nothing"),
    list(x = c("b", "a"), y = "a", out = character(), why = "unsorted x misses"),
    list(x = c("a", "B"), y = "B", out = character(), why = "collation order is not byte order"),
    list(x = c("B", "a"), y = "B", out = "B", why = "byte order"),
    list(x = "ab", y = "a", out = character(), why = "a prefix is not equal"),
    list(x = c("", "a"), y = c("", "b", ""), out = c("", ""), why = "empty text matches empty text"),
    list(x = "a", y = "", out = character(), why = "empty text matches nothing else"),
    list(x = as.character(1:1000)[order(as.character(1:1000), method = "radix")],
         y = c("1000", "0", "999", "5", "10001"), out = c("1000", "999", "5"),
         why = "a longer reference")
  )
  for (case in cases) {
    expect_identical(cf_intersect6(case$x, case$y), case$out, info = case$why)
  }
})

test_that("the result carries no attributes", {
  y <- c(first = "a", second = "b")
  attr(y, "extra") <- TRUE
  expect_identical(attributes(cf_intersect6(c("a", "b"), y)), NULL)
})

test_that("NA and the text \"NA\" match each other, and y's element is returned", {
  expect_identical(cf_intersect6("NA", NA_character_), NA_character_)
  expect_identical(cf_intersect6(NA_character_, "NA"), "NA")
  expect_identical(cf_intersect6(c(NA, "b"), c("b", NA)), c("b", NA))
})

test_that("identical bytes match whatever their marks, and y's marks are kept", {
  marks <- c("unknown", "UTF-8", "latin1", "bytes")
  for (x_mark in marks) {
    y <- vapply(marks, function(m) marked("c3a9", m), "")
    out <- cf_intersect6(marked("c3a9", x_mark), y)
    expect_identical(Encoding(out), Encoding(y), info = x_mark)
    expect_identical(lapply(out, charToRaw), lapply(unname(y), charToRaw), info = x_mark)
  }
})

test_that("the same character in different bytes does not match", {
  e_utf8 <- marked("c3a9", "UTF-8")
  e_latin1 <- marked("e9", "latin1")
  expect_identical(cf_intersect6(e_utf8, e_latin1), character())
  expect_identical(cf_intersect6(e_latin1, e_utf8), character())
})
