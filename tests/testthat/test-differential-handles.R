# Dense calls over a reference whose texts are ASCII, which are settled by
# the queries' string handles, against the plain-R model (helper-model.R).
# An ASCII text has one handle however R made it, NA_STRING reads as "NA"
# beside the cached "NA", and texts that are not ASCII may have a handle per
# mark: those are where the handles could part from the texts.

# One ASCII text made in each way R makes strings; all must be one handle.
ascii_sources <- function(s) {
  rds <- tempfile(fileext = ".rds")
  on.exit(unlink(rds))
  saveRDS(s, rds)
  bytes <- s
  Encoding(bytes) <- "bytes"
  list(
    literal = s,
    raw = vapply(s, function(t) rawToChar(charToRaw(t)), "", USE.NAMES = FALSE),
    latin1 = iconv(s, "UTF-8", "latin1"),
    bytes = bytes,
    substr = substr(paste0(s, "tail"), 1L, nchar(s)),
    paste0 = paste0(substr(s, 1L, 1L), substring(s, 2L)),
    readRDS = readRDS(rds),
    factor = levels(factor(s))[match(s, levels(factor(s)))]
  )
}

test_that("every way R makes an ASCII string is found by its handle", {
  set.seed(31)
  texts <- sprintf("id%06d", sample.int(999999L, 4000L))
  x <- byte_sort(unique(texts))
  for (source in names(made <- ascii_sources(texts))) {
    y <- c(made[[source]], sprintf("zz%04d", 1:500))
    expect_identical(as.vector(kavro:::lookup_path(x, y)), "handle table", info = source)
    expect_same_strings(cf_intersect6(x, y), model_intersect(x, y), info = source)
    expect_same_strings(cf_setdiff1(x, y), model_setdiff(x, y), info = source)
  }
})

test_that("handles and texts agree on NA, \"NA\", marks and order, on every table", {
  set.seed(3131)
  ascii <- sprintf("k%05d", sample.int(99999L, 3000L))
  # One text under each mark and encoding, and texts one byte apart.
  accents <- c(marked("c3a9", "UTF-8"), marked("c3a9", "latin1"), marked("c3a9", "bytes"),
               marked("c3a9", "unknown"), marked("e9", "latin1"), marked("6361666ac3a9", "UTF-8"))
  same_bytes <- function(v, mark) { Encoding(v) <- mark; v }
  na_runs <- list(none = character(), cached = "NA", missing = NA_character_,
                  both = c("NA", NA, "NA", NA))
  path <- c(ascii = "handle table", one_accent = "handle table", few_accents = "handle table",
            some_accents = "handle table", many_accents = "text table")
  # The runs that are not ASCII which the table keys under every mark; those
  # of some_accents are more than the queries pay that for, and are found
  # by their bytes.
  marked_runs <- list(ascii = NULL, one_accent = 1L, few_accents = 6L, some_accents = NULL, many_accents = NULL)
  x_kinds <- list(
    # Keyed by handles: all ASCII.
    ascii = function() ascii,
    # One text that is not ASCII, then a few: kept beside the handle table.
    one_accent = function() c(ascii, marked("c3a9", "UTF-8")),
    few_accents = function() c(ascii, accents, paste0("k", accents)),
    # Found by their bytes, with one text under four marks among them: the
    # table holds its first handle, and the list serves the other three.
    some_accents = function() c(ascii, accents, paste0(sample(ascii, 60), accents[1L]),
                                paste0(sample(ascii, 60), accents[5L])),
    # Many: the text table serves.
    many_accents = function() c(ascii, paste0(sample(ascii, 400), accents[1L]),
                                paste0(sample(ascii, 400), accents[5L]))
  )
  for (kind in names(x_kinds)) for (na in names(na_runs)) {
    x <- byte_sort(c(x_kinds[[kind]](), na_runs[[na]]))
    # The queries: x's own handles, the same bytes under other marks, NA and
    # "NA", and texts x lacks.
    y <- c(sample(x, 1500, TRUE), same_bytes(sample(x, 300), "bytes"),
           same_bytes(sample(x, 300), "latin1"), accents, "NA", NA, "N", "NAB",
           sprintf("k%05d~", 1:400))
    y <- sample(y)
    info <- paste(kind, "with NA run", na)
    got <- kavro:::lookup_path(x, y)
    expect_identical(as.vector(got), path[[kind]], info = info)
    expect_identical(attr(got, "marked_runs"), marked_runs[[kind]], info = info)
    expect_same_strings(cf_intersect6(x, y), model_intersect(x, y), info = info)
    expect_same_strings(cf_setdiff1(x, y), model_setdiff(x, y), info = info)
    # Out of order: one neighbour pair swapped, wherever the scan is.
    for (at in c(2L, length(x) %/% 2L, length(x) - 2L)) {
      z <- x
      z[c(at, at + 1L)] <- z[c(at + 1L, at)]
      # Equal texts swapped (NA and "NA", one text under two marks) leave z in order.
      in_order <- !is.unsorted(byte_ranks(z))
      expect_identical(as.vector(kavro:::lookup_path(z, y)), if (in_order) path[[kind]] else "search",
                       info = paste(info, "swap", at))
      expect_same_strings(cf_intersect6(z, y), model_intersect(z, y), info = paste(info, "swap", at))
      expect_same_strings(cf_setdiff1(z, y), model_setdiff(z, y), info = paste(info, "swap", at))
    }
  }
})

