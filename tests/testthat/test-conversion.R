# How arguments of other types become character vectors, or are refused.

test_that("character arguments are coerced as as.character() would", {
  cases <- list(
    list(arg = c(10, 2.5),             texts = c("10", "2.5"),     why = "double"),
    list(arg = 3:1,                    texts = c("3", "2", "1"),   why = "integer"),
    list(arg = c(-.Machine$integer.max, -10L, 0L, NA, 7L, .Machine$integer.max),
         texts = c("-2147483647", "-10", "0", NA, "7", "2147483647"), why = "integer extremes"),
    list(arg = matrix(c(120L, 5L), 1, dimnames = list("r", c("a", "b"))),
         texts = c("120", "5"),                                  why = "attributes dropped"),
    list(arg = c(TRUE, FALSE),         texts = c("TRUE", "FALSE"), why = "logical"),
    list(arg = 1+2i,                   texts = "1+2i",             why = "complex"),
    list(arg = as.raw(c(1, 255)),      texts = c("01", "ff"),      why = "raw"),
    list(arg = factor(c("b", "a")),    texts = c("b", "a"),        why = "factor gives labels"),
    list(arg = as.Date("2020-01-02"),  texts = "2020-01-02",       why = "class method applies"),
    list(arg = quote(foo),             texts = "foo",              why = "symbol gives its name"),
    list(arg = c(a = "x"),             texts = "x",                why = "names play no part")
  )
  for (case in cases) {
    sorted <- sort(case$texts, method = "radix", na.last = TRUE)   # "NA" sorts after digits
    # as y: every converted element is found in its own sorted texts
    expect_identical(cf_intersect6(sorted, case$arg), case$texts, info = case$why)
    # as x: the converted (sorted) reference finds each of its texts
    if (identical(sorted, case$texts)) {
      expect_identical(cf_intersect6(case$arg, case$texts), case$texts, info = case$why)
    }
  }
})

test_that("an as.character() visible from the global environment is the one called", {
  assign("as.character", function(x, ...) rep("masked", length(x)), envir = globalenv())
  on.exit(rm("as.character", envir = globalenv()))
  expect_identical(cf_intersect6("masked", 1:2), c("masked", "masked"))
  expect_identical(cf_special1(list(a = 1:3), list("a"), 1), rep("masked", 3))
})

test_that("a caller's binding that fails to give as.character fails as the R call would", {
  # A promise or an active binding of the name is forced by the R call's own
  # lookup, inside the guarded evaluation.
  bind <- list(
    promise = function(name, env) delayedAssign(name, stop("lazy binding"), assign.env = env),
    active = function(name, env) makeActiveBinding(name, function() stop("lazy binding"), env)
  )
  attached <- attach(NULL, name = "kavro_test_bindings")
  on.exit(detach("kavro_test_bindings"), add = TRUE)
  where <- list(global = globalenv(), attached = attached)
  calls <- list(
    intersect = function() cf_intersect6("a", 1),
    gather = function() cf_special1(list(a = 1L), list("a"), 1),
    factor = function() cf_special1(list(f = factor("a")), list("f"), 1)
  )
  for (kind in names(bind)) for (env_name in names(where)) for (call in names(calls)) {
    name <- if (call == "factor") "as.character.factor" else "as.character"
    env <- where[[env_name]]
    bind[[kind]](name, env)
    info <- paste(kind, "in", env_name, "for", call)
    value <- if (call == "intersect") character() else c(gather = "1", factor = "a")[[call]]
    if (call == "factor" && env_name == "attached") {
      # S3 dispatch from the global environment goes on to base, not along
      # the search path, so R never reads this binding.
      expect_identical(calls[[call]](), value, info = info)
    } else {
      expect_error(calls[[call]](), "^Evaluation error: lazy binding\\.$",
                   class = "Rcpp::eval_error", info = info)
    }
    rm(list = name, envir = env)
    expect_identical(calls[[call]](), value, info = paste(info, "once removed"))
  }
})

test_that("factors convert as base's method does, and other methods still apply", {
  f <- factor(c("b", NA, "a", "b"))
  expect_identical(cf_special1(list(f = f), list("f"), 1), c("b", NA, "a", "b"))
  ordered <- factor(c("lo", "hi"), levels = c("lo", "hi"), ordered = TRUE)
  expect_identical(cf_special1(list(o = ordered), list("o"), 1), c("lo", "hi"))
  malformed <- structure(c(1L, 5L), levels = "a", class = "factor")
  expect_error(cf_special1(list(m = malformed), list("m"), 1),
               "^Evaluation error: malformed factor\\.$", class = "Rcpp::eval_error")
  expect_error(cf_intersect6(malformed, "a"), "^Evaluation error: malformed factor\\.$",
               class = "Rcpp::eval_error")

  assign("as.character.factor", function(x, ...) rep("global", length(x)), envir = globalenv())
  expect_identical(cf_intersect6("global", factor("a")), "global")
  rm("as.character.factor", envir = globalenv())
  registerS3method("as.character", "factor", function(x, ...) rep("registered", length(x)))
  on.exit(registerS3method("as.character", "factor", base::as.character.factor))
  expect_identical(cf_intersect6("registered", factor("a")), "registered")
})

