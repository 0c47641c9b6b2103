# Times cf_sort() against base R's radix order with NA read as "NA", the
# recipe that gives byte order where every text is ASCII or marked UTF-8:
#   x[order(replace(x, is.na(x), "NA"), method = "radix")]
# on the kinds of bench/kinds.R and one of UTF-8 words, each "shuffled" (made
# in random order), "sorted" (those strings in byte order) and "dups" (a
# hundredth as many texts, each about a hundred times, in random order).
# The two are timed in turn, interleaved, in one process, after a check that
# they agree; medians over the repetitions. Run as
#   Rscript bench/sort-bench.R [sizes] [repetitions] [out.csv] [kinds] [layouts]
# e.g. Rscript bench/sort-bench.R 1e5,1e6 7 sort.csv "" sorted,dups
suppressPackageStartupMessages(library(kavro))
args <- commandArgs(TRUE)
sizes <- if (length(args) >= 1) as.numeric(strsplit(args[[1]], ",")[[1]]) else c(1e5, 1e6)
reps <- if (length(args) >= 2) as.integer(args[[2]]) else 7L
out <- if (length(args) >= 3) args[[3]] else ""
kinds_only <- if (length(args) >= 4 && nzchar(args[[4]])) strsplit(args[[4]], ",")[[1]] else NULL
layouts <- if (length(args) >= 5) strsplit(args[[5]], ",")[[1]] else c("shuffled", "sorted", "dups")
script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
source(file.path(dirname(if (length(script)) script else "bench/sort-bench.R"), "kinds.R"))

text_kinds$utf8 <- function(n, absent = FALSE) {
  chars <- c(letters, "\u00e9", "\u00fc", "\u00df", "\u00f8", "\u00e7", "\u0159", "\u65e5", "\u672c")
  enc2utf8(random_words(n, 3L, 10L, chars))
}
if (!is.null(kinds_only)) text_kinds <- text_kinds[kinds_only]

recipe <- function(x) x[order(replace(x, is.na(x), "NA"), method = "radix")]
# The order alone, without the result's fill: what a sort that handed such
# vectors to base R's order would spend at least.
order_only <- function(x) order(replace(x, is.na(x), "NA"), method = "radix")

make_input <- function(kind, n, layout) {
  switch(layout,
         shuffled = text_kinds[[kind]](n),
         sorted = sort(text_kinds[[kind]](n), method = "radix"),
         dups = sample(text_kinds[[kind]](max(1, n %/% 100)), n, replace = TRUE))
}

timed <- function(f, x) {
  invisible(gc(FALSE))
  t0 <- bench::hires_time()
  r <- f(x)
  t <- as.numeric(bench::hires_time() - t0)
  rm(r)
  t
}

set.seed(2026)
rows <- list()
for (n in sizes) for (kind in names(text_kinds)) for (layout in layouts) {
  x <- make_input(kind, n, layout)
  if (!identical(cf_sort(x), recipe(x))) stop("cf_sort and the recipe differ: ", kind, " ", layout)
  t_sort <- t_recipe <- t_order <- numeric(reps)
  for (r in seq_len(reps)) {
    # Each repetition starts with another, so that none always follows the same.
    turn <- list(function() t_sort[r] <<- timed(cf_sort, x),
                 function() t_recipe[r] <<- timed(recipe, x),
                 function() t_order[r] <<- timed(order_only, x))
    for (k in (seq_along(turn) + r - 2L) %% length(turn) + 1L) turn[[k]]()
  }
  row <- data.frame(n = n, kind = kind, layout = layout, path = kavro:::sort_path(x),
                    cf_sort_ms = 1e3 * median(t_sort), recipe_ms = 1e3 * median(t_recipe),
                    order_ms = 1e3 * median(t_order))
  row$ratio <- row$cf_sort_ms / row$recipe_ms
  print(row, row.names = FALSE)
  rows[[length(rows) + 1]] <- row
  rm(x)
  invisible(gc())
}
res <- do.call(rbind, rows)
if (nzchar(out)) write.csv(res, out, row.names = FALSE)
print(res, row.names = FALSE, digits = 3)
