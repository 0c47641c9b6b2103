# Which path serves a call (kavro:::lookup_path(), which makes the very
# index the call makes): the plan's switches from both sides, every kind
# of x a table can or cannot take, and references of each kind.

test_that("a call takes the path that its sizes and its x call for", {
  set.seed(3737)
  min_x <- limit("hash_min_reference")
  from <- function(nx) kavro:::table_from(nx)   # the fewest queries a table serves
  ascii <- function(n) byte_sort(sprintf("k%06d", sample.int(999999L, n)))
  # The pass costs more of the search's probes from pass_mid_from and again
  # from pass_large_from references: the switch on both sides of each.
  bounds <- c(limit("pass_mid_from"), limit("pass_large_from"))
  at_bounds <- unlist(lapply(c(bounds - 1, bounds), function(nx) list(
    list(why = sprintf("%d references, queries enough", nx), x = ascii(nx), ny = from(nx), path = "handle table"),
    list(why = sprintf("%d references, one query too few", nx), x = ascii(nx), ny = from(nx) - 1,
         path = "search"))), recursive = FALSE)
  accented <- function(n, accents) {
    byte_sort(c(ascii(n - accents), paste0(sprintf("a%05d", seq_len(accents)), "\u00e9")))
  }
  # At most one run in non_ascii_share (and non_ascii_slack more) may be
  # kept beside a handle table; many more need the text table.
  few <- limit("non_ascii_slack")
  many <- 4000L %/% limit("non_ascii_share") + few + 100L
  swapped <- function(x, at) { x[c(at - 1L, at)] <- x[c(at, at - 1L)]; x }
  cases <- list(
    list(why = "below the reference size", x = ascii(min_x - 1), ny = 100 * min_x, path = "search"),
    list(why = "at the reference size, queries enough", x = ascii(min_x), ny = from(min_x), path = "handle table"),
    list(why = "at the reference size, one query too few", x = ascii(min_x), ny = from(min_x) - 1, path = "search"),
    list(why = "1,000 references, queries enough", x = ascii(1000), ny = from(1000), path = "handle table"),
    list(why = "1,000 references, one query too few", x = ascii(1000), ny = from(1000) - 1, path = "search"),
    list(why = "6,000 references, queries enough", x = ascii(6000), ny = from(6000), path = "handle table"),
    list(why = "6,000 references, one query too few", x = ascii(6000), ny = from(6000) - 1, path = "search"),
    list(why = "few texts that are not ASCII", x = accented(4000, few), ny = 4000, path = "handle table"),
    list(why = "few not ASCII, one query too few to key their marks", x = accented(4000, few),
         ny = few * limit("queries_per_marked_run") - 1, path = "handle table"),
    list(why = "many texts that are not ASCII", x = accented(4000, many), ny = 4000, path = "text table"),
    list(why = "ASCII, out of order", x = swapped(ascii(4000), 3001L), ny = 4000, path = "search",
         unsorted_at = 3001L),
    list(why = "many not ASCII, out of order", x = swapped(accented(4000, many), 3900L), ny = 4000,
         path = "search", unsorted_at = 3900L),
    list(why = "out of order among the texts that are not ASCII", x = swapped(accented(4000, many), 2L),
         ny = 4000, path = "search", unsorted_at = 2L),
    list(why = "out of order, few queries: no pass", x = swapped(ascii(4000), 5L), ny = 10, path = "search"),
    list(why = "an empty x", x = character(), ny = 100, path = "search")
  )
  cases <- c(cases, at_bounds)
  for (case in cases) {
    y <- if (length(case$x)) sample(case$x, case$ny, replace = TRUE) else rep("a", case$ny)
    got <- kavro:::lookup_path(case$x, y)
    expect_identical(as.vector(got), case$path, info = case$why)
    expect_identical(attr(got, "unsorted_at"), case$unsorted_at, info = case$why)
    expect_identical(attr(got, "marked_runs"), case$marked_runs, info = case$why)
    if (!is.null(case$unsorted_at)) {
      # The position where x's byte order first breaks, by the model.
      ranks <- byte_ranks(case$x)
      expect_identical(case$unsorted_at, which(diff(ranks) < 0)[1L] + 1L, info = case$why)
    }
  }
  # Those runs are keyed under every mark where the queries are enough. The
  # strings made for the marks must lie in the span of addresses by which
  # the table keys x's handles, which the heap of a process that has run
  # long may have left: a fresh child's has them there.
  out <- run_child(c(
    sprintf("few <- %dL; per <- %dL", few, limit("queries_per_marked_run")),
    'set.seed(3737); k <- sprintf("k%06d", sample.int(999999L, 4000L - few))',
    'x <- cf_sort(c(k, paste0(sprintf("a%05d", seq_len(few)), "\\u00e9")))',
    "got <- kavro:::lookup_path(x, sample(x, few * per, replace = TRUE))",
    'cat(as.vector(got), attr(got, "marked_runs"), sep = "\\n")'
  ))
  expect_identical(as.vector(out), c("handle table", as.character(few)))
})

test_that("ALTREP references take a path that trusts handles only where x holds them", {
  altrep_fixture_path()   # skips, or fails where it must run, without the fixture
  texts <- as.character(100000:109999)   # one width: byte order is numeric order
  expanded <- as.character(100000:109999)
  invisible(sort(expanded, method = "radix"))   # expands the deferred vector
  cases <- list(
    list(why = "deferred, not expanded", x = as.character(100000:109999), path = "text table"),
    list(why = "expanded", x = expanded, path = "handle table"),
    list(why = "read by element", x = wrapped_string(texts), path = "text table"),
    list(why = "read by element, out of order", x = wrapped_string(rev(texts)), path = "search"),
    list(why = "past the largest table", x = same_string(limit("hash_max_reference") + 1, "a"),
         path = "search", ny = 2e6)
  )
  for (case in cases) {
    y <- if (is.null(case$ny)) sample(texts, 5000) else same_string(case$ny, "a")
    expect_identical(as.vector(kavro:::lookup_path(case$x, y)), case$path, info = case$why)
  }
})

test_that("a reference keeps the table that a dense call on its vector makes", {
  set.seed(373737)
  ascii <- byte_sort(sprintf("r%06d", sample.int(999999L, 5000L)))
  cases <- list(
    list(why = "ASCII", x = ascii, path = "handle table"),
    list(why = "with NA and \"NA\"", x = byte_sort(c(ascii, NA, "NA")), path = "handle table"),
    list(why = "texts not ASCII", x = byte_sort(c(ascii, paste0(ascii[1:2000], "\u00e9"))), path = "text table"),
    list(why = "out of order", x = rev(ascii), path = "search")
  )
  for (case in cases) {
    ref <- suppressWarnings(cf_reference(case$x))   # one is out of order
    expect_identical(as.vector(kavro:::lookup_path(ref, "a")), case$path, info = case$why)
    expect_identical(kavro:::lookup_path(ref, "a"), kavro:::lookup_path(case$x, case$x), info = case$why)
    # Made again after serialization, the same way.
    back <- unserialize(serialize(ref, NULL))
    expect_identical(kavro:::lookup_path(back, "a"), kavro:::lookup_path(ref, "a"), info = case$why)
  }
  # A reference's table does not wait for many queries: a small one has one.
  expect_identical(as.vector(kavro:::lookup_path(cf_reference(c("a", "b", "c")), "b")), "handle table")
  expect_identical(as.vector(kavro:::lookup_path(cf_reference(character()), "b")), "search")
})