test_that("other types are refused with the type's name, in either position", {
  setClass("kavro_test_s4", representation(x = "numeric"))
  on.exit(removeClass("kavro_test_s4"))
  refused <- list(
    "NULL"        = NULL,
    "list"        = list("a"),
    "expression"  = expression(a),
    "pairlist"    = pairlist(a = 1),
    "closure"     = function() "a",
    "builtin"     = sum,
    "environment" = globalenv(),
    "language"    = quote(f(x)),
    "S4"          = new("kavro_test_s4", x = 1),
    "externalptr" = new("externalptr")
  )
  for (type in names(refused)) {
    msg <- sprintf("Not compatible with STRSXP: [type=%s].", type)
    for (cond in list(condition_of(cf_intersect6(refused[[type]], "a")),
                      condition_of(cf_intersect6("a", refused[[type]])))) {
      expect_s3_class(cond, "Rcpp::not_compatible")
      expect_identical(conditionMessage(cond), msg)
    }
  }
})

test_that("arguments are converted first to last", {
  cond <- condition_of(cf_intersect6(NULL, list()))
  expect_identical(conditionMessage(cond), "Not compatible with STRSXP: [type=NULL].")
  cond <- condition_of(cf_intersect6(classed("kavro_test_error"), NULL))
  expect_s3_class(cond, "Rcpp::eval_error")
})

test_that("an R error inside as.character() becomes Rcpp::eval_error", {
  cond <- condition_of(cf_intersect6("a", classed("kavro_test_error")))
  expect_s3_class(cond, c("Rcpp::eval_error", "C++Error", "error", "condition"), exact = TRUE)
  expect_identical(conditionMessage(cond), "Evaluation error: kaboom.")
  expect_identical(conditionCall(cond), quote(cf_intersect6("a", classed("kavro_test_error"))))
})

test_that("an as.character() method that returns no character vector is an error", {
  # condition objects returned, not raised, are values like any other
  for (class in c("kavro_test_list", "kavro_test_error_value", "kavro_test_interrupt_value")) {
    cond <- condition_of(cf_intersect6(classed(class), "a"))
    expect_s3_class(cond, "Rcpp::not_compatible")
    expect_match(conditionMessage(cond), "as.character() returned an object of type 'list'",
                 fixed = TRUE, info = class)
  }
})

test_that("an interrupt during as.character() reaches R as an interrupt", {
  got <- tryCatch(cf_intersect6(classed("kavro_test_interrupt"), "a"),
                  interrupt = function(i) "interrupt", error = function(e) "error")
  expect_identical(got, "interrupt")
})

test_that("a character vector longer than 2^31 - 1 is refused before it is read", {
  long <- as.character(seq_len(2^31))   # deferred: costs almost no memory
  for (call in list(quote(cf_intersect6(long, "a")), quote(cf_intersect6("a", long)))) {
    cond <- condition_of(eval(call))
    expect_s3_class(cond, "Rcpp::exception")
    expect_match(conditionMessage(cond), "has 2147483648 elements; at most 2147483647")
  }
})

test_that("exits taken by the caller's handlers out of a coercion leave nothing held", {
  exits <- list(
    warning = function() {
      tryCatch(cf_intersect6(classed("kavro_test_warning"), "a"), warning = function(w) NULL)
    },
    condition = function() {
      tryCatch(cf_intersect6("a", classed("kavro_test_signal")),
               kavro_test_condition = function(c) NULL)
    },
    restart = function() {
      withRestarts(cf_intersect6(classed("kavro_test_restart"), "a"),
                   kavro_test_restart = function() NULL)
    },
    error = function() tryCatch(cf_intersect6(NULL, "a"), error = function(e) NULL)
  )
  for (exit in names(exits)) {
    # A hold left behind by each call would show as thousands of cells.
    expect_lt(cells_left_by(exits[[exit]], 3000L), 500, label = exit)
  }
  # and the exit itself went where the handler sent it
  expect_null(exits$warning())
  expect_identical(suppressWarnings(cf_intersect6(classed("kavro_test_warning"), "a")), "a")
})

test_that("no type in any position crashes or unbalances the protection stack", {
  objects <- list(NULL, logical(), NA, 1L, NA_integer_, 2.5, NaN, 1i, as.raw(1),
                  "a", NA_character_, character(), list(), list(1, "a"),
                  factor("a"), data.frame(a = 1), quote(x), quote(f(x)),
                  expression(1), pairlist(1), sum, function(x) x, globalenv(),
                  new("externalptr"), 1:10, as.character(1:10))
  bad <- character()
  for (i in seq_along(objects)) for (j in seq_along(objects)) {
    # R itself warns "stack imbalance in .Call" when an entry point returns
    # with the protection stack off its entry depth.
    res <- tryCatch(cf_intersect6(objects[[i]], objects[[j]]),
                    error = function(e) e, warning = function(w) w)
    if (!(is.character(res) || (inherits(res, "error") && !inherits(res, "warning")))) {
      bad <- c(bad, sprintf("x = objects[[%d]], y = objects[[%d]]", i, j))
    }
  }
  expect_identical(bad, character())
})
