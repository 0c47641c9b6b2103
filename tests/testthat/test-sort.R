# cf_sort(): x in byte order (NA as "NA", marks ignored), stable, over x's
# own strings, against the plain-R model byte_sort().

sort_limit <- function(name) {
  limits <- kavro:::sort_limits()
  stopifnot(name %in% names(limits))
  limits[[name]]
}

e_utf8 <- marked("c3a9", "UTF-8")
e_latin1 <- marked("e9", "latin1")
e_bytes <- marked("c3a9", "bytes")
e_native <- marked("c3a9", "unknown")
e_utf8_latin1 <- marked("c3a9", "latin1")

test_that("texts sort by their unsigned bytes, NA as \"NA\", equal texts in x's order", {
  long <- strrep("k", sort_limit("compare_chunk") + 10)
  cases <- list(
    list(x = character(), why = "empty"),
    list(x = "one", why = "one string"),
    list(x = c("abc", "ab", "", "abcd", "a", ""), why = "prefixes and empty strings"),
    list(x = c("NA", NA, "NB", NA, "N", "NA", "NAA"), why = "NA among \"NA\", in x's order"),
    list(x = c(e_latin1, e_utf8, e_bytes, e_native, e_utf8_latin1, e_utf8, "e", "f"),
         why = "one text under four marks keeps x's order; latin1 e9 after UTF-8 c3a9"),
    list(x = c(marked("ff", "bytes"), marked("80", "bytes"), marked("7f"), "~", marked("c3a9c3a9", "UTF-8")),
         why = "bytes above 0x7f are unsigned"),
    list(x = c("B", "a", "b", "A", "_", "1", " "), why = "ASCII by code, not by locale"),
    list(x = paste0(strrep("p", 23), c("b", "a", "", "ab", "a", "c")),
         why = "texts that part after a shared prefix of several words"),
    list(x = c("abcdefg", "abcdefgh", "abcdefghi", "abcdefgh", "abcdefg"),
         why = "texts that end at a word's last byte or just past it"),
    list(x = c(paste0(long, "b"), paste0(long, "a"), long), why = "texts longer than a compared piece")
  )
  for (case in cases) {
    expect_same_strings(cf_sort(case$x), byte_sort(case$x), info = case$why)
  }
  # The model agrees with these by hand.
  expect_identical(cf_sort(c("b", NA, "NA", "a", NA)), c(NA, "NA", NA, "a", "b"))
  expect_identical(Encoding(cf_sort(c(e_bytes, e_utf8, e_latin1))), c("bytes", "UTF-8", "latin1"))
})

test_that("names move with their elements; no other attribute is kept", {
  cases <- list(
    list(x = c(b = "2", a = "1", c = "1"), why = "names of equal texts in x's order"),
    list(x = setNames(c("x", NA, "NA"), c(NA, "", "n")), why = "NA and empty names"),
    list(x = c(a = "1", b = "2"), why = "in order: names kept"),
    list(x = structure(c("d", "c", "b", "a"), dim = c(2L, 2L), kavro = "dropped"),
         why = "a matrix: its dim and other attributes dropped"),
    list(x = structure(c(p = "a", q = "b"), class = "kavro_text"), why = "in order, with a class")
  )
  for (case in cases) {
    want <- byte_sort(case$x)
    attributes(want) <- if (!is.null(names(want))) list(names = names(want))
    expect_same_strings(cf_sort(case$x), want, info = case$why)
    expect_identical(names(attributes(cf_sort(case$x))), names(attributes(want)), info = case$why)
  }
  plain <- c("a", "b", "c")
  expect_identical(cf_sort(plain), plain)
  # Converted input has as.character()'s result: no names, whatever the type.
  for (x in list(c(p = 2.5, q = 1.5), c(p = TRUE, q = NA), c(p = 2L, q = 1L), c(p = 1i, q = 0i))) {
    expect_null(names(cf_sort(x)), label = paste(class(x), "names"))
    expect_identical(cf_sort(x), cf_sort(as.character(unname(x))))
  }
})

