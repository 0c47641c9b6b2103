# A prepared reference (cf_reference()) answers every call as the plain
# call on its vector does, whatever table it made, for as long as it lives.

ref_cases <- function() {
  set.seed(32)
  ascii <- byte_sort(unique(sprintf("g%05d", sample.int(99999L, 3000L))))
  accents <- c(marked("c3a9", "UTF-8"), marked("c3a9", "latin1"), marked("e9", "latin1"))
  list(
    handles = ascii,
    handles_with_na = byte_sort(c(ascii, NA, "NA")),
    handles_few_accents = byte_sort(c(ascii, accents)),
    texts = byte_sort(c(ascii, paste0(ascii[1:500], accents[1L]))),
    unsorted = sample(ascii),
    small = c("a", "b", "b", "c"),
    empty = character(),
    deferred = as.character(100000:103999),
    numbers = c(1, 2.5, 10)
  )
}

ref_queries <- function(x) {
  x <- as.character(x)
  y <- c(sample(x, min(length(x), 2000), TRUE), "g00001~", "NA", NA, "", marked("c3a9", "bytes"))
  list(character = sample(y), factor = factor(sample(x, min(length(x), 50), TRUE)), numbers = c(2.5, 10, 3), logical = NA,
       one = x[1L][!is.na(x[1L])], none = character())
}

test_that("a reference answers as the plain call on its vector, call after call", {
  for (name in names(cases <- ref_cases())) {
    x <- cases[[name]]
    ref <- suppressWarnings(cf_reference(x))   # some are out of order
    plain <- as.character(ref)
    expect_identical(plain, if (is.character(x)) x else as.character(x), info = name)
    for (round in 1:2) {
      for (q in names(queries <- ref_queries(x))) {
        y <- queries[[q]]
        info <- paste(name, q, "round", round)
        expect_same_strings(cf_intersect6(ref, y), cf_intersect6(plain, y), info = info)
        expect_same_strings(cf_setdiff1(ref, y), cf_setdiff1(plain, y), info = info)
      }
      invisible(gc())
    }
  }
})

test_that("a reference tells what it made, and errors are those of the plain call", {
  made <- list(
    list(x = c("a", "b"), order = "in byte order", table = "string handles"),
    list(x = c("b", "a"), order = "not in byte order", table = "no table"),
    list(x = c("a", marked("c3a9", "UTF-8"), marked("c3a9c3a9", "UTF-8")), order = "in byte order",
         table = "keyed by texts")
  )
  for (m in made) {
    shown <- capture.output(print(suppressWarnings(cf_reference(m$x))))
    expect_match(shown[1L], m$order, fixed = TRUE)
    expect_match(shown[2L], m$table, fixed = TRUE)
  }
  ref <- cf_reference(c("a", "b"))
  errors <- list(
    list(call = quote(cf_reference(NULL)), message = "Not compatible with STRSXP: [type=NULL]."),
    list(call = quote(cf_reference(list("a"))), message = "Not compatible with STRSXP: [type=list]."),
    list(call = quote(cf_intersect6(ref, NULL)), message = "Not compatible with STRSXP: [type=NULL]."),
    list(call = quote(cf_setdiff1(ref, list(1))), message = "Not compatible with STRSXP: [type=list]."),
    list(call = quote(cf_intersect6(structure(new("externalptr"), class = "kavro_reference"), "a")),
         message = "not a reference made by cf_reference()")
  )
  for (e in errors) {
    cond <- condition_of(eval(e$call))
    expect_s3_class(cond, "C++Error")
    expect_identical(conditionMessage(cond), e$message)
  }
})

