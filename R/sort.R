# The sort in byte order; conversion and checks happen in the library.

cf_sort <- function(x) .Call(kavro_cf_sort, x)

# The path that cf_sort(x) takes (internal: for the tests).
sort_path <- function(x) .Call(kavro_sort_path, x)

# The 0-based position of the first element of x that breaks byte order,
# or -1, by the lookups' order pass (internal: for the tests).
first_out_of_order <- function(x) .Call(kavro_first_unsorted, x)

# The sizes at which the sort changes its method, by name (internal).
sort_limits <- function() .Call(kavro_sort_limits)
