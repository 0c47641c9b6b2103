# cf_special1(): strings of the members of a named list picked by a key set.

members <- list(alpha = c("x", "y"), beta = "z", gamma = "w")

test_that("members are gathered in key order, once per key", {
  cases <- list(
    list(keys = c("gamma", "alpha"), out = c("w", "x", "y"), why = "key order"),
    list(keys = character(), out = character(), why = "no keys"),
    list(keys = c("beta", "alpha", "beta"), out = c("z", "x", "y", "z"), why = "repeated key"),
    list(keys = factor("beta"), out = "z", why = "a factor key set gives its labels")
  )
  for (case in cases) {
    expect_identical(cf_special1(members, list(case$keys), 1), case$out, info = case$why)
  }
})

test_that("which picks the key set by its first element, 1-based", {
  sets <- list("alpha", "beta", "gamma")
  expect_identical(cf_special1(members, sets, 2L), "z")
  expect_identical(cf_special1(members, sets, c(3, 1)), "w")
  expect_identical(cf_special1(members, sets, 2.9), "z")   # truncated
  expect_identical(cf_special1(members, sets, TRUE), c("x", "y"))
})

test_that("keys match names by handle: lowest position, empty and NA names", {
  dup <- list(a = "first", a = "second", "unnamed", b = "b")
  expect_identical(cf_special1(dup, list(c("a", "a")), 1), c("first", "first"))
  expect_identical(cf_special1(dup, list(""), 1), "unnamed")
  with_na <- setNames(list("one", "two"), c("a", NA))
  expect_identical(cf_special1(with_na, list(NA_character_), 1), "two")
  expect_error(cf_special1(members, list(NA_character_), 1), "^not found$")
  # same text, same bytes, other mark: another string handle
  latin <- setNames(list("hit"), marked("e9", "latin1"))
  expect_identical(cf_special1(latin, list(marked("e9", "latin1")), 1), "hit")
  expect_error(cf_special1(latin, list(marked("c3a9", "UTF-8")), 1), "^not found$")
  expect_error(cf_special1(latin, list(marked("e9", "bytes")), 1), "^not found$")
})

test_that("every key is found at its lowest position, wherever it lies among the names", {
  # 70 names: more than the table holds slots for a few keys, and blocks of
  # them with a tail; each name is its member, so the result shows the picks.
  set.seed(70)
  nm <- sprintf("n%02d", 1:70)
  first <- setNames(as.list(nm), nm)
  for (p in seq_along(nm)) {
    keys <- c(nm[p], nm[p %% 70 + 1])   # two keys, so that one walk finds both
    expect_identical(cf_special1(first, list(keys), 1), keys, info = paste("position", p))
  }
  all_twice <- sample(rep(nm, 2))
  expect_identical(cf_special1(first, list(all_twice), 1), all_twice)
  # Names repeated: the second copies are never picked, whatever the key order.
  doubled <- setNames(as.list(c(nm, toupper(nm))), c(nm, nm))
  expect_identical(cf_special1(doubled, list(rev(nm)), 1), rev(nm))
  # A large key set against base R's match(), which takes the first match too.
  many <- setNames(as.list(sprintf("v%d", 1:20000)), sprintf("k%d", sample(15000, 20000, TRUE)))
  keys <- sample(unique(names(many)), 4000, replace = TRUE)
  expect_identical(cf_special1(many, list(keys), 1),
                   unlist(many[match(keys, names(many))], use.names = FALSE))

  absent <- list(first = c("zz", nm[1:3]), middle = c(nm[1:3], "zz", nm[4:6]),
                 last = c(nm, "zz"), one_of_two = c("zz", "zz"))
  for (where in names(absent)) {
    expect_error(cf_special1(first, list(absent[[where]]), 1), "^not found$", info = where)
  }
  # The same text under two marks is two handles, each naming its own member.
  e_acute <- list(marked("e9", "latin1"), marked("c3a9", "UTF-8"), marked("c3a9", "bytes"))
  marks <- setNames(list("latin1", "UTF-8", "bytes"), unlist(e_acute))
  expect_identical(cf_special1(marks, list(unlist(e_acute[c(3, 1, 2, 3)])), 1),
                   c("bytes", "latin1", "UTF-8", "bytes"))
  expect_error(cf_special1(marks[1:2], list(unlist(e_acute[c(1, 3)])), 1), "^not found$")
  # Empty and NA names among other keys.
  blanks <- setNames(list("a", "empty", "na", "empty2"), c("a", "", NA, ""))
  expect_identical(cf_special1(blanks, list(c(NA, "", "a", NA)), 1), c("na", "empty", "a", "na"))
})

