# Writes the benchmark's figures into README.md and DESIGN.md from
# bench/summary.csv, between the lines "<!-- bench:NAME -->" and
# "<!-- /bench:NAME -->", so that no figure is typed by hand. Run from the
# project root after `make bench` (make bench-tables).
summary <- utils::read.csv("bench/summary.csv", check.names = FALSE)
source("bench/sweep.R")

# Two significant digits, without the bare point that "#" leaves after 10.
ratio <- function(v) {
  ifelse(is.na(v), "-", sub("\\.$", "", formatC(v, digits = 2, format = "fg", flag = "#")))
}
ms <- function(v) paste(formatC(v, digits = 3, format = "fg"), "ms")
size <- function(n) sub("e\\+0*", "e", format(n, scientific = TRUE))
span <- function(v) {
  v <- v[!is.na(v)]
  if (!length(v)) return("-")
  paste(ratio(min(v)), "to", ratio(max(v)))
}
cells <- function(op, nx = NULL, ny = NULL, layout = NULL, kind = NULL) {
  keep <- summary$op == op
  if (!is.null(nx)) keep <- keep & summary$nx == nx
  if (!is.null(ny)) keep <- keep & summary$ny == (if (is.function(ny)) ny(summary$nx) else ny)
  if (!is.null(layout)) keep <- keep & summary$layout == layout
  if (!is.null(kind)) keep <- keep & summary$kind == kind
  summary[keep, , drop = FALSE]
}
column <- function(rows, peer) {
  col <- paste0("vs_", peer)
  if (col %in% names(rows)) rows[[col]] else rep(NA_real_, nrow(rows))
}
kinds <- sort(unique(summary$kind[summary$op == "intersect"]))
dense <- function(n) n
sparse <- function(n) n / 25

# README: kavro's intersection at nx = 1e6, shuffled layout, dense and
# sparse, beside each peer and its floor.
compact_table <- function(nx = 1e6) {
  peers <- c("collapse", "data.table", "fastmatch_cold", "base", "vctrs", "floor")
  lines <- c("| kind | call | kavro | / collapse | / data.table | / fastmatch | / base | / vctrs | / floor |",
             "|---|---|---|---|---|---|---|---|---|")
  for (kind in kinds) for (call in c("dense", "sparse")) {
    row <- cells("intersect", nx, if (call == "dense") dense else sparse, "shuffled", kind)
    if (!nrow(row)) next
    lines <- c(lines, sprintf("| %s | %s | %s | %s |", kind,
                              if (call == "dense") "ny = nx" else "ny = nx/25", ms(row$kavro_ms),
                              paste(vapply(peers, function(p) ratio(column(row, p)), ""), collapse = " | ")))
  }
  lines
}

# README: which tool serves which use, with the ranges the summary holds.
uses <- function(nx = 1e6) {
  few <- cells("intersect", nx, 1e3)
  many <- rbind(cells("intersect", nx, dense), cells("setdiff", nx, dense))
  ref <- cells("intersect_ref", nx)
  ref <- ref[ref$ny >= nx / 25, ]
  c(sprintf(paste("- **A few queries against a large reference**: kavro's binary search reads",
                  "only the texts it probes, where every peer reads or hashes all of `x`.",
                  "With 1,000 queries at nx = %s it takes %s of collapse's time, %s of",
                  "data.table's and %s of base R's."),
            size(nx), span(column(few, "collapse")), span(column(few, "data.table")), span(column(few, "base"))),
    sprintf(paste("- **Many queries in one call**: kavro reads `x` once to check its order",
                  "and settles each query by a hash table. At nx = ny = %s it takes %s of",
                  "base R's time, %s of data.table's, %s of vctrs' and %s of collapse's,",
                  "which hashes handles and never reads a text; kavro must read every string",
                  "of `x` for the order its exact results rest on."),
            size(nx), span(column(many, "base")), span(column(many, "data.table")),
            span(column(many, "vctrs")), span(column(many, "collapse"))),
    sprintf(paste("- **Many query vectors against one reference**: `cf_reference(x)` once,",
                  "then `cf_intersect6(ref, y)`, which costs only its queries: from nx/25",
                  "queries on, %s of collapse's time and %s of warm fastmatch's, which",
                  "keeps a hash on `x` too but matches texts, not the search's landing copy."),
            span(column(ref, "collapse")), span(column(ref, "fastmatch_warm"))),
    paste("- **The difference** writes a result of about `length(x)` strings, so even",
          "with few queries it costs a pass over `x`, as collapse's `%!iin%` does."))
}

