# A prepared reference: the order of x checked and its table made once, for
# call after call of cf_intersect6() and cf_setdiff1().

# An x out of order still makes a reference, which behaves as the plain
# calls do; the warning says where the order breaks.
cf_reference <- function(x) {
  ref <- .Call(kavro_cf_reference, x)
  at <- .Call(kavro_reference_info, ref)$unsorted_at
  if (!is.na(at)) {
    msg <- sprintf(paste0("x is not in byte order: element %.0f sorts before element %.0f, so calls on ",
                          "this reference will miss texts that x holds; sort x with cf_sort()"), at, at - 1)
    warning(structure(class = c("kavro_unsorted", "warning", "condition"),
                      list(message = msg, call = sys.call(), position = at)))
  }
  ref
}

# A vector that only carries the class converts as the vector it is.
as.character.kavro_reference <- function(x, ...) {
  if (typeof(x) != "externalptr") return(NextMethod())
  .Call(kavro_reference_vector, x)
}

# Two references are equal when their vectors are; what differs is said of
# the vectors.
all.equal.kavro_reference <- function(target, current, ...) {
  if (typeof(target) != "externalptr") return(NextMethod())
  if (!inherits(current, "kavro_reference") || typeof(current) != "externalptr") {
    what <- if (inherits(current, "kavro_reference")) {
      sprintf("an object of type %s that only carries the class", typeof(current))
    } else {
      data.class(current)
    }
    return(sprintf("target is a kavro_reference, current is %s", what))
  }
  all.equal(as.character(target), as.character(current), ...)
}

# testthat compares with waldo, which compares what this proxy gives: the
# vector, not the pointer (registered only where waldo is installed).
compare_proxy.kavro_reference <- function(x, path = "x") {
  if (typeof(x) != "externalptr") return(list(object = x, path = path))
  list(object = as.character(x), path = paste0("as.character(", path, ")"))
}

print.kavro_reference <- function(x, ...) {
  if (typeof(x) != "externalptr") return(NextMethod())
  info <- .Call(kavro_reference_info, x)
  order <- switch(info$order, sorted = "in byte order", unsorted = "not in byte order",
                  unchecked = "order not checked")
  table <- switch(info$table,
                  handles = "a table keyed by string handles",
                  texts = "a table keyed by texts",
                  none = "no table: calls search x",
                  "short of memory" = "no table for want of memory: calls search x, and try again",
                  "its table is made again on first use")
  cat(sprintf("<kavro_reference> %s strings, %s\n", formatC(info$length, big.mark = ",", format = "d"), order))
  cat(sprintf("%s (%s)\n", table, format_bytes(info$bytes)))
  invisible(x)
}

format_bytes <- function(bytes) {
  if (bytes < 1024) return(sprintf("%.0f bytes", bytes))
  units <- c("KB", "MB", "GB")
  power <- min(3, floor(log(bytes, 1024)))
  sprintf("%.1f %s", bytes / 1024^power, units[power])
}
