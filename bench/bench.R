# Times kavro against base R, data.table and fastmatch (the last two where
# they install) on the kinds of text users have (bench/kinds.R), after
# checking that every peer gives exactly kavro's result. Writes
# bench/results.csv, bench/summary.csv and bench/ratio.png. Run with
# `make bench`; set KAVRO_BENCH_QUICK=1 for nx = 1e5 only.
suppressPackageStartupMessages({
  library(kavro)
  library(bench)
})
have_dt <- requireNamespace("data.table", quietly = TRUE)
have_fm <- requireNamespace("fastmatch", quietly = TRUE)
if (have_dt) `%chin%` <- data.table::`%chin%` else message("data.table is not installed: left out")
if (have_fm) fmatch <- fastmatch::fmatch else message("fastmatch is not installed: left out")
options(width = 160)
quick <- nzchar(Sys.getenv("KAVRO_BENCH_QUICK"))
out_dir <- if (length(commandArgs(TRUE))) commandArgs(TRUE)[[1]] else "bench"
script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
source(file.path(dirname(if (length(script)) script else "bench/bench.R"), "kinds.R"))

set.seed(2026)

time_one <- function(exprs, env) {
  res <- bench::mark(exprs = exprs, env = env, check = FALSE, min_iterations = 3,
                     max_iterations = 30, min_time = 0.2, filter_gc = FALSE)
  data.frame(peer = names(exprs), median = as.numeric(res$median),
             mem_alloc = as.numeric(res$mem_alloc))
}

checked <- function(exprs, env) {
  results <- lapply(exprs, eval, envir = env)
  for (peer in names(results)[-1]) {
    if (!identical(results[[1]], results[[peer]])) stop("results differ: kavro and ", peer)
  }
  exprs
}

# fastmatch keeps a hash of its table on the table itself. "cold" hands it a
# fresh copy each time (c() drops the hash; the copy itself costs a few ms at
# 1e6), "warm" the same table, hashed by an earlier call: a lookup repeated
# against one reference.
set_ops <- list(
  intersect = list(
    kavro = quote(cf_intersect6(x, y)),
    base = quote(y[y %in% x]),
    data.table = quote(y[y %chin% x]),
    fastmatch_cold = quote(y[!is.na(fmatch(y, c(x)))]),
    fastmatch_warm = quote(y[!is.na(fmatch(y, x))])
  ),
  setdiff = list(
    kavro = quote(cf_setdiff1(x, y)),
    base = quote(x[!(x %in% y)]),
    data.table = quote(x[!(x %chin% y)]),
    fastmatch_cold = quote(x[is.na(fmatch(x, c(y)))]),
    fastmatch_warm = quote(x[is.na(fmatch(x, y))])
  )
)
drop <- c(if (!have_dt) "data.table", if (!have_fm) c("fastmatch_cold", "fastmatch_warm"))
set_ops <- lapply(set_ops, function(e) e[!names(e) %in% drop])

nxs <- if (quick) 1e5 else c(1e5, 1e6)
rows <- list()
for (kind in names(text_kinds)) {
  for (nx in nxs) {
    for (layout in c("shuffled", "sequential")) {
      env <- new.env()
      env$x <- make_reference(kind, nx, layout)
      for (ny in c(1e2, nx / 25, nx)) {
        env$y <- make_queries(kind, env$x, ny)
        for (op in names(set_ops)) {
          invisible(lapply(set_ops[[op]], eval, envir = env))   # fastmatch's warm hash
          t <- time_one(checked(set_ops[[op]], env), env)
          rows[[length(rows) + 1]] <- cbind(op = op, kind = kind, nx = nx, ny = ny,
                                            layout = layout, t)
          cat(sprintf("%-9s %-11s nx=%-7g ny=%-7g %-10s kavro %8.3f ms, vs base %.3f\n", op, kind,
                      nx, ny, layout, 1e3 * t$median[t$peer == "kavro"],
                      t$median[t$peer == "kavro"] / t$median[t$peer == "base"]))
        }
      }
    }
  }
}

# Gathering: a data frame of mixed columns, and a long named list.
n_col <- 200
df <- as.data.frame(lapply(seq_len(n_col), function(j) {
  switch(j %% 3 + 1, sample(letters, 1000, TRUE), factor(sample(letters, 1000, TRUE)),
         sample.int(1e6, 1000))
}))
names(df) <- paste0("col", seq_len(n_col))
long_list <- setNames(lapply(1:10000, function(i) as.character(i + 0:2)), paste0("m", 1:10000))
gathers <- list(
  list(case = "data frame 200 x 1000, 50 keys", first = df, keys = sample(names(df), 50)),
  list(case = "named list of 10000, 100 keys", first = long_list,
       keys = sample(names(long_list), 100))
)
for (g in gathers) {
  env <- new.env()
  env$first <- g$first
  env$keys <- g$keys
  exprs <- list(kavro = quote(cf_special1(first, list(keys), 1L)),
                base = quote(unlist(lapply(first[keys], as.character), use.names = FALSE)))
  t <- time_one(checked(exprs, env), env)
  rows[[length(rows) + 1]] <- cbind(op = "gather", kind = "list", nx = length(g$first),
                                    ny = length(g$keys), layout = g$case, t)
  cat(sprintf("gather    %-32s kavro %8.3f ms\n", g$case, 1e3 * t$median[t$peer == "kavro"]))
}

results <- do.call(rbind, rows)
cell <- c("op", "kind", "nx", "ny", "layout")
kavro <- results[results$peer == "kavro", c(cell, "median")]
names(kavro)[names(kavro) == "median"] <- "kavro_median"
results <- merge(results, kavro)
results$ratio <- results$kavro_median / results$median
results <- results[do.call(order, results[c(cell, "peer")]), ]
dir.create(out_dir, showWarnings = FALSE)
utils::write.csv(results, file.path(out_dir, "results.csv"), row.names = FALSE)

peers <- results[results$peer != "kavro", ]
table <- unique(results[, c(cell, "kavro_median")])
table$kavro_ms <- signif(1e3 * table$kavro_median, 3)
table$kavro_median <- NULL
for (peer in unique(peers$peer)) {
  p <- peers[peers$peer == peer, c(cell, "ratio")]
  names(p)[names(p) == "ratio"] <- paste0("vs_", peer)
  table <- merge(table, p, all.x = TRUE)
}
table <- table[do.call(order, table[cell]), ]
cat("\nkavro's median time, and its ratio to each peer's (below 1: kavro is faster)\n")
print(table, row.names = FALSE, digits = 3)
utils::write.csv(table, file.path(out_dir, "summary.csv"), row.names = FALSE)

source(file.path(dirname(if (length(script)) script else "bench/bench.R"), "plot.R"))
plot_ratios(results, names(text_kinds), file.path(out_dir, "ratio.png"))
cat("\nwrote", file.path(out_dir, "results.csv"), "and", file.path(out_dir, "ratio.png"), "\n")
