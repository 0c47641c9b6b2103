# R's own allocation failures inside an operation, in a child R started under
# a limit on its address space: R's error goes on as R's, but the call first
# gives back everything it holds and owns.

expect_child_lines <- function(out, lines) {
  text <- paste(out, collapse = "\n")
  expect_identical(attr(out, "status"), 0L, label = text)
  for (line in lines) expect_true(line %in% out, label = paste0("'", line, "' in:\n", text))
}

test_that("a failed allocation in the difference frees the removal mask", {
  out <- memory_child(c(
    "y <- as.character(1:1e9)",          # deferred: costs nothing until read
    "msg <- failure(cf_setdiff1(y, 'zz'))",
    "base <- rss_mb()",
    "msgs <- replicate(10, failure(cf_setdiff1(y, 'zz')))",
    "cat('same R error:', all(msgs == msg), grepl('cannot allocate', msg), '\\n')",
    "cat('grown by less than 50 MB:', rss_mb() - base < 50, '\\n')"
  ))
  expect_child_lines(out, c("same R error: TRUE TRUE ", "grown by less than 50 MB: TRUE "))
})

test_that("a failed allocation in the gathering lets go of the key set", {
  out <- memory_child(c(
    "base <- rss_mb()",
    "keys <- list(rep('a', 5e7))",     # 400 MB, and 4 GB of result
    "msgs <- replicate(2, failure(cf_special1(list(a = LETTERS[1:10]), keys, 1)))",
    "cat('R error twice:', all(grepl('cannot allocate', msgs)), '\\n')",
    "rm(keys)",
    "cat('back to its size:', rss_mb() - base < 100, '\\n')"
  ))
  expect_child_lines(out, c("R error twice: TRUE ", "back to its size: TRUE "))
})

test_that("a failed allocation in the intersection keeps no hold", {
  out <- memory_child(c(
    "y <- as.character(1:1e9)",
    "one <- function() failure(cf_intersect6('a', y))",
    "cat('R error:', grepl('cannot allocate', one()), '\\n')",
    "for (i in 1:20) one()",
    "before <- gc()[1L, 1L]",
    "for (i in 1:100) one()",           # each used to keep two holds
    "cat('cells left:', gc()[1L, 1L] - before < 100, '\\n')"
  ))
  expect_child_lines(out, c("R error: TRUE ", "cells left: TRUE "))
})

test_that("a reference refused its table's memory makes it on a later call", {
  out <- memory_child(c(
    "x <- sprintf('k%07d', seq_len(4e6))",   # a copy of 32 MB, a table of 64 MB
    "y <- x[seq(1, 4e6, by = 1000)]",
    "want <- cf_intersect6(x, y)",
    # Hold the address space in blocks of 8 MB until none is left, then give
    # back room for the copy but not for the table.
    "hogs <- list()",
    "repeat { h <- tryCatch(raw(8e6), error = function(e) NULL); if (is.null(h)) break; hogs[[length(hogs) + 1L]] <- h }",
    "hogs[seq_len(6)] <- NULL; invisible(gc())",
    "ref <- cf_reference(x)",
    "cat('short:', kavro:::lookup_path(ref, y), identical(cf_intersect6(ref, y), want), '\\n')",
    "rm(hogs); invisible(gc())",
    "cat('later:', identical(cf_intersect6(ref, y), want), kavro:::lookup_path(ref, y), '\\n')"
  ))
  expect_child_lines(out, c("short: search TRUE ", "later: TRUE handle table "))
})

test_that("a call on a reference keeps its index while R code it runs calls on the same reference", {
  # Each reference is refused its table's memory, so a later call makes its
  # index again. Here that later call runs inside the conversion of the
  # outer call's queries, and new references take the memory it gives back.
  out <- memory_child(c(
    "x <- sprintf('k%06d', seq_len(1e5))",
    "queries <- c('k000001', 'k050000', 'zzz')",
    "trial <- function(what, call, want) {",
    "  force(want); invisible(gc())",
    "  hogs <- list(); decoys <- list()",
    "  repeat { h <- tryCatch(raw(1e5), error = function(e) NULL); if (is.null(h)) break; hogs[[length(hogs) + 1L]] <- h }",
    "  hogs[2:13] <- NULL; invisible(gc())",
    "  ref <- cf_reference(x)",
    "  short <- kavro:::lookup_path(ref, queries) == 'search'",
    "  as.character.reentering <<- function(x, ...) {",
    "    hogs <<- NULL; invisible(gc())",
    "    inner <- cf_in(ref, queries)",
    "    decoys <<- c(decoys, list(cf_reference('zzz'), cf_reference(c('zzz', 'zzzz'))))",
    "    queries",
    "  }",
    "  got <- call(ref, structure(1L, class = 'reentering'))",
    "  cat(what, short, identical(got, want), kavro:::lookup_path(ref, queries), '\\n')",
    "}",
    "trial('in:', cf_in, c(TRUE, TRUE, FALSE))",
    "trial('match:', cf_match, c(1L, 50000L, NA))",
    "trial('intersect:', cf_intersect6, queries[1:2])",
    "trial('setdiff:', cf_setdiff1, x[-c(1, 50000)])"
  ), kb = 260000)
  expect_child_lines(out, c("in: TRUE TRUE handle table ", "match: TRUE TRUE handle table ",
                            "intersect: TRUE TRUE handle table ", "setdiff: TRUE TRUE handle table "))
})
