# Builds one string from its bytes, written in hex ("c3a9"), with the given
# encoding mark ("unknown", "UTF-8", "latin1" or "bytes").
marked <- function(hex, enc = "unknown") {
  starts <- seq(1L, nchar(hex), by = 2L)
  s <- rawToChar(as.raw(strtoi(substring(hex, starts, starts + 1L), 16L)))
  Encoding(s) <- enc
  s
}

# The condition a call raises, or NULL when it raises none.
condition_of <- function(expr) {
  tryCatch({ expr; NULL }, condition = function(c) c)
}

# Ncells in use after a full collection.
cells_in_use <- function() {
  invisible(gc())
  gc()[1L, 1L]
}

# How many Ncells n calls of f leave behind, after warming f up so that
# one-time allocations (byte code, cached symbols) are not counted.
cells_left_by <- function(f, n) {
  for (i in seq_len(50L)) f()
  before <- cells_in_use()
  for (i in seq_len(n)) f()
  cells_in_use() - before
}

# Expects each of the calls (functions of no argument, by name) to stop
# with a fixture's element refused, as R's own simpleError, and to leave
# no cells behind over many such failures.
expect_refused_leaving_nothing <- function(calls) {
  for (name in names(calls)) {
    cond <- condition_of(calls[[name]]())
    expect_s3_class(cond, "simpleError")
    expect_match(conditionMessage(cond), "^element [0-9]+ refused$", info = name)
    # Raised from the call of the kavro function, as R raises a method's error.
    expect_identical(conditionCall(cond), body(calls[[name]]), info = name)
    failing <- function() tryCatch(calls[[name]](), error = function(e) NULL)
    expect_lt(cells_left_by(failing, 2000L), 500, label = paste("cells left by", name))
  }
}

# s with one byte, drawn at random, XORed with `bit`; an empty s gives
# `empty`. Texts one byte apart from those of a reference, for lookups
# that must not find them.
one_byte_flipped <- function(s, bit, empty) {
  b <- charToRaw(s)
  if (!length(b)) return(empty)
  at <- sample.int(length(b), 1)
  b[at] <- as.raw(bitwXor(as.integer(b[at]), bit))
  rawToChar(b)
}
