# Writes the benchmark's tables into README.md from bench/summary.csv,
# between the lines "<!-- bench:NAME -->" and "<!-- /bench:NAME -->", so
# that no figure is typed by hand. Run from the project root after
# `make bench` (make bench-tables).
summary <- utils::read.csv("bench/summary.csv", check.names = FALSE)

ratio <- function(v) ifelse(is.na(v), "-", formatC(v, digits = 2, format = "fg", flag = "#"))
ms <- function(v) paste(formatC(v, digits = 3, format = "fg"), "ms")
cell <- function(op, kind, nx, ny, layout) {
  summary[summary$op == op & summary$kind == kind & summary$nx == nx & summary$ny == ny &
            summary$layout == layout, , drop = FALSE]
}
peer_ratios <- function(row, peers) {
  paste(vapply(peers, function(p) {
    col <- paste0("vs_", p)
    if (col %in% names(row)) ratio(row[[col]]) else "-"
  }, ""), collapse = " / ")
}

# kavro at nx = 1e6 per kind and layout: its time, then its ratio to
# collapse / data.table / base / vctrs (below 1: kavro is faster) and to its floor.
peers_table <- function(nx = 1e6) {
  kinds <- unique(summary$kind[summary$op == "intersect"])
  peers <- c("collapse", "data.table", "base", "vctrs")
  calls <- list(
    list(op = "intersect", ny = function(n) n, head = "dense ∩"),
    list(op = "setdiff", ny = function(n) n, head = "dense −"),
    list(op = "intersect", ny = function(n) n / 25, head = "∩, ny = nx/25"),
    list(op = "intersect", ny = function(n) 1e3, head = "∩, ny = 1000")
  )
  lines <- c(paste0("| kind | layout | ", paste(vapply(calls, `[[`, "", "head"), collapse = " | "), " |"),
             paste0("|", strrep("---|", 2 + length(calls))))
  for (kind in kinds) for (layout in c("shuffled", "sequential")) {
    cells <- vapply(calls, function(call) {
      row <- cell(call$op, kind, nx, call$ny(nx), layout)
      if (!nrow(row)) return("-")
      floor <- if (!is.na(row$vs_floor)) sprintf("; floor %s", ratio(row$vs_floor)) else ""
      sprintf("%s: %s%s", ms(row$kavro_ms), peer_ratios(row, peers), floor)
    }, "")
    lines <- c(lines, sprintf("| %s | %s | %s |", kind, layout, paste(cells, collapse = " | ")))
  }
  lines
}

# Calls on a prepared reference at nx = 1e6: its time, then its ratio to
# collapse / fastmatch warm / its floor; and the making of it against one
# dense call.
reference_table <- function(nx = 1e6) {
  kinds <- unique(summary$kind[summary$op == "intersect_ref"])
  calls <- list(
    list(op = "intersect_ref", ny = 1e3, head = "∩, ny = 1000"),
    list(op = "intersect_ref", ny = nx / 25, head = "∩, ny = nx/25"),
    list(op = "intersect_ref", ny = nx, head = "∩, ny = nx"),
    list(op = "setdiff_ref", ny = 1e3, head = "−, ny = 1000"),
    list(op = "setdiff_ref", ny = nx, head = "−, ny = nx")
  )
  lines <- c(paste0("| kind | layout | making it: vs a dense call | ",
                    paste(vapply(calls, `[[`, "", "head"), collapse = " | "), " |"),
             paste0("|", strrep("---|", 3 + length(calls))))
  for (kind in kinds) for (layout in c("shuffled", "sequential")) {
    made <- cell("reference", kind, nx, nx, layout)
    cells <- vapply(calls, function(call) {
      row <- cell(call$op, kind, nx, call$ny, layout)
      if (!nrow(row)) return("-")
      sprintf("%s: %s; floor %s", ms(row$kavro_ms), peer_ratios(row, c("collapse", "fastmatch_warm")),
              ratio(row$vs_floor))
    }, "")
    lines <- c(lines, sprintf("| %s | %s | %s | %s |", kind, layout,
                              if (nrow(made)) sprintf("%s: %s", ms(made$kavro_ms), ratio(made$vs_kavro_dense)) else "-",
                              paste(cells, collapse = " | ")))
  }
  lines
}

fill <- function(text, name, lines) {
  start <- grep(sprintf("<!-- bench:%s -->", name), text, fixed = TRUE)
  end <- grep(sprintf("<!-- /bench:%s -->", name), text, fixed = TRUE)
  if (length(start) != 1L || length(end) != 1L || end < start) stop("no markers for ", name)
  c(text[seq_len(start)], lines, text[end:length(text)])
}

readme <- readLines("README.md", encoding = "UTF-8")
readme <- fill(readme, "peers", peers_table())
readme <- fill(readme, "reference", reference_table())
writeLines(readme, "README.md", useBytes = TRUE)