test_that("ALTREP references are keyed by handle only where they hold their strings", {
  altrep_fixture_path()   # skips, or fails where it must run, without the fixture
  # Numbers of one width: byte order is numeric order. A deferred
  # as.character() holds no strings until it is expanded; a vector read only
  # by element never does; both give the search's answers either way.
  set.seed(313131)
  deferred <- function() as.character(100000:109999)
  expanded <- deferred()
  invisible(expanded[1L] == "")   # no expansion yet
  force_data <- function(v) { invisible(sort(v, method = "radix")); v }
  y <- c(as.character(sample(100000:109999, 4000)), as.character(110000:113999))
  cases <- list(
    deferred = deferred(),
    expanded = force_data(deferred()),
    by_element = wrapped_string(as.character(100000:109999)),
    compact_query = as.character(100000:109999)
  )
  path <- c(deferred = "text table", expanded = "handle table", by_element = "text table",
            compact_query = "text table")
  for (name in names(cases)) {
    x <- cases[[name]]
    q <- if (name == "compact_query") deferred() else y
    expect_identical(as.vector(kavro:::lookup_path(x, q)), path[[name]], info = name)
    expect_same_strings(cf_intersect6(x, q), model_intersect(as.character(100000:109999), q), info = name)
    expect_same_strings(cf_setdiff1(x, q), model_setdiff(as.character(100000:109999), q), info = name)
  }
})

test_that("the smallest tables find every handle, where inserts wrap past their last slot", {
  # Tables of one or two words of taken-slot bits, filled up to two thirds:
  # many draws put a run's home near the end, so its slot is found after a
  # wrap to the start.
  set.seed(3131313)
  min_x <- limit("hash_min_reference")
  for (nx in min_x + 0:30) {
    wrong <- character()
    for (draw in 1:20) {
      x <- byte_sort(unique(sprintf("w%07d", sample.int(9999999L, nx))))
      y <- sample(c(x, sprintf("v%07d", 1:nx)))
      if (!identical(as.vector(kavro:::lookup_path(x, y)), "handle table") ||
          !identical(cf_intersect6(x, y), model_intersect(x, y)) ||
          !identical(cf_setdiff1(x, y), model_setdiff(x, y))) {
        wrong <- c(wrong, paste("draw", draw))
      }
    }
    expect_identical(wrong, character(), info = paste("nx =", nx))
  }
})

test_that("a text with one byte above 0x7f is found under another mark, wherever that byte lies", {
  # Such a text may have a handle per mark, so the table must see that it is
  # not ASCII: a high byte at every position of texts of 1 to 40 bytes.
  high <- unlist(lapply(1:40, function(len) vapply(seq_len(len), function(p) {
    b <- charToRaw(strrep("q", len))
    b[p] <- as.raw(0xe9)
    rawToChar(b)
  }, "")))
  Encoding(high) <- "latin1"
  x <- byte_sort(c(sprintf("k%05d", seq_len(16 * length(high))), high))
  as_bytes <- high
  Encoding(as_bytes) <- "bytes"
  y <- c(as_bytes, sprintf("k%05d", seq_len(2000)))
  expect_identical(kavro:::lookup_path(x, y)[[1]], "handle table")
  landing <- lookup_all(x, y)
  expect_identical(cf_match(x, y), ifelse(landing >= 0L, landing + 1L, NA_integer_))
})

test_that("a reference finds a text that is not ASCII under a mark whose string is made after it", {
  x <- byte_sort(c(sprintf("k%04d", 1:2000), marked("c3a9", "UTF-8"), marked("6361666ac3a9", "latin1")))
  ref <- cf_reference(x)
  expect_identical(attr(kavro:::lookup_path(ref, "a"), "marked_runs"), 2L)
  # Strings of those bytes that nothing held are collected before the
  # queries make them again.
  invisible(gc(full = TRUE))
  for (mark in c("UTF-8", "latin1", "bytes", "unknown")) {
    y <- c(marked("c3a9", mark), marked("6361666ac3a9", mark), marked("c3a9c3a9", mark), "k0001", "zz")
    expect_same_strings(cf_intersect6(ref, y), model_intersect(x, y), info = mark)
    expect_same_strings(cf_setdiff1(ref, y), model_setdiff(x, y), info = mark)
    expect_identical(cf_match(ref, y), cf_match(x, y), info = mark)
  }
})