# DESIGN.md: every set-operation cell at one size and layout, kavro's
# median and its ratio to collapse / data.table / fastmatch cold / base /
# vctrs, and to its floor.
peers_table <- function(nx, layout) {
  peers <- c("collapse", "data.table", "fastmatch_cold", "base", "vctrs")
  calls <- list(list(op = "intersect", ny = 1e3, head = "∩, ny = 1000"),
                list(op = "intersect", ny = sparse, head = "∩, ny = nx/25"),
                list(op = "intersect", ny = dense, head = "∩, ny = nx"),
                list(op = "setdiff", ny = sparse, head = "−, ny = nx/25"),
                list(op = "setdiff", ny = dense, head = "−, ny = nx"))
  lines <- c(paste0("| kind | ", paste(vapply(calls, `[[`, "", "head"), collapse = " | "), " |"),
             paste0("|", strrep("---|", 1 + length(calls))))
  for (kind in kinds) {
    text <- vapply(calls, function(call) {
      row <- cells(call$op, nx, call$ny, layout, kind)
      if (!nrow(row)) return("-")
      sprintf("%s: %s; floor %s", ms(row$kavro_ms),
              paste(vapply(peers, function(p) ratio(column(row, p)), ""), collapse = " / "),
              ratio(row$vs_floor))
    }, "")
    lines <- c(lines, sprintf("| %s | %s |", kind, paste(text, collapse = " | ")))
  }
  lines
}

# DESIGN.md: calls on a prepared reference at nx = 1e6, their ratio to
# collapse / warm fastmatch and to their floor, and the making of it
# against one dense call.
reference_table <- function(nx = 1e6) {
  calls <- list(list(op = "intersect_ref", ny = 1e3, head = "∩, ny = 1000"),
                list(op = "intersect_ref", ny = sparse, head = "∩, ny = nx/25"),
                list(op = "intersect_ref", ny = dense, head = "∩, ny = nx"),
                list(op = "setdiff_ref", ny = 1e3, head = "−, ny = 1000"),
                list(op = "setdiff_ref", ny = dense, head = "−, ny = nx"))
  lines <- c(paste0("| kind | layout | making it: vs a dense call | ",
                    paste(vapply(calls, `[[`, "", "head"), collapse = " | "), " |"),
             paste0("|", strrep("---|", 3 + length(calls))))
  for (kind in kinds) for (layout in c("shuffled", "sequential")) {
    made <- cells("reference", nx, layout = layout, kind = kind)
    text <- vapply(calls, function(call) {
      row <- cells(call$op, nx, call$ny, layout, kind)
      if (!nrow(row)) return("-")
      sprintf("%s: %s / %s; floor %s", ms(row$kavro_ms), ratio(column(row, "collapse")),
              ratio(column(row, "fastmatch_warm")), ratio(row$vs_floor))
    }, "")
    lines <- c(lines, sprintf("| %s | %s | %s | %s |", kind, layout,
                              if (nrow(made)) sprintf("%s: %s", ms(made$kavro_ms), ratio(made$vs_kavro_dense)) else "-",
                              paste(text, collapse = " | ")))
  }
  lines
}

# DESIGN.md: the gathering's cells against base R and the floor.
gather_table <- function() {
  rows <- cells("gather")
  c("| list | kavro | / base | / floor |", "|---|---|---|---|",
    sprintf("| %s | %s | %s | %s |", rows$layout, ms(rows$kavro_ms), ratio(rows$vs_base), ratio(rows$vs_floor)))
}

# DESIGN.md: the fixed cost of the smallest calls.
fixed_table <- function() {
  rows <- cells("fixed_cost")
  # Three digits: the goals are set to the tenth, and two would round 1.33 to it.
  ratio3 <- function(v) ifelse(is.na(v), "-", formatC(v, digits = 3, format = "fg", flag = "#"))
  c("| call | kavro | / bare frame | / base |", "|---|---|---|---|",
    sprintf("| `%s` | %s µs | %s | %s |", rows$layout, formatC(1e3 * rows$kavro_ms, digits = 3, format = "fg"),
            ratio3(column(rows, "bare")), ratio3(column(rows, "base"))))
}

# DESIGN.md: how far each kind of call is from its floor, per size.
floors_table <- function() {
  calls <- list(list(op = "intersect", ny = dense, head = "∩, ny = nx"),
                list(op = "setdiff", ny = dense, head = "−, ny = nx"),
                list(op = "intersect", ny = sparse, head = "∩, ny = nx/25"),
                list(op = "setdiff", ny = sparse, head = "−, ny = nx/25"),
                list(op = "intersect_ref", ny = dense, head = "prepared ∩, ny = nx"))
  sizes <- sort(unique(summary$nx[summary$op == "intersect"]))
  lines <- c(paste0("| nx | ", paste(vapply(calls, `[[`, "", "head"), collapse = " | "), " |"),
             paste0("|", strrep("---|", 1 + length(calls))))
  for (nx in sizes) {
    text <- vapply(calls, function(call) span(cells(call$op, nx, call$ny)$vs_floor), "")
    lines <- c(lines, sprintf("| %s | %s |", size(nx), paste(text, collapse = " | ")))
  }
  lines
}

