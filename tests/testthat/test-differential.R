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
  # At 1,024 queries and more the top levels of the search are compared by
  # 8 bytes of their texts, from where each node's texts part. Texts around 8 bytes,
  # with long shared prefixes, many copies and one text under several marks
  # (whose copies the difference's landing position tells apart) are where a
  # key could go wrong.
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
  # Eight levels from 1,024 queries, none below.
  sizes <- list(c(1500, 4096), c(300, 4400), c(900, 4200), c(1200, 4300), c(5000, 16500),
                c(1800, 1024), c(1800, 1023))
  for (i in seq_along(sizes)) {
    x <- texts(sizes[[i]][[1]])
    if (i != 4) x <- byte_sort(x)   # one unsorted
    y <- texts(sizes[[i]][[2]])
    expect_identical(signature(cf_intersect6(x, y)), signature(model_intersect(x, y)), info = i)
    expect_identical(signature(cf_setdiff1(x, y)), signature(model_setdiff(x, y)), info = i)
  }
})

test_that("calls that settle their queries in one pass over the reference agree with the model", {
  # From 2,048 references and a quarter as many queries on, x is read once,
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
  cases <- list(
    list(why = "just below the reference size", nx = 2047, ny = 1000, order = "sorted"),
    list(why = "at the reference size", nx = 2048, ny = 512, order = "sorted"),
    list(why = "just below the query share", nx = 2048, ny = 511, order = "sorted"),
    list(why = "dense, many copies", nx = 2600, ny = 2600, order = "sorted", copies = TRUE),
    list(why = "out of order at the start", nx = 2500, ny = 1500, order = "first"),
    list(why = "out of order at the end", nx = 2500, ny = 1500, order = "last"),
    list(why = "not sorted at all", nx = 2500, ny = 1500, order = "none")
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
    expect_identical(signature(cf_intersect6(x, y)), signature(model_intersect(x, y)), info = case$why)
    expect_identical(signature(cf_setdiff1(x, y)), signature(model_setdiff(x, y)), info = case$why)
  }
})

test_that("keyed top levels over texts with a common stem agree with the model", {
  # When all the texts share a stem, so do the keys' starting points.
  # Queries that hold those bytes, part from them anywhere, end
  # inside them or equal them are where that could go wrong, in a sorted
  # reference too large for the hash table's share of queries and in an
  # unsorted one, which always gets the search.
  set.seed(1212)
  stem <- "https://www.example.com/"
  inside <- function(n) paste0(stem, sample(c("news/", "sport/", "\u00e9t\u00e9/"), n, TRUE),
                               sample.int(1e6, n))
  parting <- c("", "h", "https://www.example.co", "https://www.example.com", stem,
               "https://www.exbmple.com/a", "https://www.example.com0", "i", "\u00e9", NA, "NA",
               "https://www.example.com/news", "https://www.example.com/zzz")
  cases <- list(list(why = "sorted, sparse", nx = 17000, ny = 4100, sorted = TRUE),
                list(why = "unsorted, dense", nx = 3000, ny = 5000, sorted = FALSE))
  # A few texts without the stem at both ends of x, below the top levels'
  # reach: only a query that goes the right way from the top finds them.
  outside <- c("a1", "a2", "a3", "zz1", "zz2", "zz3")
  parting <- c(parting, outside)
  for (case in cases) {
    x <- c(inside(case$nx - length(outside)), outside)
    x <- if (case$sorted) byte_sort(x) else sample(x)
    y <- c(sample(x, case$ny %/% 2), inside(case$ny %/% 4),
           sample(parting, case$ny - case$ny %/% 2 - case$ny %/% 4, TRUE))
    expect_identical(signature(cf_intersect6(x, y)), signature(model_intersect(x, y)), info = case$why)
    expect_identical(signature(cf_setdiff1(x, y)), signature(model_setdiff(x, y)), info = case$why)
  }
})

test_that("top levels keyed where the texts under each node part agree with the model", {
  # Each node's key starts after the bytes its two bounds in the search
  # share, which every query reaching it holds; a node whose own text lacks
  # them (x out of order) decides every such query by one byte instead.
  # Nested paths give each node its own starting point; an x with texts
  # moved far from their place gives nodes that lack their bounds' bytes.
  set.seed(8080)
  parts <- c("usr", "lib", "R", "library", "stats", "html", "doc", "\u00e9t\u00e9", "a", "")
  paths <- function(n) {
    depth <- sample(1:7, n, TRUE)
    vapply(depth, function(d) paste0("/", paste(sample(parts, d, TRUE), collapse = "/")), "")
  }
  texts <- function(n) {
    s <- paste0(paths(n), sample(c("", ".R", ".Rd", as.character(0:99)), n, TRUE))
    s[sample.int(n, n %/% 40)] <- NA
    s[sample.int(n, n %/% 40)] <- "NA"
    marks <- sample(c("unknown", "UTF-8", "latin1", "bytes"), n, TRUE)
    for (m in unique(marks)) Encoding(s[marks == m]) <- m
    s
  }
  # Queries that part from x's texts anywhere: cut short, or one byte changed.
  near <- function(x, n) {
    s <- sample(x[!is.na(x)], n, TRUE)
    cut <- sample(c(TRUE, FALSE), n, TRUE)
    at <- pmax(1L, (nchar(s, "bytes") * runif(n)) %/% 1)
    s[cut] <- substr(s[cut], 1L, at[cut])
    substr(s[!cut], at[!cut], at[!cut]) <- sample(c("0", "z", "/", "~"), sum(!cut), TRUE)
    s
  }
  far_moves <- function(x) {
    i <- sample.int(length(x), length(x) %/% 20)
    x[i] <- x[sample(i)]
    x
  }
  long_stem <- strrep("s", 70000)   # past what a node's starting point can hold
  cases <- list(
    list(why = "nested paths, sorted", x = byte_sort(texts(6000)), ny = 1500),
    list(why = "nested paths, moved far", x = far_moves(byte_sort(texts(6000))), ny = 1500),
    list(why = "nested paths, 12 levels", x = byte_sort(texts(20000)), ny = 4200),
    # (sorted before the stem is added: R's radix sort recurses per byte)
    list(why = "a 70,000-byte stem", x = paste0(long_stem, byte_sort(texts(40))), ny = 1100),
    list(why = "a 70,000-byte stem, unsorted", x = paste0(long_stem, texts(40)), ny = 1100),
    list(why = "one text", x = "/usr", ny = 1100),
    list(why = "two texts", x = c("/usr", "/usr/lib"), ny = 1100),
    list(why = "three texts", x = c("/usr", "/usr/lib", "/usr/libexec"), ny = 1100)
  )
  for (case in cases) {
    x <- case$x
    y <- c(sample(x, case$ny %/% 3, TRUE), texts(case$ny %/% 3),
           near(x, case$ny - 2L * (case$ny %/% 3)))
    if (grepl("stem", case$why)) y[-(1:(case$ny %/% 3))] <- paste0(long_stem, y[-(1:(case$ny %/% 3))])
    expect_identical(signature(cf_intersect6(x, y)), signature(model_intersect(x, y)), info = case$why)
    expect_identical(signature(cf_setdiff1(x, y)), signature(model_setdiff(x, y)), info = case$why)
  }
})
