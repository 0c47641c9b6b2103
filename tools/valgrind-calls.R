# Every entry point on valid and failing inputs, for a run under valgrind.
library(kavro)

registerS3method("as.character", "vg_error", function(x, ...) stop("kaboom"))
registerS3method("as.character", "vg_list", function(x, ...) list(1))
registerS3method("as.character", "vg_warning", function(x, ...) { warning("w"); "a" })
registerS3method("as.list", "vg_error", function(x, ...) stop("no"))
registerS3method("as.list", "vg_notlist", function(x, ...) 1:3)
obj <- function(class) structure(1, class = class)
quietly <- function(expr) {
  tryCatch(expr, error = function(e) conditionMessage(e), warning = function(w) "warning")
}

set.seed(42)
words <- c("", "a", "ab", "b", "NA", NA, "\u00e9", "zz", as.character(1:50))
for (i in 1:200) {
  x <- sort(sample(words, sample(0:30, 1), replace = TRUE), method = "radix")
  y <- sample(words, sample(0:30, 1), replace = TRUE)
  stopifnot(is.character(cf_intersect6(x, y)), is.character(cf_setdiff1(x, y)))
}
big <- sort(as.character(1:20000), method = "radix")
stopifnot(length(cf_intersect6(big, as.character(1:30000))) == 20000L)
stopifnot(length(cf_setdiff1(big, as.character(1:30000))) == 0L)
stopifnot(length(cf_intersect6(rev(big), as.character(1:30000))) < 20000L)   # out of order
stem <- sort(paste0("https://www.example.com/", 1:20000), method = "radix")
queries <- c(stem[1:2000], paste0("https://www.example.com/", 20001:22500), "a", "zz", "")
stopifnot(length(cf_intersect6(stem, queries)) == 2000L)                     # keyed top levels

# References prepared once: keyed by handles, with a few accents, by texts,
# out of order, empty; their tables made again after serialization, and
# given back by their finalizers.
handles <- sort(c(sprintf("k%05d", 1:5000), NA, "NA", "\u00e9"), method = "radix")
for (x in list(handles, c(handles[-1], "\u00e9t\u00e9", "\u00e0"), rev(handles), character(),
               c(big, paste0(big[1:3000], "\u00e9")))) {
  ref <- cf_reference(x)
  back <- unserialize(serialize(ref, NULL))
  y <- c(sample(x, length(x) %/% 2), "zz", NA, "\u00e9")
  stopifnot(identical(cf_intersect6(ref, y), cf_intersect6(x, y)),
            identical(cf_setdiff1(back, y), cf_setdiff1(x, y)))
  capture.output(print(ref), print(back))
}
rm(ref, back)
invisible(gc())
print(quietly(cf_intersect6(structure(new("externalptr"), class = "kavro_reference"), "a")))

# Membership, positions, the order and the sort, on every path.
for (x in list(handles, rev(handles), c(big, paste0(big[1:3000], "\u00e9")), character(), c("b", NA, "NA", "a"))) {
  y <- c(sample(x, min(length(x), 3000), TRUE), "zz", NA, "")
  m <- cf_match(x, y)
  stopifnot(identical(cf_intersect6(x, y), y[cf_in(x, y)]),
            identical(cf_in(x, y), !is.na(m)), is.logical(cf_is_sorted(x)))
  s <- cf_sort(x)
  stopifnot(cf_is_sorted(s), length(s) == length(x))
  ref <- suppressWarnings(cf_reference(x))
  stopifnot(identical(cf_match(ref, y), m), isTRUE(all.equal(ref, suppressWarnings(cf_reference(x)))))
}
stopifnot(identical(cf_sort(setNames(c("b", "a"), c("B", "A"))), c(A = "a", B = "b")))
rm(ref)
invisible(gc())

members <- list(a = c("x", NA), b = factor("f"), c = 1:3, d = quote(s), e = character())
stopifnot(identical(cf_special1(members, list(c("e", "d", "c", "b", "a", "a")), 1),
                    c("s", "1", "2", "3", "f", "x", NA, "x", NA)))
stopifnot(identical(cf_special1(head(mtcars), list(names(mtcars)), 1.5),
                    unlist(lapply(head(mtcars), as.character), use.names = FALSE)))
str(rcpp_hello_world())

failing <- list(
  quote(cf_intersect6(NULL, "a")), quote(cf_intersect6("a", list())),
  quote(cf_intersect6(obj("vg_error"), "a")), quote(cf_intersect6(obj("vg_list"), "a")),
  quote(cf_intersect6("a", obj("vg_warning"))), quote(cf_setdiff1(sum, "a")),
  quote(cf_setdiff1("a", obj("vg_error"))), quote(cf_setdiff1(globalenv(), quote(f(x)))),
  quote(cf_special1(obj("vg_error"), list("a"), 1)),
  quote(cf_special1(obj("vg_notlist"), list("a"), 1)),
  quote(cf_special1(members, list("zz"), 1)), quote(cf_special1(list(1), list("a"), 1)),
  quote(cf_special1(members, list("a"), 2)), quote(cf_special1(members, list("a"), "1")),
  quote(cf_special1(members, list("a"), integer())), quote(cf_special1(members, list("a"), 1e10)),
  quote(cf_special1(list(a = list()), list("a"), 1)),
  quote(cf_special1(list(a = obj("vg_error")), list("a"), 1)),
  quote(cf_special1(list(a = as.character(seq_len(2^30))), list(c("a", "a")), 1)),
  quote(cf_in(NULL, "a")), quote(cf_match("a", obj("vg_error"))), quote(cf_match("a", "a", nomatch = 1:2)),
  quote(cf_sort(list("a"))), quote(cf_sort(obj("vg_list"))), quote(cf_is_sorted(sum))
)
for (call in failing) print(quietly(eval(call)))

# A caller's bindings that the frame and the fast paths must not trip over.
sys.calls <- function() "x"
print(quietly(cf_intersect6(NULL, "a")))
rm(sys.calls)
delayedAssign("as.character", stop("lazy binding"))
print(quietly(cf_special1(list(a = 1L), list("a"), 1)))
rm(as.character)
stopifnot(identical(cf_special1(list(a = "x"), list("a"), 1:1e9), "x"))
cat("valgrind-calls: done\n")
