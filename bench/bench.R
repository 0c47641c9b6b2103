# Times kavro against base R, data.table, fastmatch, collapse and vctrs
# (all but base R where they install) on the kinds of text users have
# (bench/kinds.R), after checking that every peer gives exactly kavro's
# result, and kavro against its floor (bench/floors.cpp): the reads and
# writes such a call cannot do without. The cells:
# - the sweep (bench/sweep.R): nx = 1e3 to 1e5, each with ny from nx/25 to
#   nx, intersection and difference, where users' vectors are;
# - nx = 1e5 and 1e6 with ny = 100, 1000, nx/25 and nx, the same calls on a
#   reference prepared once (cf_reference()), and the making of it;
# - the gathering (cf_special1()).
# Writes bench/summary.csv (one row per cell: kavro's median, the path its
# call takes and its ratio to each peer), bench/ratio.png and the run's
# every reading in bench/results.csv, which stays out of git. Run with
# `make bench`; KAVRO_BENCH_QUICK=1 runs a short version (nx = 4e3 and 1e5,
# fewer rounds), KAVRO_BENCH_LARGE=1 adds dense calls at nx = ny = 1e7.
suppressPackageStartupMessages({
  library(kavro)
  library(bench)
})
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
source(file.path(bench_dir, "sweep.R"))
source(file.path(bench_dir, "plot.R"))
Rcpp::sourceCpp(file.path(bench_dir, "floors.cpp"))
started <- Sys.time()
dir.create(out_dir, showWarnings = FALSE)

set.seed(2026)

# The path cf_intersect6(x, y) takes, as the package makes its index; the
# attribute of where x proved out of order is not kept.
limits <- kavro:::lookup_limits()
lookup_path <- function(x, y) as.vector(kavro:::lookup_path(x, y))
table_path <- function(path) path %in% c("handle table", "text table")

# How long each cell is timed: rounds at least, and at least min_time
# seconds of rounds, up to max_rounds. The sweep's calls take microseconds
# to a few milliseconds, so many short rounds; those at 1e6 and 1e7 few
# long ones.
budget_for <- function(nx) {
  if (quick) return(list(min_rounds = 3, max_rounds = 31, min_time = 0.03))
  if (nx <= 1e5) return(list(min_rounds = 9, max_rounds = 201, min_time = 0.25))
  if (nx <= 1e6) return(list(min_rounds = 5, max_rounds = 31, min_time = 0.5))
  list(min_rounds = 3, max_rounds = 5, min_time = 0)
}

# How many query sets a cell of nx references times its calls over, taken
# in turn: a call repeated on one set lets the branch predictor learn its
# compares, which a user's call on new data never has (the search with 333
# queries in 4,000 references took half the time it takes on fresh sets).
# From 1e6 on, the calls are too long to learn, and the sets too large.
query_sets_for <- function(nx) if (nx <= 1e5) 16L else 1L

# The cell's environments, one per query set: each holds x, its slots and
# its reference, and a set of queries as y. The first set is env's own y;
# the others come from make_queries(), with their texts that x lacks drawn
# from `absent`.
query_envs <- function(env, kind, nx, ny, absent) {
  lapply(seq_len(query_sets_for(nx)), function(s) {
    e <- new.env(parent = parent.env(env))
    for (name in intersect(c("x", "slots", "ref"), ls(env))) assign(name, get(name, env), envir = e)
    e$y <- if (s == 1L) env$y else make_queries(kind, env$x, ny, absent)
    # fastmatch keeps its hash on the table: both sides hashed before any timing.
    if (have_fm) invisible(list(fmatch(e$x[1], e$y), fmatch(e$y[1], e$x)))
    e
  })
}

# Each expression once: its value (to check against kavro's), its time
# (to size its batch) and the memory it allocates.
run_once <- function(exprs, env) {
  lapply(exprs, function(e) {
    value <- NULL
    start <- bench::hires_time()
    mem <- bench::bench_memory(value <- eval(e, env))
    list(value = value, seconds = as.numeric(bench::hires_time() - start),
         mem_alloc = as.numeric(mem$mem_alloc))
  })
}

# Stops unless every named expression gave exactly kavro's value, leaving
# the cell's inputs in out_dir/mismatch.rds to look into.
check_same <- function(once, peers, env) {
  for (peer in peers) {
    if (!identical(once$kavro$value, once[[peer]]$value)) {
      saveRDS(list(x = env$x, y = env$y, kavro = once$kavro$value, peer = once[[peer]]$value),
              file.path(out_dir, "mismatch.rds"))
      stop("results differ: kavro and ", peer, "; the inputs are in ", file.path(out_dir, "mismatch.rds"))
    }
  }
}

