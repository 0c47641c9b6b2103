# cf_in() and cf_match(): a logical and a position per query, from the same
# search as the set operations, on every path and through a reference.

# The model's answers: TRUE where the search finds y[i], and the 1-based
# position it lands on.
model_in <- function(x, y) lookup_all(x, y) >= 0L
model_match <- function(x, y, nomatch = NA_integer_) {
  pos <- lookup_all(x, y)
  out <- rep(as.integer(nomatch), length(pos))
  out[pos >= 0L] <- as.integer(pos[pos >= 0L] + 1L)
  out
}

# x without the positions that cf_match() finds.
without_matched <- function(x, m) {
  gone <- unique(m[!is.na(m)])
  unname(if (length(gone)) x[-gone] else x)
}

test_that("membership and positions agree with the model, and rebuild both set operations", {
  set.seed(4040)
  for (i in 1:600) {
    x <- random_strings(sample(0:25, 1))
    if (i %% 3 != 0) x <- byte_sort(x)   # two in three sorted, the rest not
    y <- random_strings(sample(0:25, 1))
    info <- paste("case", i)
    expect_identical(cf_in(x, y), model_in(x, y), info = info)
    expect_identical(cf_match(x, y), model_match(x, y), info = info)
    expect_identical(cf_intersect6(x, y), y[cf_in(x, y)], info = info)
    expect_identical(cf_setdiff1(x, y), without_matched(x, cf_match(x, y)), info = info)
  }
})

test_that("every path gives the search's positions, and so does a reference", {
  set.seed(4141)
  ascii <- byte_sort(sprintf("m%06d", sample.int(999999L, 5000L)))
  accents <- byte_sort(c(ascii[1:3000], paste0(ascii[1:2000], "\u00e9"), NA, "NA"))
  with_copies <- byte_sort(sample(ascii, 5000, TRUE))
  cases <- list(
    list(why = "search", x = ascii, ny = 300, path = "search"),
    list(why = "handle table", x = ascii, ny = 5000, path = "handle table"),
    list(why = "copies, handle table", x = with_copies, ny = 5000, path = "handle table"),
    list(why = "text table", x = accents, ny = 5000, path = "text table"),
    list(why = "out of order", x = sample(ascii), ny = 5000, path = "search")
  )
  for (case in cases) {
    x <- case$x
    y <- c(sample(x, case$ny %/% 2, TRUE), sprintf("m%06d~", seq_len(case$ny - case$ny %/% 2)), NA)
    expect_identical(as.vector(kavro:::lookup_path(x, y)), case$path, info = case$why)
    ref <- suppressWarnings(cf_reference(x))   # one of them out of order
    for (xs in list(x, ref)) {
      info <- paste(case$why, if (inherits(xs, "kavro_reference")) "reference" else "vector")
      expect_identical(cf_in(xs, y), model_in(x, y), info = info)
      expect_identical(cf_match(xs, y, nomatch = 0L), model_match(x, y, 0L), info = info)
      expect_identical(cf_intersect6(xs, y), y[cf_in(xs, y)], info = info)
      expect_identical(cf_setdiff1(xs, y), without_matched(x, cf_match(xs, y)), info = info)
    }
  }
})

test_that("arguments are converted as for the set operations, and nomatch is one integer", {
  expect_identical(cf_in(c("1", "10", "2"), c(10, 3)), c(TRUE, FALSE))
  expect_identical(cf_match(factor(c("a", "b")), "b"), 2L)
  expect_identical(cf_in(character(), c("a", NA)), c(FALSE, FALSE))
  expect_identical(cf_match(character(), c("a", NA), nomatch = -1), c(-1L, -1L))
  expect_identical(cf_in("a", character()), logical())
  expect_identical(cf_match(c(NA, "b"), "NA"), 1L)
  expect_identical(cf_match("a", "b", nomatch = 2.9), 2L)
  expect_null(attributes(cf_in(c(a = "a"), c(k = "a"))))
  for (call in list(quote(cf_in("a", NULL)), quote(cf_match(list("a"), "a")))) {
    cond <- condition_of(eval(call))
    expect_s3_class(cond, "Rcpp::not_compatible")
    expect_identical(conditionCall(cond), call)
  }
  for (bad in list(c(1L, 2L), integer(), "0", list(0), NULL)) {
    expect_error(cf_match("a", "a", nomatch = bad), "'nomatch' must be one integer", class = "Rcpp::exception")
  }
  expect_identical(cf_match("a", "b", nomatch = 2.9), 2L)
  expect_warning(expect_identical(cf_match("a", "b", nomatch = 1e10), NA_integer_), "NAs introduced")
})

test_that("cf_is_sorted() tells the byte order the lookups need", {
  altrep_fixture_path()   # skips, or fails where it must run, without the fixture
  cases <- list(
    list(x = character(), why = "empty"),
    list(x = "b", why = "one"),
    list(x = c("B", "a"), why = "byte order"),
    list(x = c("a", "B"), why = "collation order"),
    list(x = c("a", "a", "b"), why = "copies"),
    list(x = c("NA", NA, "NA", "Na"), why = "NA as \"NA\""),
    list(x = c("N", NA, "Nb"), why = "NA between"),
    list(x = c(marked("c3a9", "UTF-8"), marked("c3a9", "latin1"), marked("c3a9", "bytes")),
         why = "one text under three marks"),
    list(x = c(marked("e9", "latin1"), marked("c3a9", "UTF-8")), why = "latin1 bytes after UTF-8's"),
    list(x = c("ab", "a"), why = "a prefix after"),
    list(x = as.character(1:10), why = "numbers as text"),
    list(x = wrapped_string(sprintf("w%03d", 1:200)), why = "read by element"),
    list(x = c(1, 2, 10), why = "numbers converted")
  )
  for (case in cases) {
    want <- !is.unsorted(byte_ranks(as.character(case$x)))
    expect_identical(cf_is_sorted(case$x), want, info = case$why)
    expect_identical(cf_is_sorted(suppressWarnings(cf_reference(case$x))), want, info = case$why)
  }
  expect_error(cf_is_sorted(NULL), "Not compatible with STRSXP: \\[type=NULL\\]", class = "Rcpp::not_compatible")
})

test_that("a reference out of byte order says where, and still answers as the plain calls", {
  x <- c("apple", "banana", "Cherry", "date", "Elder")   # the locale's order
  w <- condition_of(ref <- cf_reference(x))
  expect_s3_class(w, "kavro_unsorted")
  expect_s3_class(w, "warning")
  expect_identical(w$position, 3)
  expect_match(conditionMessage(w), "element 3 sorts before element 2", fixed = TRUE)
  expect_match(conditionMessage(w), "will miss texts that x holds", fixed = TRUE)
  expect_match(conditionMessage(w), "cf_sort()", fixed = TRUE)
  expect_identical(conditionCall(w), quote(cf_reference(x)))
  ref <- suppressWarnings(cf_reference(x))
  expect_identical(cf_intersect6(ref, x), cf_intersect6(x, x))
  expect_identical(cf_setdiff1(ref, x), cf_setdiff1(x, x))
  # In order, and the four plain calls on any x: silent.
  expect_silent(cf_reference(sort(x, method = "radix")))
  expect_silent({
    cf_intersect6(x, x); cf_setdiff1(x, x); cf_in(x, x); cf_match(x, x)
  })
})
