# Times kavro against base R, data.table, fastmatch, collapse and vctrs
# (all but base R where they install) on the kinds of text users have (bench/kinds.R), after
# checking that every peer gives exactly kavro's result. Writes
# bench/results.csv, bench/summary.csv and bench/ratio.png. Beside the dense,
# sparse intersection and gathering cells it times their floor
# (bench/floors.cpp): the reads and writes such a call cannot do without, as
# the peer "floor" (for a dense call, "floor_texts" too: what a table keyed
# by texts must read). Run with
# `make bench`; set KAVRO_BENCH_QUICK=1 for nx = 1e5 only, and
# KAVRO_BENCH_LARGE=1 to add dense calls at nx = ny = 1e7 (several minutes).
suppressPackageStartupMessages({
  library(kavro)
  library(bench)
})
# A call that the search serves, by the library's own thresholds: its floor
# is the search's reads, where a dense call's is the hashed path's.
limits <- kavro:::lookup_limits()
sparse_call <- function(nx, ny) {
  nx < limits[["hash_min_reference"]] || nx > limits[["hash_max_reference"]] ||
    ny < nx %/% limits[["hash_query_share"]]
}
have_dt <- requireNamespace("data.table", quietly = TRUE)
have_fm <- requireNamespace("fastmatch", quietly = TRUE)
have_cl <- requireNamespace("collapse", quietly = TRUE)
have_vc <- requireNamespace("vctrs", quietly = TRUE)
if (have_cl) {
  `%iin%` <- collapse::`%iin%`
  `%!iin%` <- collapse::`%!iin%`
} else {
  message("collapse is not installed: left out")
}
if (have_vc) vec_in <- vctrs::vec_in else message("vctrs is not installed: left out")
if (have_dt) `%chin%` <- data.table::`%chin%` else message("data.table is not installed: left out")
if (have_fm) fmatch <- fastmatch::fmatch else message("fastmatch is not installed: left out")
options(width = 160)
quick <- nzchar(Sys.getenv("KAVRO_BENCH_QUICK"))
large <- nzchar(Sys.getenv("KAVRO_BENCH_LARGE"))
out_dir <- if (length(commandArgs(TRUE))) commandArgs(TRUE)[[1]] else "bench"
script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
bench_dir <- dirname(if (length(script)) script else "bench/bench.R")
source(file.path(bench_dir, "kinds.R"))
Rcpp::sourceCpp(file.path(bench_dir, "floors.cpp"))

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
    fastmatch_warm = quote(y[!is.na(fmatch(y, x))]),
    collapse = quote(y[y %iin% x]),
    vctrs = quote(y[vec_in(y, x)])
  ),
  setdiff = list(
    kavro = quote(cf_setdiff1(x, y)),
    base = quote(x[!(x %in% y)]),
    data.table = quote(x[!(x %chin% y)]),
    fastmatch_cold = quote(x[is.na(fmatch(x, c(y)))]),
    fastmatch_warm = quote(x[is.na(fmatch(x, y))]),
    collapse = quote(x[x %!iin% y]),
    vctrs = quote(x[!vec_in(x, y)])
  )
)
# The same calls on a reference prepared once (cf_reference(), `ref`),
# against the peers that keep nothing (collapse, which makes its table each
# call) and that keep a hash on x (fastmatch warm).
set_ops$intersect_ref <- c(list(kavro = quote(cf_intersect6(ref, y))), set_ops$intersect[-1])
set_ops$setdiff_ref <- c(list(kavro = quote(cf_setdiff1(ref, y))), set_ops$setdiff[-1])
drop <- c(if (!have_dt) "data.table", if (!have_fm) c("fastmatch_cold", "fastmatch_warm"),
          if (!have_cl) "collapse", if (!have_vc) "vctrs")
set_ops <- lapply(set_ops, function(e) e[!names(e) %in% drop])

# One cell of the set operations. A dense one (ny = nx) has its floor too,
# and so has a sparse one: for the intersection, per deep probe of the plain
# search (those below the top levels the call reads once), a random slot of
# x and the lines of its string, read with no chain between them; for the
# difference, the fill of its result through SET_STRING_ELT.
time_cell <- function(kind, nx, ny, layout, env) {
  cells <- list()
  for (op in names(set_ops)) {
    invisible(lapply(set_ops[[op]], eval, envir = env))   # fastmatch's warm hash
    t <- time_one(checked(set_ops[[op]], env), env)
    if (ny == nx && op %in% c("intersect", "setdiff")) {
      # A reference of these kinds is keyed by handles: every string of x,
      # a table line per query and the result's fill. The floor of a call
      # keyed by texts (every string of x and y, a slot each) beside it.
      env$keep <- if (op == "intersect") env$y %in% env$x else !(env$x %in% env$y)
      floor <- list(floor = if (op == "intersect") quote(floor_handles(x, y, slots, y, keep))
                            else quote(floor_handles(x, y, slots, x, keep)))
      checked(c(set_ops[[op]]["kavro"], floor), env)
      t <- rbind(t, time_one(floor, env),
                 time_one(list(floor_texts = quote(floor_dense(x, y))), env))
    }
    if (op == "intersect_ref") {
      # One table line per query and the intersection's fill.
      env$hit <- env$y %in% env$x
      floor <- list(floor = quote(floor_prepared(y, slots, hit)))
      checked(c(set_ops$intersect_ref["kavro"], floor), env)
      t <- rbind(t, time_one(floor, env))
    }
    if (op == "setdiff_ref") {
      # The difference's fill (its lookups cost what the intersection's do).
      env$kept <- !(env$x %in% env$y)
      floor <- list(floor = quote(floor_fill(x, kept)))
      checked(c(set_ops$setdiff_ref["kavro"], floor), env)
      t <- rbind(t, time_one(floor, env))
    }
    if (sparse_call(nx, ny) && op == "setdiff") {
      # The fill of its result alone, the same strings as kavro's.
      env$kept <- !(env$x %in% env$y)
      floor <- list(floor = quote(floor_fill(x, kept)))
      checked(c(set_ops$setdiff["kavro"], floor), env)
      t <- rbind(t, time_one(floor, env))
    }
    if (sparse_call(nx, ny) && op == "intersect") {
      # As many random elements of x as the search makes deep probes.
      env$deep <- sample.int(length(env$x), deep_probes(env$x, env$y), replace = TRUE) - 1L
      t <- rbind(t, time_one(list(floor = quote(floor_sparse(x, y, deep))), env))
    }
    cells[[op]] <- cbind(op = op, kind = kind, nx = nx, ny = ny, layout = layout, t)
    kavro_t <- t$median[t$peer == "kavro"]
    cat(sprintf("%-9s %-11s nx=%-7g ny=%-7g %-10s kavro %8.3f ms, vs base %.3f%s\n", op, kind,
                nx, ny, layout, 1e3 * kavro_t, kavro_t / t$median[t$peer == "base"],
                if ("floor" %in% t$peer) sprintf(", vs floor %.2f", kavro_t / t$median[t$peer == "floor"]) else ""))
  }
  cells
}