# Times the expressions of one cell in rounds: each round calls every one
# once, in an order drawn anew, so that the machine's slow spells fall on
# all of them alike, and an expression's time is the median of its rounds.
# A call under 20 microseconds is repeated within its turn, so that one
# reading spans the clock's and the loop's own cost many times over. The
# calls go over the cell's query sets (envs) in turn, on from where the
# last reading left off.
time_rounds <- function(exprs, envs, once, budget) {
  calls <- lapply(exprs, function(e) {
    lapply(envs, function(env) {
      f <- function() NULL
      body(f) <- e
      environment(f) <- env
      f
    })
  })
  sets <- length(envs)
  turn <- function(k, r) ((r - 1L) * k + seq_len(k) - 1L) %% sets + 1L
  seconds <- vapply(once, `[[`, 0, "seconds")
  batch <- ifelse(seconds < 1e-3, pmax(1, ceiling(2e-5 / pmax(seconds, 1e-8))), 1)
  # The first call paid for memory profiling, which can take a millisecond
  # on its own: every batch of a call under 0.1 s is sized again from calls
  # that are not profiled. (Sized from the first call alone, calls of 1 to
  # 20 microseconds were timed one per reading, which the clock's quantum
  # of about 0.24 microseconds rounds.)
  if (any(seconds < 0.1)) {
    for (j in which(seconds < 0.1)) {
      fs <- calls[[j]]
      # Twice: a batch of one call is a reading of a few quanta.
      for (pass in 1:2) {
        order <- turn(batch[j], 1L)
        start <- bench::hires_time()
        for (i in order) fs[[i]]()
        elapsed <- max(as.numeric(bench::hires_time() - start), 1e-7)
        batch[j] <- max(1, ceiling(2e-5 * batch[j] / elapsed))
      }
    }
  }
  readings <- matrix(NA_real_, budget$max_rounds, length(calls))
  start <- bench::hires_time()
  r <- 0
  while (r < budget$max_rounds &&
         (r < budget$min_rounds || bench::hires_time() - start < budget$min_time)) {
    r <- r + 1
    for (j in sample.int(length(calls))) {
      fs <- calls[[j]]
      k <- batch[j]
      order <- turn(k, r)
      t0 <- bench::hires_time()
      for (i in order) fs[[i]]()
      readings[r, j] <- as.numeric(bench::hires_time() - t0) / k
    }
  }
  data.frame(peer = names(exprs), median = apply(readings[seq_len(r), , drop = FALSE], 2, median),
             rounds = r, batch = batch,
             mem_alloc = vapply(once, `[[`, 0, "mem_alloc"), row.names = NULL)
}

# Checks (on the first query set) and times one cell; `checked` names what
# must give kavro's value; envs is one environment, or one per query set.
measure <- function(exprs, envs, checked, budget) {
  if (is.environment(envs)) envs <- list(envs)
  once <- run_once(exprs, envs[[1]])
  check_same(once, checked, envs[[1]])
  time_rounds(exprs, envs, once, budget)
}

# fastmatch keeps a hash of its table on the table itself. "cold" hands it a
# fresh copy each time (c() drops the hash; the copy itself costs a few ms at
# 1e6), "warm" the same table, hashed by the first call (the check's): a
# lookup repeated against one reference.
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

# The floors of one call, as expressions and the names of those that return
# the call's result (checked like a peer).
floor_of <- function(op, path, nx, ny, env) {
  # From nx/12 queries up to 1e5 references, where a table over x is the way
  # to a fast call, beside it the floor of such a table: it must read x's
  # texts as far as each differs from the one before, to know x is sorted.
  ordered <- op %in% c("intersect", "setdiff") && nx <= 1e5 && ny >= round(nx / 12)
  # Which elements the result holds, for the floors that fill it.
  env$keep <- if (op %in% c("intersect", "intersect_ref")) env$y %in% env$x else !(env$x %in% env$y)
  floor <- floor_path(op, path, nx, ny, env)
  if (ordered) {
    floor$exprs$floor_order <- if (op == "intersect") quote(floor_ordered(x, y, slots, y, keep))
                               else quote(floor_ordered(x, y, slots, x, keep))
    floor$checked <- c(floor$checked, "floor_order")
  }
  floor
}