test_that("members are converted to character, their attributes dropped", {
  mixed <- list(chr = c(n = "s"), fac = factor(c("lo", "hi"), levels = c("hi", "lo")),
                int = 3:4, sym = quote(name), none = character(), na = c("v", NA),
                enc = marked("c3a9", "bytes"))
  out <- cf_special1(mixed, list(c("chr", "fac", "int", "sym", "none", "na", "enc")), 1)
  expect_identical(out, c("s", "lo", "hi", "3", "4", "name", "v", NA, marked("c3a9", "bytes")))
  expect_null(attributes(out))
  expect_identical(Encoding(out[9]), "bytes")
})

test_that("a data frame gives its columns, factors as labels", {
  df <- data.frame(n = 1:2, f = factor(c("u", "v")), s = c("p", "q"))
  expect_identical(cf_special1(df, list(c("s", "f", "n")), 1), c("p", "q", "u", "v", "1", "2"))
})

test_that("failures arise in order: key set, names, keys, then members", {
  unconvertible <- list(bad = list(1), nil = NULL, ok = "a")
  cases <- list(
    list(first = members, second = list(NULL), class = "Rcpp::not_compatible",
         msg = "Not compatible with STRSXP: [type=NULL].", why = "key set converted first"),
    list(first = list(1, 2), second = list(character()), class = "Rcpp::exception",
         msg = "names is null", why = "no names, even for no keys"),
    list(first = list(), second = list("a"), class = "Rcpp::exception",
         msg = "names is null", why = "empty list without names"),
    list(first = members, second = list(c("alpha", "nope", "zip")), class = "Rcpp::exception",
         msg = "not found", why = "a missing key"),
    list(first = unconvertible, second = list(c("bad", "nope")), class = "Rcpp::exception",
         msg = "not found", why = "keys resolved before members are converted"),
    list(first = unconvertible, second = list(c("ok", "bad")), class = "Rcpp::not_compatible",
         msg = "Not compatible with STRSXP: [type=list].", why = "a list member"),
    list(first = unconvertible, second = list(c("nil", "bad")), class = "Rcpp::not_compatible",
         msg = "Not compatible with STRSXP: [type=NULL].", why = "the first bad member in key order"),
    list(first = list(a = classed("kavro_test_error")), second = list("a"),
         class = "Rcpp::eval_error", msg = "Evaluation error: kaboom.", why = "a failing method")
  )
  for (case in cases) {
    cond <- condition_of(cf_special1(case$first, case$second, 1))
    expect_s3_class(cond, case$class)
    expect_identical(conditionMessage(cond), case$msg, info = case$why)
  }
})

test_that("list arguments are converted with as.list()", {
  expect_identical(cf_special1(c(a = "x", b = "y"), list("b"), 1), "y")   # named character
  expect_identical(cf_special1(pairlist(a = "x"), list("a"), 1), "x")
  expect_identical(cf_special1(list(a = "x"), "a", 1), "x")               # list("a")
  env <- new.env()
  env$k <- "v"
  expect_identical(cf_special1(env, list("k"), 1), "v")
  expect_error(cf_special1(NULL, list("a"), 1), "^names is null$")        # list()
  expect_error(cf_special1(members, NULL, 1), "'second' is empty")
})

test_that("an R error inside as.list() is Rcpp::not_compatible", {
  for (pos in 1:2) {
    args <- list(members, list("alpha"), 1)
    args[[pos]] <- classed("kavro_test_error")
    cond <- condition_of(do.call(cf_special1, args))
    expect_s3_class(cond, c("Rcpp::not_compatible", "C++Error", "error", "condition"), exact = TRUE)
    expect_identical(conditionMessage(cond), "Could not convert using R function: as.list.")
    expect_false(is.null(conditionCall(cond)))
  }
})

test_that("an as.list() method that returns no list is an error", {
  expect_error(cf_special1(classed("kavro_test_notlist"), list("a"), 1),
               "as.list() returned an object of type 'integer'", fixed = TRUE)
})

test_that("calls and symbols passed as lists are converted, never evaluated", {
  ran <- FALSE
  assign("kavro_test_fun", function() { ran <<- TRUE; list(a = "ran") }, envir = globalenv())
  assign("kavro_test_var", list(a = "secret"), envir = globalenv())
  on.exit(rm(kavro_test_fun, kavro_test_var, envir = globalenv()))
  expect_error(cf_special1(quote(kavro_test_fun()), list("a"), 1), "^names is null$")
  expect_false(ran)
  expect_error(cf_special1(quote(kavro_test_var), list("a"), 1), "^names is null$")
  named_call <- as.call(list(quote(kavro_test_fun), a = "arg"))
  expect_identical(cf_special1(named_call, list("a"), 1), "arg")
  expect_false(ran)
})

