# The sort in byte order; conversion and checks happen in the library.

cf_sort <- function(x) .Call("kavro_cf_sort", x, PACKAGE = "kavro")

# The path that cf_sort(x) takes (internal: for the tests).
sort_path <- function(x) .Call("kavro_sort_path", x, PACKAGE = "kavro")

# The 0-based position of the first element of x that breaks byte order, or
# -1 (internal).
first_out_of_order <- function(x) .Call("kavro_first_out_of_order", x, PACKAGE = "kavro")

# The sizes at which the sort changes its method, by name (internal).
sort_limits <- function() .Call("kavro_sort_limits", PACKAGE = "kavro")
