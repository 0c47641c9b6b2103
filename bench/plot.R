# The benchmark's plot: kavro's time as a ratio to base R's and data.table's,
# on every kind of text, at the largest nx, for sparse (ny = nx/25) and
# dense (ny = nx) calls; of each pair of points the left is the shuffled
# layout, the right the sequential one. Run alone, it redraws
# bench/ratio.png from bench/results.csv.
plot_ratios <- function(results, kinds, png_file) {
  peers <- results[results$peer %in% c("base", "data.table") & results$op != "gather", ]
  big <- max(peers$nx)
  png(png_file, width = 1100, height = 520)
  on.exit(dev.off())
  par(mfrow = c(1, 2), mar = c(7, 4.5, 4, 1))
  for (op in c("intersect", "setdiff")) {
    d <- peers[peers$op == op & peers$nx == big & peers$ny != 1e2, ]
    plot(NA, xlim = c(0.5, length(kinds) + 0.5), ylim = range(c(d$ratio, 0.05, 1)), log = "y",
         xaxt = "n", xlab = "", ylab = "time ratio, kavro / peer",
         main = sprintf("%s, nx = %g", op, big))
    mtext("of each pair: left shuffled layout, right sequential", side = 3, line = 0.3, cex = 0.8)
    axis(1, at = seq_along(kinds), labels = kinds, las = 2)
    abline(h = c(0.2, 1), col = c("grey80", "grey50"), lty = c(2, 1))
    shift <- c(shuffled = -0.15, sequential = 0.15)
    for (i in seq_len(nrow(d))) {
      r <- d[i, ]
      points(match(r$kind, kinds) + shift[[r$layout]], r$ratio,
             pch = if (r$ny == r$nx) 19 else 2, col = if (r$peer == "base") "#d95f02" else "#7570b3")
    }
    legend("topleft", bty = "n", cex = 0.8, pch = c(19, 2, 15, 15),
           col = c("black", "black", "#d95f02", "#7570b3"),
           legend = c("dense, ny = nx", "sparse, ny = nx/25", "vs base R", "vs data.table"))
  }
  invisible(png_file)
}

if (sys.nframe() == 0L) {
  results <- utils::read.csv("bench/results.csv")
  kinds <- unique(results$kind[results$op != "gather"])
  plot_ratios(results, kinds, "bench/ratio.png")
}
