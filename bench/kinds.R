# The kinds of text the benchmark looks up: what users' character vectors
# hold (file paths, identifiers with a fixed stem, URLs, numbers as text,
# short words, person names, product codes, R object names) and random
# strings without a shared prefix. Each maker gives n distinct texts in
# random order; queries not in x come from the same maker with a mark that
# keeps them out.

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

# The names that ls() gives over the namespaces of R's base and recommended
# packages: the strings a user's vector of object names holds. Names ending
# in "_" are left out, as that is the mark of those not in x. They are listed
# by a child R, so that this process loads none of those namespaces: tcltk
# among them sets an event handler that R then runs at every check for an
# interrupt, tens of microseconds each, which would add a fixed cost to every
# timing made after it.
r_object_names <- local({
  found <- NULL
  function() {
    if (is.null(found)) {
      file <- tempfile(fileext = ".rds")
      on.exit(unlink(file))
      code <- c(
        'pkgs <- rownames(utils::installed.packages(priority = c("base", "recommended")))',
        'names <- unlist(lapply(pkgs, function(p) {',
        '  tryCatch(suppressWarnings(ls(asNamespace(p), all.names = TRUE)), error = function(e) NULL)',
        '}))',
        sprintf('saveRDS(unique(names[nzchar(names) & !endsWith(names, "_")]), %s)', deparse(file)))
      script <- tempfile(fileext = ".R")
      on.exit(unlink(script), add = TRUE)
      writeLines(code, script)
      status <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", shQuote(script)),
                        stdout = FALSE, stderr = FALSE)
      if (status != 0 || !file.exists(file)) stop("listing R's object names in a child R failed")
      found <<- readRDS(file)
    }
    found
  }
})

# n distinct texts from make(m), which gives m texts that may repeat; the
# order of their first draws, so random.
distinct_texts <- function(n, make) {
  out <- character()
  while (length(out) < n) out <- unique(c(out, make(2L * (n - length(out)) + 16L)))
  out[seq_len(n)]
}

# Syllables of made-up given names and surnames; a few carry a letter that
# is not ASCII, as names do (one name in about forty), never first.
name_syllables <- c("a", "al", "an", "ar", "ben", "bo", "ca", "cha", "da", "di", "el", "em", "fa",
                    "fe", "gi", "go", "ha", "hel", "i", "in", "ja", "jo", "ka", "ki", "la", "le",
                    "li", "lo", "lu", "ma", "mar", "mi", "mo", "na", "ne", "ni", "no", "o", "ol",
                    "pa", "pe", "ra", "re", "ri", "ro", "sa", "se", "si", "so", "ta", "te", "ti",
                    "to", "u", "va", "ve", "vi", "wen", "ya", "yo", "za", "zo")
