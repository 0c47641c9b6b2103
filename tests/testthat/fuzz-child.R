# Fuzz batch, run in a child R process so that a crash cannot take the test
# run with it. Arguments: mode ("exhaustive" or "random"), seed, number of
# random calls, progress file. Before each call the input is written to the
# progress file, so after a crash its last line names the input that caused
# it. Prints "violations: N" and one line per violation.
#
# Each call must return a value of the operation's type or raise an R
# condition of class "error"; R's own "stack imbalance" warning is a
# violation too.

args <- commandArgs(trailingOnly = TRUE)
mode <- args[[1]]
seed <- as.integer(args[[2]])
n_random <- as.integer(args[[3]])
progress <- file(args[[4]], open = "w")

suppressPackageStartupMessages(library(kavro))

# Classes whose methods misbehave.
counter <- new.env()
counter$n <- 0L
bump <- function() counter$n <- counter$n + 1L
registerS3method("as.character", "fz_error", function(x, ...) stop("method failed"))
registerS3method("as.character", "fz_list", function(x, ...) list("a"))
registerS3method("as.character", "fz_null", function(x, ...) NULL)
registerS3method("as.character", "fz_condition", function(x, ...) simpleError("value"))
registerS3method("as.character", "fz_varying", function(x, ...) {
  bump()
  if (counter$n %% 3L == 0L) list(1) else rep("v", counter$n %% 7L)
})
registerS3method("as.character", "fz_warning", function(x, ...) { warning("w"); "w" })
registerS3method("as.list", "fz_error", function(x, ...) stop("method failed"))
registerS3method("as.list", "fz_notlist", function(x, ...) 1:3)
registerS3method("as.list", "fz_varying", function(x, ...) {
  bump()
  if (counter$n %% 2L == 0L) "not a list" else setNames(as.list(letters[1:3]), letters[1:3])
})
setClass("FuzzS4", representation(x = "numeric"))
setClass("FuzzChr", contains = "character")
odd <- function(class) structure(1, class = class)

# Objects for any argument position.
objects <- list(
  "NULL" = NULL, "TRUE" = TRUE, "NA" = NA, "logical(0)" = logical(0), "c(NA, NA)" = c(NA, NA),
  "0L" = 0L, "1L" = 1L, "2L" = 2L, "-1L" = -1L, "NA_integer_" = NA_integer_,
  "integer(0)" = integer(0), "int max" = .Machine$integer.max, "1.9" = 1.9, "-0.5" = -0.5,
  "NaN" = NaN, "Inf" = Inf, "1e10" = 1e10, "numeric(0)" = numeric(0), "1i" = 1i,
  "complex(0)" = complex(0), "raw" = as.raw(c(1, 255)), "raw(0)" = raw(0),
  "\"a\"" = "a", "c(\"b\", \"a\")" = c("b", "a"), "NA_character_" = NA_character_,
  "character(0)" = character(0), "\"\"" = "", "NA-only chr" = rep(NA_character_, 3),
  "utf8" = "\u00e9", "latin1" = iconv("\u00e9", "UTF-8", "latin1"),
  "factor" = factor(c("a", "b")), "factor(0)" = factor(character()),
  "Date" = as.Date("2020-01-01"), "POSIXct" = as.POSIXct(0, origin = "1970-01-01", tz = "UTC"),
  "matrix" = matrix(1:4, 2), "named int" = c(a = 1L, b = 2L),
  "data.frame" = data.frame(a = 1:2, b = c("x", "y"), stringsAsFactors = TRUE),
  "data.frame()" = data.frame(),
  "list()" = list(), "list(1)" = list(1), "named list" = list(a = "x", b = 1:2),
  "nested list" = list(a = list(b = "c")), "partly named" = list(a = 1, 2),
  "list(a = NULL)" = list(a = NULL), "list(list())" = list(list()),
  "NA name" = setNames(list("x"), NA), "keys" = list(c("a", "b"), "b"),
  "S4" = new("FuzzS4", x = 1), "S4 character" = new("FuzzChr", "a"),
  "new.env()" = new.env(), "globalenv()" = globalenv(), "emptyenv()" = emptyenv(),
  "env with a" = list2env(list(a = "x")),
  "closure" = function(x) x, "builtin" = sum, "special" = `if`,
  "symbol" = quote(x), "call" = quote(f(x)), "a + b" = quote(a + b),
  "named call" = as.call(list(quote(g), a = "x")), "formula" = y ~ x,
  "expression" = expression(1, "a"), "pairlist" = pairlist(a = 1), "externalptr" = new("externalptr"),
  "1:10" = 1:10, "1:1e5" = 1:1e5, "deferred" = as.character(1:10),
  "as.character error" = odd("fz_error"), "as.character list" = odd("fz_list"),
  "as.character NULL" = odd("fz_null"), "as.character condition" = odd("fz_condition"),
  "as.character varying" = odd("fz_varying"), "as.character warning" = odd("fz_warning"),
  "as.list not list" = odd("fz_notlist"),
  "members misbehaving" = list(a = odd("fz_varying"), b = odd("fz_error"), c = odd("fz_null")),
  "as.list varying" = structure("a", class = "fz_varying")
)
# Long vectors: only where a character vector is declared, since as.list()
# of one would really allocate it.
long_objects <- list("deferred 2^31" = as.character(seq_len(2^31)), "compact 2^31" = seq_len(2^31))

operations <- list(
  cf_intersect6 = list(valid = list(x = c("a", "b"), y = c("b", "c")), character = c(TRUE, TRUE)),
  cf_setdiff1 = list(valid = list(x = c("a", "b"), y = c("b", "c")), character = c(TRUE, TRUE)),
  cf_special1 = list(valid = list(first = list(a = "x", b = c("y", "z")),
                                  second = list(c("b", "a")), which = 1),
                     character = c(FALSE, FALSE, FALSE))
)

violations <- character()
check <- function(op, args, labels) {
  input <- sprintf("%s(%s)", op, paste(names(args), labels, sep = " = ", collapse = ", "))
  cat(input, "\n", file = progress, sep = "")
  flush(progress)
  imbalance <- FALSE
  res <- tryCatch(
    withCallingHandlers(do.call(op, args, quote = TRUE), warning = function(w) {
      if (grepl("stack imbalance", conditionMessage(w))) imbalance <<- TRUE
      invokeRestart("muffleWarning")
    }),
    error = function(e) e,
    interrupt = function(i) structure(list(), class = "escaped interrupt")
  )
  ok <- !imbalance && (inherits(res, "error") ||
                         (is.character(res) && is.null(attributes(res))))
  if (!ok) violations <<- c(violations, paste(input, "->", class(res)[1]))
}

if (mode == "exhaustive") {
  stopifnot(is.list(rcpp_hello_world()))
  for (op in names(operations)) {
    valid <- operations[[op]]$valid
    for (pos in seq_along(valid)) {
      pool <- if (operations[[op]]$character[pos]) c(objects, long_objects) else objects
      for (label in names(pool)) {
        args <- valid
        args[pos] <- list(pool[[label]])
        labels <- rep("valid", length(valid))
        labels[pos] <- label
        check(op, args, labels)
      }
    }
  }
} else {
  set.seed(seed)
  for (i in seq_len(n_random)) {
    op <- sample(names(operations), 1)
    valid <- operations[[op]]$valid
    labels <- sample(names(objects), length(valid), replace = TRUE)
    args <- setNames(unname(objects[labels]), names(valid))
    check(op, args, labels)
  }
}

close(progress)
cat("violations:", length(violations), "\n")
writeLines(violations)
