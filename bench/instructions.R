# One dense call at nx = ny = 1e5 on shuffled identifiers, for
# tools/instructions.sh to run under callgrind: kavro's cf_intersect6(x, y)
# or, with the argument "collapse", collapse's y %iin% x. Callgrind counts
# only inside the call's native entry point, so making the data is left out.
suppressPackageStartupMessages(library(kavro))
script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
source(file.path(dirname(if (length(script)) script else "bench/instructions.R"), "kinds.R"))
set.seed(2026)
x <- make_reference("identifiers", 1e5, "shuffled")
y <- make_queries("identifiers", x, 1e5)
which <- if (length(commandArgs(TRUE))) commandArgs(TRUE)[[1]] else "kavro"
found <- if (which == "collapse") length(collapse::`%iin%`(y, x)) else length(cf_intersect6(x, y))
cat("instructions:", which, "found", found, "of", length(y), "\n")