test_that("a reference keeps its own vector, and its table through serialization and fork", {
  x <- sprintf("k%05d", 1:5000)
  y <- c(sprintf("k%05d", seq(1, 9999, by = 3)), NA)
  ref <- cf_reference(x)
  want_i <- cf_intersect6(x, y)
  want_d <- cf_setdiff1(x, y)
  # The user's vector changed afterwards, in place where R allows it.
  x[1:2500] <- "zzz"
  expect_identical(cf_intersect6(ref, y), want_i)
  expect_identical(cf_setdiff1(ref, y), want_d)
  # Serialized: the table is made again on first use.
  back <- unserialize(serialize(ref, NULL))
  expect_match(capture.output(print(back))[2L], "made again on first use")
  expect_identical(cf_intersect6(back, y), want_i)
  expect_identical(cf_setdiff1(back, y), want_d)
  expect_match(capture.output(print(back))[2L], "string handles")
  skip_on_os("windows")
  forked <- parallel::mclapply(1:2, function(i) {
    list(cf_intersect6(ref, y), cf_setdiff1(ref, y))
  }, mc.cores = 2)
  for (f in forked) expect_identical(f, list(want_i, want_d))
})

test_that("writing in place into the vector it was made from, or into its copy, changes no reference", {
  altrep_fixture_path()   # skips, or fails where it must run, without the fixture
  made <- function() sprintf("c%04d", 1:3000)   # a new vector each time
  accented <- function() byte_sort(c(made(), paste0(made()[1:1000], "\u00e9")))
  # collapse::setv() writes in place too; it is used where some other
  # package brought collapse in, and the package needs it nowhere.
  collapse <- "collapse"
  writers <- list(
    set_string_elt = function(v, i, s) set_string_in_place(v, i, s),
    collapse_setv = if (requireNamespace(collapse, quietly = TRUE)) {
      setv <- getExportedValue(collapse, "setv")
      function(v, i, s) setv(v, i, s, vind1 = TRUE)
    }
  )
  writers <- Filter(Negate(is.null), writers)
  for (kind in c("handles", "texts")) for (writer in names(writers)) {
    x <- if (kind == "handles") made() else accented()
    ref <- cf_reference(x)
    plain <- as.character(ref)
    at <- 1500L
    old <- x[[at]]
    writers[[writer]](x, at, paste0(old, "x"))   # the user's own vector
    expect_identical(x[[at]], paste0(old, "x"))
    writers[[writer]](as.character(ref), at, "zzz")   # a vector the reference handed out
    info <- paste(kind, writer)
    for (round in 1:2) {
      expect_identical(as.character(ref), plain, info = info)
      expect_identical(cf_intersect6(ref, c(old, paste0(old, "x"), "zzz")), old, info = info)
      expect_identical(cf_setdiff1(ref, old), plain[-at], info = info)
      invisible(gc())
    }
  }
})

test_that("a reference edited in its serialized form never matches a text its vector lacks", {
  xn <- c("NA", NA, sprintf("k%04d", 1:3000))
  s <- serialize(cf_reference(xn), NULL)
  # Every place where the stream holds the two bytes of "NA" as a string.
  at <- Filter(function(i) identical(s[i + 0:5], as.raw(c(0, 0, 0, 2, 0x4e, 0x41))), seq_len(length(s) - 5))
  expect_gte(length(at), 2L)
  for (i in at) {
    edited <- s
    edited[i + 4:5] <- charToRaw("zz")
    ref <- unserialize(edited)
    plain <- as.character(ref)
    for (y in list("zz", NA_character_, "NA", c("zz", "k0001", NA))) {
      info <- paste("edit at", i, "query", paste(y, collapse = ","))
      expect_identical(cf_intersect6(ref, y), cf_intersect6(plain, y), info = info)
      expect_identical(cf_setdiff1(ref, y), cf_setdiff1(plain, y), info = info)
    }
  }
})

