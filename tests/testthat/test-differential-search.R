# The binary search against the plain-R model (helper-model.R): small
# inputs in any order, and long sorted references.

test_that("the model orders texts as strcmp does", {
  # The model's ranks come from R's string comparison; checked here against
  # byte-by-byte strcmp, so that a locale or a mark that changed them shows.
  pool <- string_pool
  want <- outer(seq_along(pool), seq_along(pool), Vectorize(function(i, j) {
    bytes_cmp(text_bytes(pool[[i]]), text_bytes(pool[[j]]))
  }))
  ranks <- byte_ranks(pool)
  expect_equal(sign(outer(ranks, ranks, "-")), want)
})

test_that("intersection and difference agree with the model", {
  set.seed(20261220)
  mismatches <- character()
  for (i in 1:1500) {
    x <- random_strings(sample(0:25, 1))
    if (i %% 3 != 0) x <- byte_sort(x)           # two in three sorted, the rest not
    y <- random_strings(sample(0:25, 1))
    if (!identical(signature(cf_intersect6(x, y)), signature(model_intersect(x, y)))) {
      mismatches <- c(mismatches, sprintf("intersect, case %d", i))
    }
    if (!identical(signature(cf_setdiff1(x, y)), signature(model_setdiff(x, y)))) {
      mismatches <- c(mismatches, sprintf("setdiff, case %d", i))
    }
  }
  expect_identical(mismatches, character())
})

test_that("lookups in long sorted references agree with the model", {
  set.seed(7)
  for (i in 1:20) {
    words <- vapply(1:300, function(j) paste(sample(c(letters[1:3], "\u00e9"), sample(0:4, 1),
                                                    replace = TRUE), collapse = ""), "")
    x <- byte_sort(words)
    y <- c(sample(words, 50, replace = TRUE), random_strings(20))
    expect_same_strings(cf_intersect6(x, y), model_intersect(x, y))
    expect_same_strings(cf_setdiff1(x, y), model_setdiff(x, y))
  }
})

test_that("runs of one query handle agree with the model", {
  # A query with the handle of the one before it takes that one's result.
  # Runs that cross the boundaries of the lookups made together (32), next to
  # one text under another mark (another handle, same bytes), on sorted
  # references (a table) and unsorted ones (the search, with its keyed top
  # levels, and without them where x is read by element).
  set.seed(3232)
  texts <- c(sprintf("t%05d", sample(1e5, 9000)), string_pool)
  cases <- list(list(nx = 40, ny = 400), list(nx = 8000, ny = 1500))
  unsorted <- list()
  for (case in cases) {
    x <- byte_sort(sample(texts, case$nx))
    values <- sample(c(sample(x, 60, TRUE), string_pool), 80, TRUE)
    y <- rep(values, sample(c(1, 2, 31, 32, 33, 70), length(values), TRUE))[seq_len(case$ny)]
    for (order in c("sorted", "unsorted")) {
      if (order == "unsorted") x <- sample(x)
      why <- paste(case$nx, order)
      expect_same_strings(cf_intersect6(x, y), model_intersect(x, y), info = why)
      expect_same_strings(cf_setdiff1(x, y), model_setdiff(x, y), info = why)
    }
    unsorted[[length(unsorted) + 1]] <- list(x = x, y = y)
  }
  for (case in unsorted) {
    by_element <- wrapped_string(case$x)   # skips where the fixture cannot be built
    why <- paste(length(case$x), "unsorted, read by element")
    expect_identical(as.vector(kavro:::lookup_path(by_element, case$y)), "search", info = why)
    expect_same_strings(cf_intersect6(by_element, case$y), model_intersect(case$x, case$y), info = why)
    expect_same_strings(cf_setdiff1(by_element, case$y), model_setdiff(case$x, case$y), info = why)
  }
})

test_that("the search orders texts of every length as strcmp does", {
  # A probe settles the last 0 to 15 bytes of the shorter text by two words
  # that end with it: each length from 0 to 40 bytes takes its own split,
  # and a text that is a prefix of another, or one byte apart from it,
  # differs from it in only one of those words, or in neither. Bytes above
  # 0x7f must order as unsigned, and the same bytes under another mark
  # (another handle) must compare equal.
  set.seed(1515)
  one <- function(len) paste(sample(c("a", "b", "\u00e9"), len, TRUE), collapse = "")
  x <- byte_sort(unique(unlist(lapply(0:40, function(len) vapply(1:40, function(i) one(len), "")))))
  longer <- sample(x[nchar(x, "bytes") > 0], 25)
  other <- sample(x[grepl("\u00e9", x)], 25)
  Encoding(other) <- "bytes"
  y <- c(sample(x, 25), vapply(sample(x, 25), one_byte_flipped, "", bit = 2L, empty = "c"), other,
         substr(longer, 1, nchar(longer) - 1), paste0(sample(x, 25), "a"))
  expect_identical(as.vector(kavro:::lookup_path(x, y)), "search")
  expect_same_strings(cf_intersect6(x, y), model_intersect(x, y))
  expect_same_strings(cf_setdiff1(x, y), model_setdiff(x, y))
})