test_that("which outside the key sets is a clear error", {
  sets <- list("alpha", "beta")
  for (which in list(integer(), NA, NA_integer_, 0, -1, 3, .Machine$integer.max)) {
    expect_error(cf_special1(members, sets, which),
                 "'which' must be the position of a key set in 'second' (1 to 2)",
                 fixed = TRUE, class = "Rcpp::exception")
  }
  expect_error(cf_special1(members, sets, "2"),
               "Not compatible with requested type: [type=character; target=integer].",
               fixed = TRUE, class = "Rcpp::not_compatible")
  expect_error(cf_special1(members, sets, NULL),
               "Not compatible with requested type: [type=NULL; target=integer].",
               fixed = TRUE, class = "Rcpp::not_compatible")
})

test_that("lists are converted before which is refused", {
  cond <- condition_of(cf_special1(classed("kavro_test_error"), list("a"), "x"))
  expect_identical(conditionMessage(cond), "Could not convert using R function: as.list.")
})

test_that("each picked member is converted once, so its answer cannot change", {
  g <- growing()
  out <- cf_special1(list(a = g$member, b = "b"), list(c("a", "b", "a")), 1)
  expect_identical(out, c("g", "b", "g", "g"))
  expect_identical(g$calls$n, 2L)
})

test_that("results longer than 2^31 - 1 strings, or too many keys, are refused", {
  long <- as.character(seq_len(2^30))   # deferred: costs almost no memory
  expect_error(cf_special1(list(a = long), list(c("a", "a")), 1),
               "hold 2147483648 strings; at most 2147483647", class = "Rcpp::exception")
  # a compact sequence is converted without writing out its texts
  expect_error(cf_special1(list(a = seq_len(2^30)), list(c("a", "a")), 1),
               "hold 2147483648 strings", class = "Rcpp::exception")
  expect_error(cf_special1(list(a = "x"), list(long), 1), "^vector::reserve$",
               class = "std::length_error")
})

test_that("exits taken by the caller's handlers out of a conversion leave nothing held", {
  exits <- list(
    as_list = function() {
      tryCatch(cf_special1(classed("kavro_test_warning"), list("a"), 1), warning = function(w) NULL)
    },
    member = function() {
      tryCatch(cf_special1(list(a = classed("kavro_test_warning")), list("a"), 1),
               warning = function(w) NULL)
    },
    which = function() {
      tryCatch(cf_special1(members, list("a"), 1e10), warning = function(w) NULL)
    },
    error = function() tryCatch(cf_special1(members, list("nope"), 1), error = function(e) NULL)
  )
  for (exit in names(exits)) {
    expect_lt(cells_left_by(exits[[exit]], 3000L), 500, label = exit)
  }
})

test_that("a names attribute that is not a character vector is refused, holding nothing", {
  # R's own functions refuse to make such a list; unserialize() of a crafted
  # one does not.
  with_names <- function(value) {
    x <- list("x", "y")
    attr(x, "zzzzz") <- value
    s <- rawToChar(serialize(x, NULL, ascii = TRUE))
    unserialize(charToRaw(sub("\n5\nzzzzz\n", "\n5\nnames\n", s, fixed = TRUE)))
  }
  cases <- list(integer = c(7L, 9L), list = list("a", "b"), language = quote(f(a, b)))
  for (type in names(cases)) {
    first <- with_names(cases[[type]])
    expect_identical(typeof(attr(first, "names")), type)
    message <- sprintf("^names is of type '%s', not a character vector$", type)
    for (keys in list("a", character())) {
      expect_error(cf_special1(first, list(keys), 1), message, class = "Rcpp::exception",
                   info = type)
    }
    failing <- function() tryCatch(cf_special1(first, list("a"), 1), error = function(e) NULL)
    expect_lt(cells_left_by(failing, 2000L), 500, label = paste("cells left with", type, "names"))
  }
})

test_that("keys written in place while the names are walked end in an error, not a hang", {
  # C code that an event handler runs may write into the key set while the
  # call polls for Ctrl-C; a key the walk has not seen then names nothing.
  # Where the poll comes after the walk, the result is the keys' before.
  skip_on_cran()   # a million names, in a child that a hang would keep
  out <- run_child(c(
    sprintf("dll <- dyn.load(%s)", deparse(altrep_fixture_path())),
    "m <- 3e6",
    "first <- setNames(as.list(sprintf('v%07d', seq_len(m))), sprintf('n%07d', seq_len(m)))",
    "keys <- names(first)[seq(m, 1, by = -3)]",
    "want <- unlist(first[keys], use.names = FALSE)",
    "invisible(.Call(dll$fixture_rewrite_on_poll, keys, 'q'))",
    "got <- tryCatch(cf_special1(first, list(keys), 1), error = conditionMessage)",
    "cat('ended:', identical(got, 'not found') || identical(got, want), '\\n')"
  ), prefix = "timeout 120")
  expect_identical(attr(out, "status"), 0L, label = paste(out, collapse = "\n"))
  expect_true("ended: TRUE " %in% out, label = paste(out, collapse = "\n"))
})