test_that("arguments are converted and refused as for the intersection", {
  cases <- list(
    list(x = factor(c("lo", "hi", NA, "lo"), levels = c("lo", "hi")), want = c(NA, "hi", "lo", "lo"),
         why = "a factor gives its labels"),
    list(x = c(10L, 9L, NA, -1L), want = c("-1", "10", "9", NA), why = "integers as their texts"),
    list(x = c(2.5, 10, NaN), want = c("10", "2.5", "NaN"), why = "doubles"),
    list(x = c(TRUE, NA, FALSE), want = c("FALSE", NA, "TRUE"), why = "logicals"),
    list(x = as.raw(c(255, 16)), want = c("10", "ff"), why = "raw")
  )
  for (case in cases) expect_identical(cf_sort(case$x), case$want, info = case$why)
  refused <- list(list(x = NULL, type = "NULL"), list(x = list("a"), type = "list"),
                  list(x = quote(f(x)), type = "language"))
  for (case in refused) {
    cond <- condition_of(cf_sort(case$x))
    expect_s3_class(cond, c("Rcpp::not_compatible", "C++Error", "error", "condition"), exact = TRUE)
    expect_identical(conditionMessage(cond), sprintf("Not compatible with STRSXP: [type=%s].", case$type))
    expect_false(is.null(conditionCall(cond)))
  }
  expect_error(cf_sort(classed("kavro_test_error")), "Evaluation error: kaboom.", class = "Rcpp::eval_error")
})

test_that("a vector longer than 2^31 - 1 is refused before it is read", {
  long <- as.character(seq_len(2^31))   # deferred: costs almost no memory
  expect_error(cf_sort(long), "has 2147483648 elements; at most 2147483647", class = "Rcpp::exception")
})

test_that("the first element out of byte order is found, or -1", {
  long <- strrep("q", sort_limit("compare_chunk") * 2)
  cases <- list(
    list(x = character(), at = -1), list(x = "a", at = -1),
    list(x = c("a", "a", "b"), at = -1), list(x = c("a", "c", "b"), at = 2),
    list(x = c("NA", NA, "NA", "NB"), at = -1), list(x = c(NA, "N"), at = 1),
    list(x = c(e_latin1, e_utf8), at = 1), list(x = c(e_utf8, e_bytes, e_native, e_latin1), at = -1),
    list(x = c("ab", "a"), at = 1), list(x = c("", "", "a"), at = -1),
    list(x = c(paste0(long, "b"), paste0(long, "a")), at = 1),
    list(x = c(long, paste0(long, "a"), long), at = 2)
  )
  for (case in cases) {
    expect_identical(kavro:::first_out_of_order(case$x), case$at, info = paste(case$x, collapse = " "))
  }
  expect_identical(kavro:::first_out_of_order(wrapped_string(c("a", "b", "a"))), 2)
})

test_that("two texts are ordered by their first differing byte, at every length and position", {
  # The compare reads the last bytes of a text in words whose reach depends
  # on the lengths: every pair of lengths to 40, equal up to the shorter, or
  # differing at a drawn position by a byte above or below, across 0x80.
  set.seed(41)
  stem <- as.raw(sample(1:255, 40, replace = TRUE))
  pairs <- list()
  for (la in 0:40) for (lb in 0:40) {
    a <- stem[seq_len(la)]
    b <- stem[seq_len(lb)]
    pairs[[length(pairs) + 1]] <- list(a, b)
    if (min(la, lb) > 0) {
      p <- sample.int(min(la, lb), 1)
      for (to in setdiff(c(1L, 127L, 128L, 255L), as.integer(a[p]))) {
        b[p] <- as.raw(to)
        pairs[[length(pairs) + 1]] <- list(a, b)
      }
    }
  }
  label <- vapply(pairs, function(ab) sprintf("%d/%d bytes: %s | %s", length(ab[[1]]), length(ab[[2]]),
                                              paste(ab[[1]], collapse = ""), paste(ab[[2]], collapse = "")), "")
  want <- vapply(pairs, function(ab) if (bytes_cmp(ab[[1]], ab[[2]]) > 0) 1 else -1, 0)
  got <- vapply(pairs, function(ab) kavro:::first_out_of_order(c(rawToChar(ab[[1]]), rawToChar(ab[[2]]))), 0)
  expect_identical(setNames(got, label), setNames(want, label))
})

