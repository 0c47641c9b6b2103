# The library against the plain-R model on random inputs.

random_strings <- function(n) {
  sample(string_pool, n, replace = TRUE)
}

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
    expect_identical(signature(cf_intersect6(x, y)), signature(model_intersect(x, y)))
    expect_identical(signature(cf_setdiff1(x, y)), signature(model_setdiff(x, y)))
  }
})

test_that("gathering agrees with the model", {
  set.seed(99)
  name_pool <- c(string_pool, "m1", "m2")
  mismatches <- character()
  for (i in 1:1500) {
    n <- sample(0:8, 1)
    first <- lapply(seq_len(n), function(j) random_strings(sample(0:3, 1)))
    if (i %% 10 != 0) names(first) <- sample(name_pool, n, replace = TRUE)
    keys <- sample(name_pool, sample(0:4, 1), replace = TRUE)
    want <- tryCatch(model_gather(first, keys), error = conditionMessage)
    got <- tryCatch(cf_special1(first, list(keys), 1L), error = conditionMessage)
    if (!identical(signature(got), signature(want))) {
      mismatches <- c(mismatches, sprintf("case %d", i))
    }
  }
  expect_identical(mismatches, character())
})

test_that("lookups with queries enough for the keyed top levels agree with the model", {
  # At 4,096 queries and more the top levels of the search are compared by
  # their first 8 bytes. Texts around 8 bytes, with long shared prefixes,
  # many copies and one text under several marks (whose copies the
  # difference's landing position tells apart) are where a key could go wrong.
  set.seed(4096)
  stems <- c("", "a", "abcdefg", "abcdefgh", "abcdefghi", "abcdefgh\u00e9", "NA",
             "long shared prefix, ", "long shared prefix, and more")
  tails <- c("", "a", "b", "\u00e9", "ab", "\u00e9\u00e9")
  texts <- function(n) {
    middles <- c(rep("", 100), as.character(0:999))   # a deep tree needs many texts
    s <- paste0(sample(stems, n, TRUE), sample(middles, n, TRUE), sample(tails, n, TRUE))
    marks <- sample(c("unknown", "UTF-8", "latin1", "bytes"), n, TRUE)
    for (m in unique(marks)) Encoding(s[marks == m]) <- m
    s[sample.int(n, n %/% 50)] <- NA
    s
  }
  # Twelve levels from 16,384 queries on, over a reference deeper than that.
  sizes <- list(c(1500, 4096), c(300, 4400), c(900, 4200), c(1200, 4300), c(5000, 16500))
  for (i in seq_along(sizes)) {
    x <- texts(sizes[[i]][[1]])
    if (i != 4) x <- byte_sort(x)   # one unsorted
    y <- texts(sizes[[i]][[2]])
    expect_identical(signature(cf_intersect6(x, y)), signature(model_intersect(x, y)), info = i)
    expect_identical(signature(cf_setdiff1(x, y)), signature(model_setdiff(x, y)), info = i)
  }
})