name_accented <- c("\u00e9", "\u00f6", "\u00e4", "\u00f1", "\u00f8", "\u00fc")
made_up_names <- function(n, syllables) {
  cols <- lapply(seq_len(3), function(i) sample(name_syllables, n, TRUE))
  s <- paste0(cols[[1]], ifelse(syllables >= 2, cols[[2]], ""), ifelse(syllables >= 3, cols[[3]], ""))
  paste0(toupper(substr(s, 1, 1)), substring(s, 2))
}
# English-like lengths of words of 2 to 15 letters, and letters' frequencies.
word_length_weights <- c(2, 5, 9, 12, 13, 13, 12, 10, 8, 6, 4, 3, 2, 1)
letter_weights <- c(8.2, 1.5, 2.8, 4.3, 12.7, 2.2, 2.0, 6.1, 7.0, 0.2, 0.8, 4.0, 2.4, 6.7, 7.5, 1.9,
                    0.1, 6.0, 6.3, 9.1, 2.8, 1.0, 2.4, 0.2, 2.0, 0.1)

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
    paste0(distinct_texts(n, function(m) random_words(m, 3L, 8L, letters)), if (absent) "Q")
  },
  # Short words of 2 to 15 lower-case letters, at English-like lengths and
  # letter frequencies; the absent ones start with a capital.
  short_words = function(n, absent = FALSE) {
    w <- distinct_texts(n, function(m) {
      len <- sample(2:15, m, TRUE, prob = word_length_weights)
      cols <- lapply(1:15, function(i) sample(letters, m, TRUE, prob = letter_weights))
      substr(do.call(paste0, cols), 1L, len)
    })
    if (absent) paste0(toupper(substr(w, 1, 1)), substring(w, 2)) else w
  },
  # Person-like names of 2 to 15 bytes: a given name alone (one in five) or
  # with a surname; the absent ones start with a small letter.
  names = function(n, absent = FALSE) {
    w <- distinct_texts(n, function(m) {
      given <- made_up_names(m, sample(1:3, m, TRUE, prob = c(0.15, 0.6, 0.25)))
      surname <- paste0(made_up_names(m, sample(2:3, m, TRUE)),
                        sample(c("", "", "", "son", "sen", "ez", "ov", "ski", "er", "ini"), m, TRUE))
      accent <- runif(m) < 1 / 40
      substr(surname[accent], 2, 2) <- sample(name_accented, sum(accent), TRUE)
      s <- ifelse(runif(m) < 0.2, given, paste(given, surname))
      s[nchar(s, "bytes") >= 2L & nchar(s, "bytes") <= 15L]
    })
    if (absent) paste0(tolower(substr(w, 1, 1)), substring(w, 2)) else w
  },
  # Product-like codes in three shapes (a family, a number and a size or a
  # colour; "SKU" and digits; a brand and a model); the absent ones end in
  # a small letter.
  products = function(n, absent = FALSE) {
    w <- distinct_texts(n, function(m) {
      family <- random_words(m, 2L, 3L, LETTERS)
      variant <- sample(c("", "-S", "-M", "-L", "-XL", "-BLK", "-WHT", "-RED", "-BLU"), m, TRUE)
      shape <- sample.int(3L, m, TRUE)
      ifelse(shape == 1L, paste0(family, "-", sample.int(99999L, m, TRUE), variant),
             ifelse(shape == 2L, sprintf("SKU%07d", sample.int(9999999L, m, TRUE)),
                    paste0(random_words(m, 3L, 4L, LETTERS), sprintf("%04d", sample.int(9999L, m, TRUE)),
                           sample(LETTERS, m, TRUE))))
    })
    if (absent) paste0(w, "r") else w
  },
  # R object names (ls() of the base and recommended namespaces), numbered
  # copies of them ("name.2") when more are needed; the absent ones end in "_".
  r_names = function(n, absent = FALSE) {
    base <- r_object_names()
    copies <- ceiling(n / length(base))
    all <- unique(c(base, as.vector(outer(base, seq_len(copies) + 1L, paste, sep = "."))))
    picked <- sample(all, n, replace = n > length(all))
    if (absent) paste0(picked, "_") else picked
  }
)

# The texts that are not ASCII are marked UTF-8, as text read with its
# encoding declared is (R's radix sort can refuse native ones, and peers
# may treat them apart).
# The reference: nx distinct texts of a kind, sorted in byte order, in one of
# two memory layouts. "shuffled": the strings were made in random order and
# then sorted, so neighbours in x lie far apart in memory, as after reading a
# file. "sequential": made in sorted order, so they lie close together (R
# keeps one string per text, so the first copies are gone before the texts
# are made again in order).
make_reference <- function(kind, nx, layout) {
  x <- enc2utf8(unique(text_kinds[[kind]](nx)))
  x <- sort(x, method = "radix")
  if (layout == "shuffled") return(x)
  marks <- Encoding(x)
  bytes <- lapply(x, charToRaw)
  rm(x)
  invisible(gc())
  x <- vapply(bytes, rawToChar, "")
  # rawToChar() gives native strings: the texts that are not ASCII get their
  # marks back, as the sort and the peers saw them.
  Encoding(x) <- marks
  x
}

# ny queries, half of them in x, in random order; the others made afresh,
# or drawn from `absent`, texts of the kind that x lacks.
make_queries <- function(kind, x, ny, absent = NULL) {
  present <- sample(x, ny %/% 2, replace = ny %/% 2 > length(x))
  n <- ny - length(present)
  absent <- if (is.null(absent)) enc2utf8(text_kinds[[kind]](n, absent = TRUE))
            else sample(absent, n, replace = n > length(absent))
  sample(c(present, absent))
}
