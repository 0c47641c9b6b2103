# Calls settled by a table after one pass over the reference, against the
# plain-R model (helper-model.R). Most of x's texts here are not ASCII, or
# come under several marks: the text table serves.

test_that("calls that a text table serves agree with the model, on both sides of its switches", {
  # From limit("hash_min_reference") references, and queries enough that
  # their searches would cost more (kavro:::table_from()), x is read once,
  # its order checked and its distinct texts hashed with the position the
  # search lands on. Texts that share long prefixes, are prefixes of one
  # another, repeat, are NA or "NA", or are one text under several marks
  # (whose copies the difference's landing position tells apart) are where
  # that could part from the search; so is an x out of order anywhere.
  set.seed(2048)
  prefixes <- c(strrep("p", 8), "ENSG000001234", "https://www.example.com/",
                paste0("/usr/lib/R/site-library/", strrep("deep/", 10)))
  texts <- function(n) {
    stem <- sample(prefixes, n, TRUE)
    s <- paste0(stem, sample(c("", as.character(0:(n %/% 3))), n, TRUE),
                sample(c("", "a", "\u00e9", "ab"), n, TRUE))
    s[sample.int(n, n %/% 10)] <- stem[1L]                       # prefixes of others
    s[sample.int(n, n %/% 40)] <- NA
    s[sample.int(n, n %/% 40)] <- "NA"
    marks <- sample(c("unknown", "UTF-8", "latin1", "bytes"), n, TRUE)
    for (m in unique(marks)) Encoding(s[marks == m]) <- m
    s
  }
  swap <- function(x, i) { x[c(i, i + 1L)] <- x[c(i + 1L, i)]; x }
  min_x <- 2048   # a reference that the text table's cases all share
  share <- kavro:::table_from(min_x)
  mapped <- limit("mapped_text_table_from")
  cases <- list(
    list(why = "below the reference size", nx = limit("hash_min_reference") - 1, ny = 1000, order = "sorted",
         path = "search"),
    list(why = "at the reference size", nx = limit("hash_min_reference"), ny = 1000, order = "sorted",
         path = "text table"),
    list(why = "at the fewest queries", nx = min_x, ny = share, order = "sorted", path = "text table"),
    list(why = "one query too few", nx = min_x, ny = share - 1, order = "sorted", path = "search"),
    list(why = "dense, many copies", nx = 2600, ny = 2600, order = "sorted", copies = TRUE, path = "text table"),
    list(why = "out of order at the start", nx = 2500, ny = 1500, order = "first", path = "search"),
    list(why = "out of order at the end", nx = 2500, ny = 1500, order = "last", path = "search"),
    list(why = "not sorted at all", nx = 2500, ny = 1500, order = "none", path = "search"),
    list(why = "small and dense", nx = 200, ny = 200, order = "sorted", copies = TRUE, path = "text table"),
    list(why = "small, out of order", nx = 200, ny = 200, order = "last", path = "search"),
    # From limit("mapped_text_table_from") references on, the table is
    # memory mapped zeroed from the kernel.
    list(why = "a mapped table", nx = mapped, ny = mapped, order = "sorted", copies = TRUE, path = "text table"),
    list(why = "a mapped table, out of order at the end", nx = mapped, ny = 20000, order = "last",
         path = "search")
  )
  for (case in cases) {
    x <- texts(case$nx)
    if (isTRUE(case$copies)) x <- sample(x, case$nx, replace = TRUE)
    x <- byte_sort(x)
    # An inversion of two neighbours whose bytes differ: equal texts (NA and
    # "NA", one text under two marks) swapped would still be in order.
    bytes <- vapply(x, function(s) paste(text_bytes(s), collapse = ""), "")
    distinct_at <- which(bytes[-1L] != bytes[-length(bytes)])
    x <- switch(case$order, sorted = x, none = sample(x),
                first = swap(x, min(distinct_at)), last = swap(x, max(distinct_at)))
    y <- c(sample(x, case$ny %/% 2, TRUE), texts(case$ny - case$ny %/% 2))
    expect_identical(as.vector(kavro:::lookup_path(x, y)), case$path, info = case$why)
    expect_same_strings(cf_intersect6(x, y), model_intersect(x, y), info = case$why)
    expect_same_strings(cf_setdiff1(x, y), model_setdiff(x, y), info = case$why)
  }
})

test_that("calls of a million strings a side agree with the model", {
  skip_on_cran()   # a few seconds
  # From limit("burst_from") strings on a side, the table's build and its
  # lookups ask for the strings ahead in bursts, and the build its slots a
  # half-ring at a time. Texts of one stem and width, whose byte order is
  # that of their numbers, so that the model ranks them by number; each text
  # of x has copies, and the queries are x's own handles and texts absent
  # from x.
  set.seed(1048576)
  n <- limit("burst_from")
  pool <- sample.int(9e7, n / 4 + n / 16)
  xr <- sort(sample(pool[seq_len(n / 4)], n + 37, TRUE))
  x <- sprintf("ENSG%08d", xr)
  hits <- sample(length(x), n - n / 16, TRUE)
  absent <- pool[n / 4 + seq_len(n / 16)]
  order <- sample(n)
  y <- c(x[hits], sprintf("ENSG%08d", absent))[order]
  yr <- c(xr[hits], absent)[order]
  texts <- unique(yr)   # searched once each
  pos <- lookup_ranked(xr, texts)[match(yr, texts)]
  expect_identical(as.vector(kavro:::lookup_path(x, y)), "handle table")
  expect_identical(cf_intersect6(x, y), y[pos >= 0L])
  expect_identical(cf_setdiff1(x, y), x[-(unique(pos[pos >= 0L]) + 1L)])
})

test_that("texts of every length are found by their bytes, under any handle", {
  # A text is hashed a word at a time, its last bytes by words that end with
  # it: each length from 0 to 40 bytes takes its own mix of whole and
  # overlapping words. The same bytes under another mark are another handle,
  # found only by hashing and comparing them; texts one byte apart must not
  # be.
  set.seed(4040)
  chars <- c(letters, "\u00e9")
  one <- function(len) if (len == 0) "" else paste(sample(chars, len, TRUE), collapse = "")
  base <- unique(unlist(lapply(0:40, function(len) vapply(1:70, function(i) one(len), ""))))
  x <- byte_sort(base)
  other <- x
  Encoding(other) <- "bytes"   # the same bytes under another handle where they are not ASCII
  y <- c(sample(x, 800), sample(other, 800), vapply(sample(x, 800), one_byte_flipped, "", bit = 1L, empty = "z"))
  expect_identical(as.vector(kavro:::lookup_path(x, y)), "text table")
  expect_same_strings(cf_intersect6(x, y), model_intersect(x, y))
  expect_same_strings(cf_setdiff1(x, y), model_setdiff(x, y))
})
