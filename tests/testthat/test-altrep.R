# ALTREP inputs: vectors whose methods raise R errors, that must not be
# expanded, or that are as long as a 32-bit length allows.

test_that("an element method's R error goes on as itself and the call keeps no hold", {
  bad <- failing_string(3)
  bad_large <- failing_string(3000)   # read in one pass when the queries are many
  calls <- list(
    intersect_query = function() cf_intersect6("a", bad),
    intersect_reference = function() cf_intersect6(bad, "a"),
    intersect_reference_read_once = function() cf_intersect6(bad_large, rep("a", 1000)),
    setdiff_query = function() cf_setdiff1("a", bad),
    setdiff_reference = function() cf_setdiff1(bad, "a"),
    gather_keys = function() cf_special1(list(a = "x"), list(bad), 1),
    gather_member = function() cf_special1(list(a = bad), list("a"), 1)
  )
  expect_refused_leaving_nothing(calls)
})

test_that("a call that an element method's error stops gives back its hash table", {
  skip_if_not(file.exists("/proc/self/status"), "no /proc to read the resident size from")
  # 1e5 references take a table of 2 MB, mapped from the system; the error
  # comes after the build has written to all of it, when the first query
  # is read.
  x <- sprintf("k%07d", seq_len(1e5))   # in byte order: one width
  bad <- failing_string(1e5)
  rss_mb <- function() {
    line <- grep("^VmRSS:", readLines("/proc/self/status"), value = TRUE)
    as.numeric(gsub("[^0-9]", "", line)) / 1024
  }
  for (i in 1:3) condition_of(cf_intersect6(x, bad))
  before <- rss_mb()
  msgs <- replicate(40, c(conditionMessage(condition_of(cf_intersect6(x, bad))),
                          conditionMessage(condition_of(cf_setdiff1(x, bad)))))
  expect_true(all(msgs == "element 0 refused"))
  expect_lt(rss_mb() - before, 80)   # a table kept by each call would be 160 MB
})

test_that("ALTREP vectors are read by element, never expanded", {
  # Every one of these refuses to hand out its data.
  expect_identical(cf_intersect6("b", same_string(5, "b")), rep("b", 5))
  expect_identical(cf_setdiff1(c("a", "b"), same_string(1e6, "b")), "a")
  # Many queries against a large x: x is read in one pass, by element too.
  expect_identical(cf_intersect6(same_string(3000, "b"), c("a", "b")[rep(1:2, 500)]), rep("b", 500))
  expect_identical(cf_setdiff1(same_string(3000, "b"), same_string(1000, "b")), rep("b", 2999))
  expect_identical(cf_special1(list(a = "x", b = "y"), list("b"), lazy_integer(1e9)), "y")
  expect_identical(cf_special1(list(a = same_string(3, "s")), list(same_string(2, "a")), 1),
                   rep("s", 6))
  expect_error(cf_special1(list(a = "x"), list("a"), lazy_integer(0)), "\\(1 to 1\\), not empty",
               class = "Rcpp::exception")
})

test_that("ALTREP names and keys are read as a scan of each key in turn would read them", {
  nm <- c("a", "b", "c", "d")
  first <- setNames(as.list(toupper(nm)), wrapped_string(nm))
  expect_identical(cf_special1(first, list(c("c", "a", "c")), 1), c("C", "A", "C"))
  # Names past every key's position are not read; a missing key reads them all.
  names(first) <- wrapped_string(nm, refuse = 4)
  expect_identical(cf_special1(first, list(c("b", "c")), 1), c("B", "C"))
  expect_error(cf_special1(first, list(c("b", "zz")), 1), "^element 3 refused$")
  # Keys are read one at a time: a missing key stops the call before the
  # key that refuses to be read.
  plain <- setNames(as.list(toupper(nm)), nm)
  expect_error(cf_special1(plain, list(wrapped_string(c("a", "zz", "b"), refuse = 3)), 1),
               "^not found$")
  expect_error(cf_special1(plain, list(wrapped_string(c("a", "b", "zz"), refuse = 2)), 1),
               "^element 1 refused$")
  expect_identical(cf_special1(plain, list(wrapped_string(c("d", "a", "d"))), 1), c("D", "A", "D"))
  # Each key is read at most once, up to the read that fails; and that
  # read's error is the call's even where a second read of it would succeed.
  reads <- list(
    list(keys = c("d", "a", "c"), refuse = 0, once = FALSE, want = c("D", "A", "C"), reads = 3),
    list(keys = c("a", "b", "zz"), refuse = 2, once = FALSE, want = "element 1 refused", reads = 2),
    list(keys = c("a", "b", "c"), refuse = 2, once = TRUE, want = "element 1 refused", reads = 2),
    list(keys = c("zz", "b", "c"), refuse = 3, once = TRUE, want = "not found", reads = 3)
  )
  for (case in reads) {
    keys <- wrapped_string(case$keys, refuse = case$refuse, once = case$once)
    got <- tryCatch(cf_special1(plain, list(keys), 1), error = conditionMessage)
    expect_identical(got, case$want, info = paste(case$keys, collapse = " "))
    expect_lte(wrapped_reads(keys), case$reads, label = paste(case$keys, collapse = " "))
  }
})