nxs <- if (quick) 1e5 else c(1e5, 1e6)
rows <- list()
for (kind in names(text_kinds)) {
  for (nx in nxs) {
    for (layout in c("shuffled", "sequential")) {
      env <- new.env()
      env$x <- make_reference(kind, nx, layout)
      env$ref <- cf_reference(env$x)
      env$slots <- raw(8 * kavro:::table_slots(nx))   # the handle table's size
      # Making the reference, against one dense call of its own on x.
      env$y <- make_queries(kind, env$x, nx)
      make <- list(kavro = quote(cf_reference(x)), kavro_dense = quote(cf_intersect6(x, y)))
      t <- time_one(make, env)
      rows <- c(rows, list(cbind(op = "reference", kind = kind, nx = nx, ny = nx, layout = layout, t)))
      for (ny in c(1e2, 1e3, nx / 25, nx)) {
        env$y <- make_queries(kind, env$x, ny)
        rows <- c(rows, time_cell(kind, nx, ny, layout, env))
      }
    }
  }
}
# Dense calls at 1e7 on 12-byte codes (two letters, ten digits) and paths.
if (large) {
  text_kinds$codes <- function(n, absent = FALSE) {
    paste0(sample(c(LETTERS, if (absent) letters), n, TRUE), sample(LETTERS, n, TRUE),
           sprintf("%010.0f", floor(runif(n) * 1e10)))
  }
  for (kind in c("codes", "paths")) {
    for (layout in c("shuffled", "sequential")) {
      env <- new.env()
      env$x <- make_reference(kind, 1e7, layout)
      env$ref <- cf_reference(env$x)
      env$slots <- raw(8 * kavro:::table_slots(1e7))
      env$y <- make_queries(kind, env$x, length(env$x))
      rows <- c(rows, time_cell(kind, 1e7, 1e7, layout, env))
      rm(env)
      invisible(gc())
    }
  }
}

# Gathering: a data frame of mixed columns, and long named lists. The floor
# is one pass over the names' handles and the result's fill through R's API
# from the members' strings (converted beforehand for the data frame).
n_col <- 200
df <- as.data.frame(lapply(seq_len(n_col), function(j) {
  switch(j %% 3 + 1, sample(letters, 1000, TRUE), factor(sample(letters, 1000, TRUE)),
         sample.int(1e6, 1000))
}))
names(df) <- paste0("col", seq_len(n_col))
long_list <- function(n) setNames(lapply(1:n, function(i) as.character(i + 0:2)), paste0("m", 1:n))
list_10k <- long_list(1e4)
list_20k <- long_list(2e4)
gathers <- list(
  list(case = "data frame 200 x 1000, 50 keys", first = df, keys = sample(names(df), 50)),
  list(case = "named list of 10000, 100 keys", first = list_10k, keys = sample(names(list_10k), 100))
)
for (n_keys in c(1, 20, 2000)) {
  gathers[[length(gathers) + 1]] <- list(case = sprintf("named list of 20000, %d keys", n_keys),
                                         first = list_20k, keys = sample(names(list_20k), n_keys))
}
for (g in gathers) {
  env <- new.env()
  env$first <- g$first
  env$keys <- g$keys
  env$strings <- lapply(g$first, as.character)
  env$pos <- match(g$keys, names(g$first))
  exprs <- list(kavro = quote(cf_special1(first, list(keys), 1L)),
                base = quote(unlist(lapply(first[keys], as.character), use.names = FALSE)))
  # The floor fills the very result, so it is checked like a peer.
  floor <- list(floor = quote(floor_gather(strings, pos)))
  checked(c(exprs[1], floor), env)
  t <- rbind(time_one(checked(exprs, env), env), time_one(floor, env))
  rows[[length(rows) + 1]] <- cbind(op = "gather", kind = "list", nx = length(g$first),
                                    ny = length(g$keys), layout = g$case, t)
  kavro_t <- t$median[t$peer == "kavro"]
  cat(sprintf("gather    %-32s kavro %8.3f ms, vs base %.3f, vs floor %.2f\n", g$case, 1e3 * kavro_t,
              kavro_t / t$median[t$peer == "base"], kavro_t / t$median[t$peer == "floor"]))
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
