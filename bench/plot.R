# The benchmark's plot: kavro's time as a ratio to each peer's against
# ny/nx, one panel per size nx, peers by colour, the intersection and the
# difference by mark, every kind and layout a point and the median of them
# a line. It reads the summary (one row per cell, vs_<peer> ratios), so run
# alone it redraws bench/ratio.png from the committed bench/summary.csv.
plot_ratios <- function(summary, png_file) {
  peer_colours <- c(base = "#d95f02", data.table = "#7570b3", fastmatch_cold = "#1b9e77",
                    collapse = "#e7298a", vctrs = "#66a61e", floor = "#000000")
  ops <- list(intersect = list(pch = 19, lty = 1, label = "intersect"),
              setdiff = list(pch = 0, lty = 2, label = "setdiff"))
  d <- summary[summary$op %in% names(ops), ]
  sizes <- sort(unique(d$nx))
  cols <- min(3, length(sizes))
  rows <- ceiling(length(sizes) / cols)
  png(png_file, width = 520 * cols, height = 480 * rows)
  on.exit(dev.off())
  par(mfrow = c(rows, cols), mar = c(4.5, 4.5, 3.5, 1))
  for (size in sizes) {
    at_size <- d[d$nx == size, ]
    share <- at_size$ny / at_size$nx
    peers <- names(peer_colours)[paste0("vs_", names(peer_colours)) %in% names(at_size)]
    shown <- unlist(lapply(peers, function(p) at_size[[paste0("vs_", p)]]))
    # Room above the points for the legend.
    ylim <- range(c(shown, 0.5, 2), na.rm = TRUE) * c(0.8, 6)
    plot(NA, xlim = range(share) * c(0.8, 1.25), ylim = ylim, log = "xy",
         xlab = "ny / nx", ylab = "time ratio, kavro / peer", main = sprintf("nx = %g", size))
    mtext("below 1: kavro is faster", side = 3, line = 0.3, cex = 0.8)
    abline(h = 1, col = "grey50")
    for (op in names(ops)) {
      cells <- at_size[at_size$op == op, ]
      x_at <- cells$ny / cells$nx
      for (p in peers) {
        v <- cells[[paste0("vs_", p)]]
        points(x_at, v, pch = ops[[op]]$pch, cex = 0.6, col = adjustcolor(peer_colours[[p]], 0.45))
        mid <- tapply(v, x_at, median, na.rm = TRUE)
        lines(as.numeric(names(mid)), mid, lty = ops[[op]]$lty, lwd = 2, col = peer_colours[[p]])
      }
    }
    legend("topleft", bty = "n", cex = 0.8, ncol = 2,
           pch = c(vapply(ops, `[[`, 0, "pch"), rep(15, length(peers))),
           lty = c(vapply(ops, `[[`, 0, "lty"), rep(NA, length(peers))),
           col = c("black", "black", peer_colours[peers]),
           legend = c(vapply(ops, `[[`, "", "label"), paste("vs", peers)))
  }
  invisible(png_file)
}

if (sys.nframe() == 0L) {
  plot_ratios(utils::read.csv("bench/summary.csv"), "bench/ratio.png")
}
