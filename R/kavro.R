# Thin wrappers over the native entry points, which the namespace finds at
# load (NAMESPACE). Argument conversion and all checks happen in the
# library; these only name the arguments.

# A reference made by cf_reference() goes to its own entry points. It is an
# external pointer, neither atomic nor recursive, so that a vector, list or
# expression that merely carries its class is taken as what it is. The
# primitives are asked first, so that a vector never pays for a call of
# inherits(), a closure.
cf_intersect6 <- function(x, y) {
  if (is.object(x) && !is.atomic(x) && !is.recursive(x) && inherits(x, "kavro_reference")) {
    return(.Call(kavro_reference_intersect, x, y))
  }
  .Call(kavro_cf_intersect6, x, y)
}

cf_setdiff1 <- function(x, y) {
  if (is.object(x) && !is.atomic(x) && !is.recursive(x) && inherits(x, "kavro_reference")) {
    return(.Call(kavro_reference_setdiff, x, y))
  }
  .Call(kavro_cf_setdiff1, x, y)
}

# Results that fit R's idioms: a logical per query (as %in% gives), and the
# position the search lands on (as match() gives).
cf_in <- function(x, y) {
  if (is.object(x) && !is.atomic(x) && !is.recursive(x) && inherits(x, "kavro_reference")) {
    return(.Call(kavro_reference_in, x, y))
  }
  .Call(kavro_cf_in, x, y)
}

cf_match <- function(x, y, nomatch = NA_integer_) {
  if (is.object(x) && !is.atomic(x) && !is.recursive(x) && inherits(x, "kavro_reference")) {
    return(.Call(kavro_reference_match, x, y, nomatch))
  }
  .Call(kavro_cf_match, x, y, nomatch)
}

# Whether x is in the byte order the lookups need.
cf_is_sorted <- function(x) {
  if (is.object(x) && !is.atomic(x) && !is.recursive(x) && inherits(x, "kavro_reference")) {
    return(.Call(kavro_reference_is_sorted, x))
  }
  .Call(kavro_cf_is_sorted, x)
}

cf_special1 <- function(first, second, which) {
  .Call(kavro_cf_special1, first, second, which)
}

rcpp_hello_world <- function() {
  .Call(kavro_rcpp_hello_world)
}

# The thresholds by which a lookup chooses its path, by name (internal: for
# the tests and the benchmark).
lookup_limits <- function() {
  .Call(kavro_lookup_limits)
}

# The fewest queries for which a call over nx references takes a table
# (internal: for the tests and the benchmark).
table_from <- function(nx) {
  .Call(kavro_table_from, nx)
}

# The slot count of a table over nx references (internal).
table_slots <- function(nx) {
  .Call(kavro_table_slots, nx)
}

# The path that cf_intersect6(x, y) takes: "search", "handle table" or
# "text table", with the attribute "unsorted_at" (1-based) where the pass
# over x found it out of order, and "marked_runs" where the handle table
# keys x's texts that are not ASCII under every mark (internal: for the
# tests and the benchmark). x may be a reference.
lookup_path <- function(x, y) {
  .Call(kavro_lookup_path, x, y)
}