# The floor of one call by the path that serves it, over env$keep.
floor_path <- function(op, path, nx, ny, env) {
  if (op == "intersect_ref") {
    # One table line per query and the intersection's fill.
    return(list(exprs = list(floor = quote(floor_prepared(y, slots, keep))), checked = "floor"))
  }
  if (op == "setdiff_ref" || (op == "setdiff" && !table_path(path))) {
    # The difference's fill, the same strings as kavro's (its lookups cost
    # what the intersection's do).
    return(list(exprs = list(floor = quote(floor_fill(x, keep))), checked = "floor"))
  }
  if (op == "intersect" && !table_path(path)) {
    # As many random elements of x as the search makes deep probes.
    env$deep <- sample.int(length(env$x), deep_probes(env$x, env$y), replace = TRUE) - 1L
    return(list(exprs = list(floor = quote(floor_sparse(x, y, deep))), checked = character()))
  }
  # A call served by a table: every string of x, a table line per query
  # and the result's fill; for a dense one, beside it the floor of a call
  # keyed by texts (every string of x and y, a slot each).
  exprs <- list(floor = if (op == "intersect") quote(floor_handles(x, y, slots, y, keep))
                        else quote(floor_handles(x, y, slots, x, keep)))
  if (ny == nx && nx <= limits[["hash_max_reference"]]) exprs$floor_texts <- quote(floor_dense(x, y))
  list(exprs = exprs, checked = "floor")
}

ratio_to <- function(t, peer) {
  if (peer %in% t$peer) t$median[t$peer == "kavro"] / t$median[t$peer == peer] else NA_real_
}

# One cell of the set operations, for each of `ops`, over the query sets
# of `envs` (query_envs()).
time_cell <- function(kind, nx, ny, layout, envs, ops) {
  cells <- list()
  path <- lookup_path(envs[[1]]$x, envs[[1]]$y)
  for (op in ops) {
    # Each query set gets the floor's inputs of its own; the expressions are the same.
    for (env in envs) floor <- floor_of(op, path, nx, ny, env)
    peers <- set_ops[[op]]
    t <- measure(c(peers, floor$exprs), envs, c(names(peers)[-1], floor$checked), budget_for(nx))
    cell_path <- if (op %in% c("intersect_ref", "setdiff_ref")) "prepared" else path
    cells[[op]] <- cbind(op = op, kind = kind, nx = nx, ny = ny, layout = layout, path = cell_path, t)
    cat(sprintf("%-13s %-11s nx=%-7g ny=%-7g %-10s %-12s kavro %9.4f ms, vs base %.3f, collapse %.3f, floor %.2f\n",
                op, kind, nx, ny, layout, cell_path, 1e3 * t$median[t$peer == "kavro"],
                ratio_to(t, "base"), ratio_to(t, "collapse"), ratio_to(t, "floor")))
  }
  cells
}

rows <- list()
# A call's fixed cost, timed first, while R's heap is as small as a fresh
# session's: the smallest calls, each through its R function, against the
# bare frame (floors.cpp's bare_call(), which opens and closes the
# random-number scope and returns its argument), and the gathering of 5
# keys of a 21-member list against base R.
set.seed(38)
small_list <- setNames(lapply(1:21, function(i) as.character(sample(1e4, sample(3:40, 1)))), paste0("m", 1:21))
cost_env <- new.env()
cost_env$l <- small_list
cost_env$keys <- sample(names(small_list), 5)
cost_cells <- list(
  list(case = 'cf_intersect6("a", "a")',
       exprs = list(kavro = quote(cf_intersect6("a", "a")), bare = quote(bare_call("a")))),
  list(case = 'cf_setdiff1("a", "b")',
       exprs = list(kavro = quote(cf_setdiff1("a", "b")), bare = quote(bare_call("a")))),
  list(case = "cf_special1(l, list(keys), 1L)",
       exprs = list(kavro = quote(cf_special1(l, list(keys), 1L)),
                    base = quote(unlist(lapply(l[keys], as.character), use.names = FALSE))))
)
for (f in cost_cells) {
  t <- measure(f$exprs, cost_env, setdiff(names(f$exprs), "kavro"), budget_for(1e3))
  rows[[length(rows) + 1]] <- cbind(op = "fixed_cost", kind = "call", nx = 1, ny = 1, layout = f$case, path = "", t)
  cat(sprintf("fixed cost %-32s kavro %8.3f us, vs %s %.2f\n", f$case, 1e6 * t$median[t$peer == "kavro"],
              names(f$exprs)[2], ratio_to(t, names(f$exprs)[2])))
}

