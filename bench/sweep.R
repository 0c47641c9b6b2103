# The sizes and query counts of the benchmark's sweep, and the check of its
# steps, shared by bench/bench.R and tools/bench-tables.R so that the run
# and the tables made from it agree on which cells the sweep holds.

# References of the sizes users have, each with queries from a small share
# of it to as many as it holds (ny = nx / share, rounded).
sweep_nxs <- c(1e3, 4e3, 1.6e4, 6.4e4, 1e5)
sweep_shares <- c(25, 12, 7, 6, 4, 2, 1)
sweep_ny <- function(nx) round(nx / sweep_shares)
share_label <- function(share) if (share == 1) "nx" else paste0("nx/", share)

# For consecutive ny of the sweep at one nx, kavro's time growth over the
# queries' growth: about 1 or less where time grows as the queries do or
# slower, above 1 where one step costs more than its added queries (a
# change of path at the wrong place, say). `summary` has one row per cell
# (op, kind, nx, ny, layout, path, kavro_ms); one row per step comes back.
step_check <- function(summary) {
  rows <- list()
  for (nx in intersect(sweep_nxs, summary$nx)) {
    ny <- sweep_ny(nx)
    for (op in c("intersect", "setdiff")) {
      for (kind in unique(summary$kind)) {
        for (layout in c("shuffled", "sequential")) {
          cells <- summary[summary$op == op & summary$nx == nx & summary$kind == kind &
                             summary$layout == layout & summary$ny %in% ny, ]
          cells <- cells[order(cells$ny), ]
          n <- nrow(cells)
          if (n < 2) next
          rows[[length(rows) + 1]] <- data.frame(
            op = op, kind = kind, nx = nx, layout = layout,
            from_ny = cells$ny[-n], to_ny = cells$ny[-1],
            from_path = cells$path[-n], to_path = cells$path[-1],
            step = (cells$kavro_ms[-1] / cells$kavro_ms[-n]) / (cells$ny[-1] / cells$ny[-n]))
        }
      }
    }
  }
  if (!length(rows)) return(NULL)
  do.call(rbind, rows)
}

# The largest step for each nx and kind, with where it is.
worst_steps <- function(steps) {
  if (is.null(steps)) return(NULL)
  steps <- steps[order(-steps$step), ]
  worst <- steps[!duplicated(steps[c("nx", "kind")]), ]
  worst[order(worst$nx, worst$kind), ]
}
