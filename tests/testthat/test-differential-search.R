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
  # one text under another mark (another handle, same bytes), on sorted and
  # unsorted references, with and without the keyed top levels.
  set.seed(3232)
  texts <- c(sprintf("t%05d", sample(1e5, 9000)), string_pool)
  cases <- list(list(nx = 40, ny = 400), list(nx = 8000, ny = 1500))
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
  }
})

test_that("the search agrees with the model on both sides of the size where its lanes start", {
  # Below limit("near_search_below") references each lookup runs to its end
  # on its own; from there on, in lanes that take turns. Both with and
  # without the keyed top levels, over sorted and unsorted references that
  # hold runs of equal texts, and queries under other marks.
  set.seed(16384)
  near <- limit("near_search_below")
  many <- limit("top_min_queries") + 100
  pool <- c(sprintf("k%06d", sample(1e6, near + 200)), string_pool)
  for (nx in c(near - 1, near)) {
    x <- byte_sort(c(sample(pool, nx - 100), rep(sample(pool, 10), 10)))
    for (ny in c(300, many)) {
      y <- c(sample(x, ny %/% 2, TRUE), sample(pool, ny - ny %/% 2, TRUE))
      for (order in c("sorted", "unsorted")) {
        xo <- if (order == "sorted") x else sample(x)
        why <- paste(nx, "references,", ny, "queries,", order)
        expect_identical(as.vector(kavro:::lookup_path(xo, y)), "search", info = why)
        expect_same_strings(cf_intersect6(xo, y), model_intersect(xo, y), info = why)
        expect_same_strings(cf_setdiff1(xo, y), model_setdiff(xo, y), info = why)
      }
    }
  }
})