# DESIGN.md: the sweep of sizes users have. For each nx and ny/nx, the
# path the calls take, then the range over kinds and layouts of kavro's
# time over base R's, collapse's and its floor's, for the intersection and
# the difference.
sweep_table <- function() {
  lines <- c(paste("| nx | ny | path | ∩ / base | ∩ / collapse | ∩ / floor |",
                   "− / base | − / collapse | − / floor |"),
             "|---|---|---|---|---|---|---|---|---|")
  for (nx in intersect(sweep_nxs, summary$nx)) {
    for (share in sweep_shares) {
      ny <- round(nx / share)
      both <- rbind(cells("intersect", nx, ny), cells("setdiff", nx, ny))
      if (!nrow(both)) next
      text <- unlist(lapply(c("intersect", "setdiff"), function(op) {
        rows <- cells(op, nx, ny)
        vapply(c("base", "collapse", "floor"), function(p) span(column(rows, p)), "")
      }))
      lines <- c(lines, sprintf("| %s | %s | %s | %s |", size(nx), share_label(share),
                                paste(sort(unique(both$path)), collapse = ", "),
                                paste(text, collapse = " | ")))
    }
  }
  lines
}

# DESIGN.md: the sweep's step check, the largest ratio of kavro's time
# growth to ny's growth between consecutive ny, for each kind and nx, with
# the call, the step and the paths where it lies.
steps_table <- function() {
  worst <- worst_steps(step_check(summary))
  if (is.null(worst)) return("(no sweep in this run)")
  sizes <- unique(worst$nx)
  where <- function(w) {
    label <- function(ny) share_label(sweep_shares[match(ny, round(w$nx / sweep_shares))])
    paths <- if (w$from_path == w$to_path) w$from_path else paste(w$from_path, "→", w$to_path)
    sprintf("%s %s: %s→%s, %s, %s", ratio(w$step), if (w$op == "intersect") "∩" else "−",
            label(w$from_ny), label(w$to_ny), w$layout, paths)
  }
  lines <- c(paste0("| kind | ", paste(vapply(sizes, size, ""), collapse = " | "), " |"),
             paste0("|", strrep("---|", 1 + length(sizes))))
  for (kind in sort(unique(worst$kind))) {
    text <- vapply(sizes, function(nx) {
      w <- worst[worst$kind == kind & worst$nx == nx, ]
      if (nrow(w)) where(w) else "-"
    }, "")
    lines <- c(lines, sprintf("| %s | %s |", kind, paste(text, collapse = " | ")))
  }
  lines
}

# DESIGN.md: what bounds the sweep from nx/12 queries up. For each nx and
# ny, over kinds and layouts: kavro's time over base R's, the ordered
# floor's (a table over x that checks x's order, floor_ordered()) over base
# R's, and kavro's over the ordered floor's; each as median and largest.
bounds_table <- function() {
  lines <- c(paste("| nx | ny | ∩ / base | ∩ floor / base | ∩ / floor | − / base |",
                   "− floor / base | − / floor |"),
             "|---|---|---|---|---|---|---|---|")
  both <- function(v) {
    v <- v[!is.na(v)]
    if (!length(v)) return("-")
    sprintf("%s, %s", ratio(stats::median(v)), ratio(max(v)))
  }
  for (nx in intersect(sweep_nxs, summary$nx)) {
    for (share in sweep_shares[sweep_shares <= 12]) {
      ny <- round(nx / share)
      text <- unlist(lapply(c("intersect", "setdiff"), function(op) {
        rows <- cells(op, nx, ny)
        floor <- column(rows, "floor_order")
        c(both(column(rows, "base")), both(column(rows, "base") / floor), both(floor))
      }))
      if (all(text == "-")) next
      lines <- c(lines, sprintf("| %s | %s | %s |", size(nx), share_label(share),
                                paste(text, collapse = " | ")))
    }
  }
  lines
}

fill <- function(text, name, lines) {
  start <- grep(sprintf("<!-- bench:%s -->", name), text, fixed = TRUE)
  end <- grep(sprintf("<!-- /bench:%s -->", name), text, fixed = TRUE)
  if (length(start) != 1L || length(end) != 1L || end < start) stop("no markers for ", name)
  c(text[seq_len(start)], lines, text[end:length(text)])
}
rewrite <- function(file, blocks) {
  text <- readLines(file, encoding = "UTF-8")
  for (name in names(blocks)) text <- fill(text, name, blocks[[name]])
  writeLines(text, file, useBytes = TRUE)
}

rewrite("README.md", list(compact = compact_table(), uses = uses()))
rewrite("DESIGN.md", list(peers_1e6_shuffled = peers_table(1e6, "shuffled"),
                          peers_1e6_sequential = peers_table(1e6, "sequential"),
                          peers_1e5_shuffled = peers_table(1e5, "shuffled"),
                          peers_1e5_sequential = peers_table(1e5, "sequential"),
                          reference = reference_table(), gather = gather_table(), fixed = fixed_table(),
                          floors = floors_table(), sweep = sweep_table(), bounds = bounds_table(),
                          steps = steps_table()))