# Vectors built to take each path and, in the radix sort, groups of each
# size about the insertion sort's limit: m texts share their first 8 bytes
# (and some of them 8 more), so the sort meets groups of m and then of the
# texts that share 16 bytes.
grouped <- function(m, groups = 40) {
  stems <- sprintf("g%07d", seq_len(groups))
  tails <- c("", "a", "b", "ab", "zzzzzzzzq", "zzzzzzzzp", "zzzzzzzz", "zzzzzzzzzzzzzzzz")
  x <- paste0(rep(stems, each = m), sample(tails, m * groups, replace = TRUE))
  x[sample(length(x), 3)] <- NA
  x[sample(length(x), 3)] <- "NA"
  sample(x)
}

test_that("every path and every group size gives the model's order", {
  set.seed(31)
  k <- sort_limit("insertion_max")
  sizes <- c(2, k - 1, k, k + 1, 2 * k + 1)
  min_ranks <- sort_limit("ranks_min_length")
  distinct <- paste0(sample(c(letters, LETTERS, "\u00e9"), 6000, TRUE), sprintf("%05d", sample(6000)),
                     sample(c("", "/x", "/xy", strrep("/", 20)), 6000, TRUE))
  cases <- c(
    lapply(sizes, function(m) list(x = grouped(m), path = "radix", why = sprintf("groups of %d", m))),
    list(
      list(x = distinct, path = "radix", why = "distinct texts of every length"),
      list(x = sample(c(string_pool, distinct[1:50])), path = "radix", why = "the pool's marks among distinct"),
      list(x = random_strings(6000), path = "ranks", why = "many repeats, mixed marks, NA and \"NA\""),
      list(x = sample(rep(distinct[1:400], 20)), path = "ranks", why = "each text twenty times"),
      list(x = random_strings(min_ranks), path = "ranks", why = "the shortest vector that is estimated"),
      list(x = random_strings(min_ranks - 1), path = "radix", why = "one shorter goes to the radix sort"),
      list(x = sample(c(rep_len(distinct[1:10], 15000), paste0(distinct[1:5000], "#"))), path = "radix",
           why = "ten strings repeated among many distinct: the estimate sees repeats, the ranks give up"),
      list(x = byte_sort(random_strings(5000)), path = "in_order", why = "repeats in order"),
      list(x = byte_sort(distinct), path = "in_order", why = "distinct in order")
    )
  )
  for (case in cases) {
    expect_identical(kavro:::sort_path(case$x), case$path, info = case$why)
    expect_same_strings(cf_sort(case$x), byte_sort(case$x), info = case$why)
    named <- setNames(case$x, sample(c("u", "v", NA, ""), length(case$x), TRUE))
    expect_same_strings(cf_sort(named), byte_sort(named), info = paste(case$why, "(named)"))
  }
})

test_that("the ranks path gives up within its pass once it meets too many distinct strings", {
  set.seed(41)
  # 200,000 elements: 150,000 copies of ten strings and 50,000 distinct.
  # ASCII without NA, where base R's radix order is byte order.
  hot <- sprintf("hot%02d", 1:10)
  x <- sample(c(rep_len(hot, 150000), sprintf("cold%06d", sample(50000))))
  expect_identical(kavro:::sort_path(x), "radix")
  expect_identical(cf_sort(x), x[order(x, method = "radix")])
})

