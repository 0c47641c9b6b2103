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

# Binary search of the bytes t in xb (a list of raw vectors): the 0-based
# position of the first probe that equals t, or -1.
model_lookup <- function(xb, t) {
  lo <- 0L
  hi <- length(xb) - 1L
  while (lo <= hi) {
    mid <- lo + (hi - lo) %/% 2L
    cmp <- bytes_cmp(t, xb[[mid + 1L]])
    if (cmp == 0) return(mid)
    if (cmp > 0) lo <- mid + 1L else hi <- mid - 1L
  }
  -1L
}

lookup_all <- function(x, y) {
  xb <- lapply(x, text_bytes)
  vapply(y, function(s) model_lookup(xb, text_bytes(s)), 0L, USE.NAMES = FALSE)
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

# Sorts in byte order, independent of locale and marks.
byte_sort <- function(v) {
  key <- vapply(v, function(s) paste(sprintf("%02x", as.integer(text_bytes(s))), collapse = ""),
                "", USE.NAMES = FALSE)
  v[order(key, method = "radix")]
}

# One line per string, telling NA, bytes and mark apart: identical() alone
# takes equal texts under different marks as the same.
signature <- function(v) {
  if (!length(v)) return(character())
  paste(ifelse(is.na(v), "<NA>", vapply(v, function(s) paste(charToRaw(s), collapse = ""), "")),
        Encoding(v))
}

# Strings of the kinds that matter to the lookup: empty, prefixes, NA and the
# text "NA", case, and one character under several marks and two encodings.
string_pool <- c("", "a", "ab", "abc", "abd", "b", "B", "NA", NA, "Na", "a b", "z",
                 marked("c3a9", "UTF-8"), marked("c3a9", "latin1"), marked("c3a9", "bytes"),
                 marked("c3a9", "unknown"), marked("e9", "latin1"), marked("c3a9c3a9", "UTF-8"),
                 marked("ff", "bytes"))
