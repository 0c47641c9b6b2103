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
    ref <- cf_reference(x)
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
    shown <- capture.output(print(cf_reference(m$x)))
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

test_that("references that nothing holds give their tables back", {
  skip_if_not(file.exists("/proc/self/status"), "no /proc to read the resident size from")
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
  expect_lt(rss_mb() - before, 60)
})