fixed_nxs <- if (quick) 1e5 else c(1e5, 1e6)
fixed_ny <- function(nx) c(1e2, 1e3, nx / 25, nx)
sweep_at <- if (quick) c(4e3, 1e5) else sweep_nxs
nxs <- sort(unique(c(sweep_at, fixed_nxs)))
for (kind in names(text_kinds)) {
  for (nx in nxs) {
    for (layout in c("shuffled", "sequential")) {
      env <- new.env()
      env$x <- make_reference(kind, nx, layout)
      if (length(env$x) != nx) stop(kind, " gave ", length(env$x), " distinct texts, not ", nx)
      env$slots <- raw(8 * kavro:::table_slots(nx))   # the handle table's size
      fixed <- if (nx %in% fixed_nxs) fixed_ny(nx) else numeric()
      if (length(fixed)) {
        # Making the reference, against one dense call of its own on x.
        env$ref <- cf_reference(env$x)
        env$y <- make_queries(kind, env$x, nx)
        make <- list(kavro = quote(cf_reference(x)), kavro_dense = quote(cf_intersect6(x, y)))
        t <- measure(make, env, character(), budget_for(nx))
        rows[[length(rows) + 1]] <- cbind(op = "reference", kind = kind, nx = nx, ny = nx,
                                          layout = layout, path = "prepared", t)
      }
      # Texts x lacks, for the queries of the cells' other query sets.
      absent <- if (query_sets_for(nx) > 1L) enc2utf8(text_kinds[[kind]](nx, absent = TRUE))
      for (ny in sort(unique(c(fixed, if (nx %in% sweep_at) sweep_ny(nx))))) {
        env$y <- make_queries(kind, env$x, ny)
        ops <- c("intersect", "setdiff", if (ny %in% fixed) c("intersect_ref", "setdiff_ref"))
        rows <- c(rows, time_cell(kind, nx, ny, layout, query_envs(env, kind, nx, ny, absent), ops))
      }
      rm(env)
    }
  }
  invisible(gc())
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
      env$slots <- raw(8 * kavro:::table_slots(length(env$x)))
      env$y <- make_queries(kind, env$x, length(env$x))
      rows <- c(rows, time_cell(kind, 1e7, 1e7, layout, query_envs(env, kind, 1e7, 1e7, NULL), names(set_ops)))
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
# Keys made from numbers by as.character(), as a user makes them from ids:
# R hands them out as an ALTREP vector that converts each on its read.
list_ids <- setNames(lapply(1:2e4, function(i) as.character(i + 0:2)), as.character(1:2e4))
gathers[[length(gathers) + 1]] <- list(case = "named list of 20000, 2000 keys as.character(ids)",
                                       first = list_ids, ids = sample.int(2e4, 2000))
for (g in gathers) {
  env <- new.env()
  env$first <- g$first
  env$keys <- if (is.null(g$ids)) g$keys else as.character(g$ids)
  env$ids <- g$ids
  env$strings <- lapply(g$first, as.character)
  env$pos <- match(env$keys, names(g$first))
  # The floor fills the very result, so it is checked like a peer.
  exprs <- if (is.null(g$ids)) {
    list(kavro = quote(cf_special1(first, list(keys), 1L)),
         base = quote(unlist(lapply(first[keys], as.character), use.names = FALSE)))
  } else {
    list(kavro = quote(cf_special1(first, list(as.character(ids)), 1L)),
         base = quote(unlist(lapply(first[as.character(ids)], as.character), use.names = FALSE)))
  }
  exprs$floor <- quote(floor_gather(strings, pos))
  t <- measure(exprs, env, c("base", "floor"), budget_for(1e5))
  rows[[length(rows) + 1]] <- cbind(op = "gather", kind = "list", nx = length(g$first),
                                    ny = length(g$keys), layout = g$case, path = "", t)
  cat(sprintf("gather    %-32s kavro %8.3f ms, vs base %.3f, vs floor %.2f\n", g$case,
              1e3 * t$median[t$peer == "kavro"], ratio_to(t, "base"), ratio_to(t, "floor")))
}

results <- do.call(rbind, rows)
cell <- c("op", "kind", "nx", "ny", "layout")
kavro <- results[results$peer == "kavro", c(cell, "median")]
names(kavro)[names(kavro) == "median"] <- "kavro_median"
results <- merge(results, kavro)
results$ratio <- results$kavro_median / results$median
results <- results[do.call(order, results[c(cell, "peer")]), ]
utils::write.csv(results, file.path(out_dir, "results.csv"), row.names = FALSE)

peers <- results[results$peer != "kavro", ]
table <- unique(results[, c(cell, "path", "kavro_median")])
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

# The step check of the sweep: where kavro's time grows faster than its
# queries from one ny to the next.
steps <- step_check(table)
if (!is.null(steps)) {
  cat("\nThe sweep's steps: kavro's time growth over ny's growth, the largest for each nx and kind\n")
  print(worst_steps(steps), row.names = FALSE, digits = 3)
}

plot_ratios(table, file.path(out_dir, "ratio.png"))
cat(sprintf("\nwrote %s, %s and %s in %.1f minutes\n", file.path(out_dir, "summary.csv"),
            file.path(out_dir, "results.csv"), file.path(out_dir, "ratio.png"),
            as.numeric(difftime(Sys.time(), started, units = "mins"))))
