# The kinds of text the benchmark looks up: what users' character vectors
# hold (file paths, identifiers with a fixed stem, URLs, numbers as text,
# short words) and random strings without a shared prefix. Each maker gives
# n distinct texts in random order; queries not in x come from the same
# maker with a mark that keeps them out.

# Real file paths of this machine (R's own installation and libraries, and
# /usr/share), repeated under a few home directories when more are needed.
machine_paths <- local({
  found <- NULL
  function() {
    if (is.null(found)) {
      roots <- unique(c(R.home(), .libPaths(), "/usr/share"))
      found <<- unique(list.files(roots, recursive = TRUE, full.names = TRUE))
    }
    found
  }
})

random_words <- function(n, min = 8L, max = 16L, chars = c(letters, LETTERS, 0:9)) {
  len <- sample(min:max, n, replace = TRUE)
  cols <- lapply(seq_len(max), function(i) sample(chars, n, replace = TRUE))
  substr(do.call(paste0, cols), 1L, len)
}

# Each maker: n texts in random order; `absent` marks texts that x never holds.
text_kinds <- list(
  random = function(n, absent = FALSE) {
    paste0(random_words(n), if (absent) "~")
  },
  paths = function(n, absent = FALSE) {
    p <- machine_paths()
    homes <- sprintf("/home/user%03d/src", seq_len(ceiling(2 * n / length(p))))
    all <- c(p, as.vector(outer(homes, p, paste0)))
    picked <- sample(all, n, replace = n > length(all))
    if (absent) paste0(picked, ".orig") else picked
  },
  identifiers = function(n, absent = FALSE) {
    ids <- sample.int(9e8, n) + if (absent) 9e8 else 0
    sprintf("ENSG%011d", ids)
  },
  urls = function(n, absent = FALSE) {
    sections <- c("news", "sport", "science", "culture", "business", "travel")
    w1 <- random_words(n, 3L, 9L, letters)
    w2 <- random_words(n, 3L, 9L, letters)
    paste0("https://www.example.com/", sample(sections, n, TRUE), "/", w1, "-", w2, "-",
           sample.int(99999L, n, TRUE), if (absent) "x")
  },
  numbers = function(n, absent = FALSE) {
    as.character(sample.int(1e8, n) + if (absent) 1e8 else 0)
  },
  words = function(n, absent = FALSE) {
    paste0(random_words(n, 3L, 8L, letters), if (absent) "Q")
  }
)

# The reference: nx distinct texts of a kind, sorted in byte order, in one of
# two memory layouts. "shuffled": the strings were made in random order and
# then sorted, so neighbours in x lie far apart in memory, as after reading a
# file. "sequential": made in sorted order, so they lie close together (R
# keeps one string per text, so the first copies are gone before the texts
# are made again in order).
make_reference <- function(kind, nx, layout) {
  x <- unique(text_kinds[[kind]](nx))
  x <- sort(x, method = "radix")
  if (layout == "shuffled") return(x)
  bytes <- lapply(x, charToRaw)
  rm(x)
  invisible(gc())
  vapply(bytes, rawToChar, "")
}

# ny queries, half of them in x, in random order.
make_queries <- function(kind, x, ny) {
  present <- sample(x, ny %/% 2, replace = ny %/% 2 > length(x))
  absent <- text_kinds[[kind]](ny - length(present), absent = TRUE)
  sample(c(present, absent))
}
