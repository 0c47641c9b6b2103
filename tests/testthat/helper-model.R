# A plain-R model of the operations, written from their definitions, for the
# differential tests. Slow and obvious on purpose.

# The bytes a string is compared by; NA reads as the text "NA".
text_bytes <- function(s) if (is.na(s)) charToRaw("NA") else charToRaw(s)

# strcmp on raw vectors: the first differing byte, unsigned, decides; a proper
# prefix is smaller.
bytes_cmp <- function(a, b) {
  n <- min(length(a), length(b))
  if (n > 0L) {
    d <- which(a[seq_len(n)] != b[seq_len(n)])
    if (length(d)) return(sign(as.integer(a[d[1L]]) - as.integer(b[d[1L]])))
  }
  sign(length(a) - length(b))
}

# Ranks of texts in byte order, equal texts sharing one. Each text's key is
# its bytes with no encoding mark, so that R compares keys without
# translating them, and in the C collation that comparison is strcmp's.
byte_ranks <- function(v) {
  collation <- Sys.getlocale("LC_COLLATE")
  on.exit(Sys.setlocale("LC_COLLATE", collation))
  Sys.setlocale("LC_COLLATE", "C")
  key <- vapply(v, function(s) rawToChar(text_bytes(s)), "", USE.NAMES = FALSE)
  match(key, sort(unique(key), method = "shell"))
}

# Binary search of each element of y in x, all queries in step: the 0-based
# position of the first probe whose text equals the query's, or -1.
lookup_all <- function(x, y) {
  ranks <- byte_ranks(c(x, y))
  lookup_ranked(ranks[seq_along(x)], ranks[length(x) + seq_along(y)])
}

# The same search over the texts' ranks in byte order (xr of x, yr of y).
lookup_ranked <- function(xr, yr) {
  lo <- rep(0L, length(yr))
  hi <- rep(length(xr) - 1L, length(yr))
  pos <- rep(-1L, length(yr))
  open <- which(lo <= hi)
  while (length(open)) {
    mid <- lo[open] + (hi[open] - lo[open]) %/% 2L
    cmp <- sign(yr[open] - xr[mid + 1L])
    pos[open[cmp == 0]] <- mid[cmp == 0]
    lo[open[cmp > 0]] <- mid[cmp > 0] + 1L
    hi[open[cmp < 0]] <- mid[cmp < 0] - 1L
    open <- open[cmp != 0 & lo[open] <= hi[open]]
  }
  pos
}

model_intersect <- function(x, y) unname(y[lookup_all(x, y) >= 0L])

model_setdiff <- function(x, y) {
  pos <- lookup_all(x, y)
  gone <- unique(pos[pos >= 0L]) + 1L
  unname(if (length(gone)) x[-gone] else x)
}

# Whether two strings are one string handle: same bytes, same mark, and both
# or neither NA.
same_handle <- function(a, b) {
  is.na(a) == is.na(b) && identical(text_bytes(a), text_bytes(b)) &&
    Encoding(a) == Encoding(b)
}

model_gather <- function(first, keys) {
  nm <- names(first)
  if (is.null(nm)) stop("names is null")
  picked <- vapply(keys, function(k) {
    hit <- which(vapply(nm, same_handle, NA, b = k))
    if (!length(hit)) stop("not found")
    hit[1L]
  }, 0L, USE.NAMES = FALSE)
  unlist(lapply(first[picked], as.character), use.names = FALSE) %||% character()
}

`%||%` <- function(a, b) if (is.null(a)) b else a

# Sorts in byte order, independent of locale and marks; stable.
byte_sort <- function(v) v[order(byte_ranks(v))]

# What tells strings apart: NA, bytes and mark (identical() alone takes equal
# texts under different marks as the same), and any names.
signature <- function(v) {
  list(names = names(v), na = is.na(v), bytes = lapply(unname(v), charToRaw),
       marks = Encoding(v))
}

# Expects got and want to hold the same strings, alike in NA, bytes and mark
# at every position; a failure names the first position where they part.
expect_same_strings <- function(got, want, info = NULL) {
  g <- signature(got)
  w <- signature(want)
  if (identical(g, w)) return(invisible(expect(TRUE, "")))
  show <- function(v, i) {
    if (i > length(v)) return("(none)")
    if (is.na(v[[i]])) return("NA")
    sprintf("%s (%s)", paste(charToRaw(v[[i]]), collapse = " "), Encoding(v[[i]]))
  }
  same_at <- function(i) {
    identical(g$na[i], w$na[i]) && identical(g$bytes[i], w$bytes[i]) &&
      identical(g$marks[i], w$marks[i])
  }
  n <- max(length(got), length(want))
  at <- Find(function(i) !same_at(i), seq_len(n))
  msg <- if (is.null(at)) {
    "the same strings, but their names differ"
  } else {
    sprintf("lengths %d and %d; first difference at %d: got %s, want %s",
            length(got), length(want), at, show(got, at), show(want, at))
  }
  expect(FALSE, paste(c(msg, info), collapse = "\n"))
}

# Strings of the kinds that matter to the lookup: empty, prefixes, NA and the
# text "NA", case, and one character under several marks and two encodings.
string_pool <- c("", "a", "ab", "abc", "abd", "b", "B", "NA", NA, "Na", "a b", "z",
                 marked("c3a9", "UTF-8"), marked("c3a9", "latin1"), marked("c3a9", "bytes"),
                 marked("c3a9", "unknown"), marked("e9", "latin1"), marked("c3a9c3a9", "UTF-8"),
                 marked("ff", "bytes"))

random_strings <- function(n) {
  sample(string_pool, n, replace = TRUE)
}

# The thresholds by which a lookup chooses its path (the library's own), so
# that cases sit at the bounds wherever they move: limit("hash_min_reference").
limit <- function(name) {
  limits <- kavro:::lookup_limits()
  stopifnot(name %in% names(limits))
  limits[[name]]
}