test_that("keys an ALTREP vector hands out pick what the same keys as a plain vector pick", {
  # as.character() of numbers gives keys that R converts on each read.
  first <- setNames(as.list(paste0("v", 1:50)), as.character(1:50))
  names(first)[10] <- NA
  cases <- list(
    list(ids = c(7L, 3L, 7L, 50L, 1L), want = c("v7", "v3", "v7", "v50", "v1")),
    list(ids = c(NA, 3L, NA), want = c("v10", "v3", "v10")),
    list(ids = c(3, 12.5, 4), want = "not found"),
    list(ids = integer(), want = character())
  )
  for (case in cases) {
    keys <- as.character(case$ids)
    plain <- character(length(keys))
    plain[seq_along(keys)] <- keys
    got <- tryCatch(cf_special1(first, list(keys), 1), error = conditionMessage)
    expect_identical(got, case$want, info = deparse(case$ids))
    expect_identical(got, tryCatch(cf_special1(first, list(plain), 1), error = conditionMessage),
                     info = deparse(case$ids))
  }
  # Keys made afresh at each read, held by nothing but the call.
  fresh_named <- setNames(as.list(as.character(1:5)), sprintf("f%07d", 0:4))
  expect_identical(cf_special1(fresh_named, list(fresh_string(5)), 1), as.character(1:5))
})

test_that("strings an ALTREP method makes afresh stay alive while a call uses them", {
  # Each read makes a new string that nothing but the reader holds; with a
  # collection at every allocation, a string let go of between its read and
  # its use would be taken, and its node handed to the next string made.
  skip_on_cran()   # a collection at every allocation: some seconds
  out <- run_child(c(
    sprintf("dll <- dyn.load(%s)", deparse(altrep_fixture_path())),
    "fresh <- function(n) .Call(dll$fixture_fresh_string, as.double(n))",
    "texts <- function(i) sprintf('f%07d', i)",
    "set.seed(1)",
    "check <- function(what, x, plain_x, y, plain_y) {",
    "  gctorture(TRUE)",
    "  got <- list(cf_intersect6(x, y), cf_setdiff1(x, y))",
    "  gctorture(FALSE)",
    "  want <- list(plain_y[plain_y %in% plain_x], plain_x[!plain_x %in% plain_y])",
    "  cat(what, identical(got, want), '\\n')",
    "}",
    "q <- texts(sample(0:999, 60))",
    "check('search over x:', fresh(500), texts(0:499), q, q)",
    # More lanes than x has elements: each sweep reads x more often than that.
    "q <- texts(sample(0:9, 60, TRUE))",
    "check('search over a short x:', fresh(5), texts(0:4), q, q)",
    "check('search of y:', texts(0:499), texts(0:499), fresh(300), texts(0:299))",
    "q <- texts(sample(0:4999, 2500))",
    "check('table over x:', fresh(2100), texts(0:2099), q, q)"
  ))
  expect_identical(attr(out, "status"), 0L, label = paste(out, collapse = "\n"))
  for (line in c("search over x: TRUE ", "search over a short x: TRUE ", "search of y: TRUE ",
                 "table over x: TRUE ")) {
    expect_true(line %in% out, label = paste0("'", line, "' in:\n", paste(out, collapse = "\n")))
  }
})