test_that("an ALTREP vector is read by element, and its method's error goes on as itself", {
  set.seed(7)
  unsorted <- random_strings(3000)
  for (x in list(unsorted, c("a", "b"), c("b", "a"), byte_sort(unsorted), unique(unsorted))) {
    expect_same_strings(cf_sort(wrapped_string(x)), byte_sort(x))
  }
  expect_identical(kavro:::sort_path(same_string(1e6, "b")), "in_order")
  expect_identical(length(cf_sort(same_string(1e6, "b"))), 1000000L)

  # Made once: a fixture vector made at each call leaves cells of its own.
  refusing <- list(
    first = failing_string(3),
    during_scan = wrapped_string(c("a", "b", "c", "d"), refuse = 3),
    after_scan = wrapped_string(c("b", "a", "c", "d"), refuse = 4),
    long = wrapped_string(unsorted, refuse = 2500)
  )
  expect_refused_leaving_nothing(lapply(refusing, function(x) function() cf_sort(x)))
})

test_that("a failed allocation, the sort's own or R's, is an R error and gives back the memory", {
  # x is 400 MB, two strings repeated: the ranks path wants 200 MB of its
  # own, then R's 400 MB for the result. Each limit lets x be made and
  # stops one of the two.
  limits <- list(own = list(kb = 620000, msg = "cannot allocate memory to sort 50000000 strings"),
                 r = list(kb = 920000, msg = "cannot allocate vector of size"))
  for (side in names(limits)) {
    out <- memory_child(c(
      "x <- rep.int(c('b', 'a'), 2.5e7)",
      "msg <- failure(cf_sort(x))",
      "base <- rss_mb()",
      "msgs <- replicate(5, failure(cf_sort(x)))",
      "cat('message:', msg, '\\n')",
      "cat('same each time:', all(msgs == msg), '\\n')",
      "cat('grown by less than 50 MB:', rss_mb() - base < 50, '\\n')"
    ), kb = limits[[side]]$kb)
    text <- paste(out, collapse = "\n")
    expect_identical(attr(out, "status"), 0L, label = text)
    expect_true(any(startsWith(out, paste("message:", limits[[side]]$msg))), label = text)
    expect_true("same each time: TRUE " %in% out, label = text)
    expect_true("grown by less than 50 MB: TRUE " %in% out, label = text)
  }
})

test_that("every path gives its result under gctorture", {
  # A string used while unprotected would be collected under it.
  tortured <- function(expr) {
    gctorture(TRUE)
    on.exit(gctorture(FALSE))
    expr
  }
  set.seed(5)
  x <- c("b", NA, "NA", marked("e9", "latin1"), "a", marked("c3a9", "UTF-8"), "")
  repeats <- random_strings(sort_limit("ranks_min_length"))
  inputs <- list(
    radix = x,
    radix_named = setNames(x, letters[seq_along(x)]),
    ranks = repeats,
    ranks_named = setNames(repeats, sample(c("p", "q"), length(repeats), TRUE)),
    in_order_named = c(a = "1", b = "2"),
    altrep = wrapped_string(x),
    factor = factor(c("lo", "hi"))
  )
  got <- tortured(lapply(inputs, cf_sort))
  plain <- inputs
  plain$altrep <- x
  plain$factor <- as.character(inputs$factor)
  for (name in names(inputs)) expect_same_strings(got[[name]], byte_sort(plain[[name]]), info = name)
})

test_that("the sort draws on no random-number state", {
  # A random-number scope would read the seed, or make one where there is
  # none, on every call.
  seed <- if (exists(".Random.seed", envir = globalenv())) get(".Random.seed", envir = globalenv())
  on.exit(if (!is.null(seed)) assign(".Random.seed", seed, envir = globalenv()))
  if (!is.null(seed)) rm(".Random.seed", envir = globalenv())
  for (x in list(c("b", "a"), c("a", "b"), rep(c("b", "a"), 1000))) cf_sort(x)
  expect_false(exists(".Random.seed", envir = globalenv()))
})
