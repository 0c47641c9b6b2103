# The library's search against the limit of the memory system
# (bench/memprobe.cpp), for short texts and long ones, at nx = 4096, 1e5 and
# 1e6: nanoseconds per lookup for the plain loop, the library's search,
# independent reads of the same lines, those reads with each string read
# through R's API, and those with each probe's comparison as well; the
# search's ratio to each limit.
# Run with `make probe`.
suppressPackageStartupMessages(library(kavro))
script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
bench_dir <- dirname(if (length(script)) script else "bench/probe.R")
source(file.path(bench_dir, "kinds.R"))
Rcpp::sourceCpp(file.path(bench_dir, "memprobe.cpp"))
set.seed(2026)
ny <- 1e6
kinds <- c(short = "random", long = "paths")
rows <- list()
for (texts in names(kinds)) {
  for (nx in c(4096, 1e5, 1e6)) {
    x <- make_reference(kinds[[texts]], nx, "shuffled")
    x <- x[order(x, method = "radix")]   # byte order
    y <- make_queries(kinds[[texts]], x, ny)
    t <- probe_search(x, y, repeats = 3)
    rows[[length(rows) + 1]] <- data.frame(texts = texts, nx = nx, plain = t[["plain"]],
                                           library = t[["library"]], limit = t[["limit"]],
                                           api_limit = t[["api_limit"]],
                                           compare_limit = t[["compare_limit"]],
                                           ratio = t[["library"]] / t[["limit"]],
                                           api_ratio = t[["library"]] / t[["api_limit"]],
                                           compare_ratio = t[["library"]] / t[["compare_limit"]],
                                           lines = t[["lines"]])
  }
}
cat(sprintf("ns per lookup, %g lookups, best of 3; the search without keyed top levels\n", ny))
print(do.call(rbind, rows), digits = 3, row.names = FALSE)
