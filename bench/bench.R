# Times kavro against base R and data.table over a grid of sizes, after
# checking that every peer gives exactly kavro's result. Writes
# bench/results.csv and bench/ratio.png. Run with `make bench`; set
# KAVRO_BENCH_QUICK=1 for a small grid.
suppressPackageStartupMessages({
  library(kavro)
  library(bench)
})
have_dt <- requireNamespace("data.table", quietly = TRUE)
if (have_dt) {
  `%chin%` <- data.table::`%chin%`
} else {
  message("data.table is not installed: its columns are left out")
}
options(width = 160)
quick <- nzchar(Sys.getenv("KAVRO_BENCH_QUICK"))
out_dir <- if (length(commandArgs(TRUE))) commandArgs(TRUE)[[1]] else "bench"

set.seed(2026)

# How to make n random ASCII strings of 8 to 16 bytes: their characters and
# lengths. build() makes the strings, in the given order.
recipe <- function(n) {
  chars <- c(letters, LETTERS, 0:9)
  list(cols = replicate(16, sample(chars, n, replace = TRUE), simplify = FALSE),
       lengths = sample(8:16, n, replace = TRUE))
}
build <- function(r, order = seq_along(r$lengths)) {
  substr(do.call(paste0, lapply(r$cols, `[`, order)), 1, r$lengths[order])
}
random_strings <- function(n) build(recipe(n))

# The reference in two memory layouts. "shuffled": its strings were made in
# random order and then sorted, so neighbours in x lie far apart in memory.
# "sequential": made in sorted order, so they lie close together; R keeps one
# string per text, so the first copies must be gone before the texts are
# made again in order.
make_reference <- function(n, layout) {
  r <- recipe(n)
  if (layout == "shuffled") return(unique(sort(build(r), method = "radix")))
  sorted <- order(build(r), method = "radix")
  invisible(gc())
  unique(build(r, sorted))
}

# ny queries, half of them in x, in random order.
make_queries <- function(x, ny) {
  present <- sample(x, ny %/% 2, replace = ny %/% 2 > length(x))
  absent <- paste0(random_strings(ny - length(present)), "~")   # "~" keeps them out of x
  sample(c(present, absent))
}

time_one <- function(exprs, env) {
  res <- bench::mark(exprs = exprs, env = env, check = FALSE, min_iterations = 3,
                     max_iterations = 50, min_time = 0.2, filter_gc = FALSE)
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

set_ops <- list(
  intersect = list(
    kavro = quote(cf_intersect6(x, y)),
    base = quote(y[y %in% x]),
    data.table = quote(y[y %chin% x])
  ),
  setdiff = list(
    kavro = quote(cf_setdiff1(x, y)),
    base = quote(x[!(x %in% y)]),
    data.table = quote(x[!(x %chin% y)])
  )
)
if (!have_dt) set_ops <- lapply(set_ops, function(e) e[names(e) != "data.table"])

nxs <- if (quick) c(1e3, 1e5) else c(1e3, 1e5, 1e6)
nys <- if (quick) c(1e2, 1e4) else c(1e2, 1e3, 1e4, 1e5, 1e6)
rows <- list()
for (nx in nxs) {
  for (layout in c("shuffled", "sequential")) {
    env <- new.env()
    env$x <- make_reference(nx, layout)
    for (ny in nys) {
      env$y <- make_queries(env$x, ny)
      for (op in names(set_ops)) {
        t <- time_one(checked(set_ops[[op]], env), env)
        rows[[length(rows) + 1]] <- cbind(op = op, nx = nx, ny = ny, layout = layout, t)
        cat(sprintf("%-9s nx=%-7g ny=%-7g %-10s kavro %8.3f ms\n", op, nx, ny, layout,
                    1e3 * t$median[t$peer == "kavro"]))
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
  rows[[length(rows) + 1]] <- cbind(op = "gather", nx = length(g$first), ny = length(g$keys),
                                    layout = g$case, t)
  cat(sprintf("gather    %-32s kavro %8.3f ms\n", g$case, 1e3 * t$median[t$peer == "kavro"]))
}

results <- do.call(rbind, rows)
kavro <- results[results$peer == "kavro", c("op", "nx", "ny", "layout", "median")]
names(kavro)[5] <- "kavro_median"
results <- merge(results, kavro)
results$ratio <- results$kavro_median / results$median
results <- results[order(results$op, results$layout, results$nx, results$ny, results$peer), ]
dir.create(out_dir, showWarnings = FALSE)
utils::write.csv(results, file.path(out_dir, "results.csv"), row.names = FALSE)

peers <- results[results$peer != "kavro", ]
table <- unique(results[, c("op", "layout", "nx", "ny", "kavro_median")])
table$kavro_ms <- signif(1e3 * table$kavro_median, 3)
table$kavro_median <- NULL
for (peer in setdiff(unique(peers$peer), "kavro")) {
  p <- peers[peers$peer == peer, c("op", "layout", "nx", "ny", "ratio")]
  names(p)[5] <- paste0("vs_", peer)
  table <- merge(table, p, all.x = TRUE)
}
table <- table[order(table$op, table$layout, table$nx, table$ny), ]
cat("\nkavro's median time, and its ratio to each peer's (below 1: kavro is faster)\n")
print(table, row.names = FALSE, digits = 3)
utils::write.csv(table, file.path(out_dir, "summary.csv"), row.names = FALSE)

png(file.path(out_dir, "ratio.png"), width = 1000, height = 480)
op_panels <- c("intersect", "setdiff")
par(mfrow = c(1, 2), mar = c(4.5, 4.5, 3, 1))
palette <- c("1000" = "#1b9e77", "1e+05" = "#d95f02", "1e+06" = "#7570b3")
for (op in op_panels) {
  d <- peers[peers$op == op, ]
  plot(NA, xlim = range(d$ny), ylim = range(c(d$ratio, 1)), log = "xy",
       xlab = "ny (queries)", ylab = "time ratio, kavro / peer", main = op)
  abline(h = 1, col = "grey60")
  for (nx in unique(d$nx)) for (peer in unique(d$peer)) for (layout in unique(d$layout)) {
    s <- d[d$nx == nx & d$peer == peer & d$layout == layout, ]
    lines(s$ny, s$ratio, col = palette[[format(nx)]], lty = if (peer == "base") 1 else 2,
          pch = if (layout == "shuffled") 19 else 1, type = "b")
  }
  legend("topleft", bty = "n", cex = 0.8,
         legend = c(paste("nx =", format(unique(d$nx), scientific = TRUE)), unique(d$peer),
                    "shuffled layout", "sequential layout"),
         col = c(palette[format(unique(d$nx))], "black", "black", "black", "black"),
         lty = c(rep(1, length(unique(d$nx))), 1, 2, NA, NA),
         pch = c(rep(NA, length(unique(d$nx))), NA, NA, 19, 1))
}
invisible(dev.off())
cat("\nwrote", file.path(out_dir, "results.csv"), "and", file.path(out_dir, "ratio.png"), "\n")