test_that("only a reference takes the reference's entry points", {
  x <- c("a", "b", "c")
  ref <- cf_reference(x)
  # A reference whose stream lost the object bit still carries its class
  # attribute: R never writes one, and the wrappers treat it as a vector.
  s <- serialize(ref, NULL, xdr = TRUE)
  flags <- as.raw(c(0, 0, 3, 0x16))   # an external pointer with attributes, an object
  at <- Filter(function(i) identical(s[i + 0:3], flags), seq_len(length(s) - 3))[1]
  s[at + 2L] <- as.raw(2)
  no_bit <- unserialize(s)
  expect_false(is.object(no_bit))
  calls <- list(
    cf_intersect6 = function(v) cf_intersect6(v, c("b", "z")),
    cf_setdiff1 = function(v) cf_setdiff1(v, c("b", "z")),
    cf_in = function(v) cf_in(v, c("b", "z")),
    cf_match = function(v) cf_match(v, c("b", "z")),
    cf_is_sorted = function(v) cf_is_sorted(v)
  )
  for (name in names(calls)) {
    f <- calls[[name]]
    expect_identical(f(ref), f(x), info = name)
    expect_identical(f(structure(x, class = "kavro_test_text")), f(x), info = name)
    # A vector or list that carries the reference's class is still itself.
    expect_identical(f(structure(x, class = "kavro_reference")), f(x), info = name)
    outcome <- function(v) tryCatch(f(v), error = conditionMessage)
    for (v in list(as.list(x), expression(a, b))) {
      expect_identical(outcome(structure(v, class = "kavro_reference")), outcome(v), info = name)
    }
    expect_error(f(no_bit), "Not compatible with STRSXP", info = name)
  }
  expect_identical(kavro:::lookup_path(structure(x, class = "kavro_reference"), "b"),
                   kavro:::lookup_path(x, "b"))
  # And it converts as the vector it is, as queries or printed.
  classed_numbers <- structure(c(2, 10), class = "kavro_reference")
  expect_identical(cf_intersect6(c("10", "3"), classed_numbers), "10")
  expect_identical(as.character(classed_numbers), c("2", "10"))
  expect_output(print(structure(x, class = "kavro_reference")), '"a" "b" "c"')
  expect_match(all.equal(structure(1, class = "kavro_reference"), structure("1", class = "kavro_reference")),
               "Modes")
})

test_that("references compare by their vectors", {
  a <- cf_reference(c("a", "b", "c"))
  expect_true(all.equal(a, cf_reference(c("a", "b", "c"))))
  expect_equal(a, cf_reference(c("a", "b", "c")))
  expect_failure(expect_equal(a, cf_reference(c("a", "b", "d"))))
  differs <- all.equal(a, cf_reference(c("a", "b", "d")))
  expect_type(differs, "character")
  expect_match(differs, "1 string mismatch")
  expect_match(all.equal(a, cf_reference(c("a", "b"))), "Lengths \\(3, 2\\) differ")
  expect_match(all.equal(a, c("a", "b", "c")), "current is character")
})

test_that("calls on a reference leave the random-number state alone", {
  out <- run_child(c(
    "x <- sprintf('k%05d', 1:3000)",
    "r <- cf_reference(x)",
    "i <- cf_intersect6(r, c('k00001', 'z')); d <- cf_setdiff1(r, 'k00002')",
    "v <- as.character(r); p <- capture.output(print(r)); e <- all.equal(r, r)",
    "cat('after reference calls:', exists('.Random.seed', globalenv()), '\\n')",
    "i <- cf_intersect6(x, 'k00001')",
    "cat('after a plain call:', exists('.Random.seed', globalenv()), '\\n')"
  ))
  expect_identical(attr(out, "status"), 0L, label = paste(out, collapse = "\n"))
  expect_true("after reference calls: FALSE " %in% out, label = paste(out, collapse = "\n"))
  # The four specified calls open R's random-number scope, which makes a seed.
  expect_true("after a plain call: TRUE " %in% out, label = paste(out, collapse = "\n"))
})

test_that("references that nothing holds give their tables back", {
  skip_if_not(file.exists("/proc/self/status"), "no /proc to read the resident size from")
  skip_under_asan("AddressSanitizer holds freed memory in quarantine, so the resident size grows")
  rss_mb <- function() {
    invisible(gc())
    line <- grep("^VmRSS:", readLines("/proc/self/status"), value = TRUE)
    as.numeric(gsub("[^0-9]", "", line)) / 1024
  }
  x <- sprintf("k%07d", seq_len(2e5))   # a table of 4 MB
  y <- x[seq(1, 2e5, by = 7)]
  for (i in 1:3) cf_intersect6(cf_reference(x), y)
  before <- rss_mb()
  for (i in 1:60) cf_intersect6(cf_reference(x), y)
  # Each reference's copy of x is R's memory, whose heap R keeps once
  # grown; tables kept by each reference would be 240 MB.
  expect_lt(rss_mb() - before, 120)
})
