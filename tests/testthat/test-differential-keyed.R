# The search's keyed top levels (from lookup_limits()'s top_min_queries
# queries on) against the plain-R model (helper-model.R).

test_that("lookups with queries enough for the keyed top levels agree with the model", {
  # From top_min_queries queries on, the top levels of the search are
  # compared by 8 bytes of their texts, from where each node's texts part.
  # Texts around 8 bytes, with long shared prefixes, many copies and one text
  # under several marks (whose copies the difference's landing position
  # tells apart) are where a key could go wrong.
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
  # The most levels from top_min_queries * 2^(max - first) queries on, over
  # a reference deeper than that (unsorted, or a table would serve so many
  # queries); the first levels from top_min_queries queries, none below.
  min_q <- limit("top_min_queries")
  most_q <- min_q * 2^(limit("max_top_levels") - limit("top_first_levels"))
  sizes <- list(c(1500, 4 * min_q), c(300, 4400), c(900, 4200), c(1200, 4300), c(5000, most_q + 116),
                c(1800, min_q), c(1800, min_q - 1))
  for (i in seq_along(sizes)) {
    x <- texts(sizes[[i]][[1]])
    if (!(i %in% c(4, 5))) x <- byte_sort(x)   # two unsorted
    y <- texts(sizes[[i]][[2]])
    expect_same_strings(cf_intersect6(x, y), model_intersect(x, y), info = i)
    expect_same_strings(cf_setdiff1(x, y), model_setdiff(x, y), info = i)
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
    expect_same_strings(cf_intersect6(x, y), model_intersect(x, y), info = case$why)
    expect_same_strings(cf_setdiff1(x, y), model_setdiff(x, y), info = case$why)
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
    list(why = "nested paths, sorted, as many queries as the search takes", x = byte_sort(texts(20000)),
         ny = kavro:::table_from(20000) - 1),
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
    expect_same_strings(cf_intersect6(x, y), model_intersect(x, y), info = case$why)
    expect_same_strings(cf_setdiff1(x, y), model_setdiff(x, y), info = case$why)
  }
})

test_that("lookups that end at every depth, in blocks of every fill, agree with the model", {
  # The search runs its queries in lanes; a lane whose lookup ends takes the
  # next query, and the last block of a call leaves lanes idle. Queries that
  # end at a top-level node (its own text), tie with a node's key and words
  # and part after them, or go to the bottom, are mixed in every order, at
  # counts below the lanes, one past them and one past a block, on sorted
  # and unsorted x.
  set.seed(1025)
  stem <- "/srv/data/projects/2026/"
  x <- byte_sort(unique(paste0(stem, sprintf("%06d", sample(1e6, 20000)), "/",
                               strrep("part/", sample(0:12, 20000, TRUE)), "file.csv")))
  # The positions the first probes of the plain search take: the top-level nodes.
  tops <- function(lo, hi, depth) {
    if (lo > hi || depth == 0) return(integer())
    mid <- lo + (hi - lo) %/% 2
    c(mid, tops(lo, mid - 1, depth - 1), tops(mid + 1, hi, depth - 1))
  }
  nodes <- x[tops(0, length(x) - 1, 12) + 1]
  # Texts that tie with a node for 8 bytes and more after the stem, then part.
  parting <- function(s) {
    at <- pmin(nchar(s, "bytes"), nchar(stem, "bytes") + sample(c(6, 14, 22, 40, 60, 80), length(s), TRUE))
    paste0(substr(s, 1, at), sample(c("", "0", "~", "/zz"), length(s), TRUE))
  }
  pool <- function(n) {
    sample(c(sample(nodes, n %/% 4, TRUE), parting(sample(nodes, n %/% 4, TRUE)),
             sample(x, n %/% 4, TRUE), parting(sample(x, n - 3 * (n %/% 4), TRUE))))
  }
  for (ny in c(1, 31, 33, 1025, 2049, 3100)) {
    y <- pool(ny)
    for (order in c("sorted", "unsorted")) {
      ref <- if (order == "sorted") x else sample(x)
      why <- paste(ny, "queries,", order)
      expect_same_strings(cf_intersect6(ref, y), model_intersect(ref, y), info = why)
      expect_same_strings(cf_setdiff1(ref, y), model_setdiff(ref, y), info = why)
    }
  }
})
