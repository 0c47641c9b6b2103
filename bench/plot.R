# The benchmark's plot: kavro's time as a ratio to each peer's, on every
# kind of text, one panel per size, for dense calls (ny = nx), sparse ones
# (ny = nx/25) and the same on a prepared reference; peers by colour. Run
# alone, it redraws bench/ratio.png from bench/results.csv.
plot_ratios <- function(results, kinds, png_file) {
  peer_colours <- c(base = "#d95f02", data.table = "#7570b3", fastmatch_warm = "#1b9e77",
                    collapse = "#e7298a", vctrs = "#66a61e")
  calls <- list(
    list(op = "intersect", dense = TRUE, pch = 19, label = "intersect, ny = nx"),
    list(op = "setdiff", dense = TRUE, pch = 15, label = "setdiff, ny = nx"),
    list(op = "intersect", dense = FALSE, pch = 2, label = "intersect, ny = nx/25"),
    list(op = "intersect_ref", dense = TRUE, pch = 8, label = "reference, intersect, ny = nx")
  )
  d <- results[results$peer %in% names(peer_colours) & results$op != "gather", ]
  sizes <- sort(unique(d$nx))
  png(png_file, width = 550 * length(sizes), height = 560)
  on.exit(dev.off())
  par(mfrow = c(1, length(sizes)), mar = c(7, 4.5, 4, 1))
  plotted <- function(at_size, call) {
    at_size[at_size$op == call$op & (at_size$ny == at_size$nx) == call$dense &
              (call$dense | at_size$ny == at_size$nx / 25), ]
  }
  for (size in sizes) {
    at_size <- d[d$nx == size, ]
    shown <- do.call(rbind, lapply(calls, function(call) plotted(at_size, call)))
    # Room above the points for the legend.
    ylim <- range(c(shown$ratio, 0.5, 2), na.rm = TRUE) * c(0.8, 12)
    plot(NA, xlim = c(0.5, length(kinds) + 0.5), ylim = ylim,
         log = "y", xaxt = "n", xlab = "", ylab = "time ratio, kavro / peer",
         main = sprintf("nx = %g", size))
    mtext("below 1: kavro is faster; shuffled layout left, sequential right", side = 3, line = 0.3,
          cex = 0.8)
    axis(1, at = seq_along(kinds), labels = kinds, las = 2)
    abline(h = 1, col = "grey50")
    shift <- c(shuffled = -0.18, sequential = 0.18)
    for (call in calls) {
      pts <- plotted(at_size, call)
      points(match(pts$kind, kinds) + shift[pts$layout], pts$ratio, pch = call$pch,
             col = peer_colours[pts$peer])
    }
    # Only what this panel shows.
    has_call <- vapply(calls, function(call) nrow(plotted(at_size, call)) > 0, TRUE)
    has_peer <- names(peer_colours) %in% shown$peer
    legend("topleft", bty = "n", cex = 0.8, ncol = 2,
           pch = c(vapply(calls[has_call], `[[`, 0, "pch"), rep(15, sum(has_peer))),
           col = c(rep("black", sum(has_call)), peer_colours[has_peer]),
           legend = c(vapply(calls[has_call], `[[`, "", "label"), paste("vs", names(peer_colours)[has_peer])))
  }
  invisible(png_file)
}

if (sys.nframe() == 0L) {
  results <- utils::read.csv("bench/results.csv")
  kinds <- unique(results$kind[!results$op %in% c("gather", "reference")])
  plot_ratios(results, kinds, "bench/ratio.png")
}
