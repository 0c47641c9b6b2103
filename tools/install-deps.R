# Installs into the project library (first argument) whichever of the
# packages named after it R cannot already load. Packages come from the
# repository R is configured with.
args <- commandArgs(trailingOnly = TRUE)
lib <- args[[1]]
pkgs <- args[-1]
dir.create(lib, showWarnings = FALSE, recursive = TRUE)
.libPaths(c(lib, .libPaths()))
missing <- pkgs[!vapply(pkgs, requireNamespace, logical(1), quietly = TRUE)]
if (length(missing)) {
  repos <- getOption("repos")
  if (is.null(repos) || identical(unname(repos["CRAN"]), "@CRAN@")) {
    stop("no CRAN repository is configured; set options(repos = ...) in your Rprofile")
  }
  message("installing into ", lib, ": ", paste(missing, collapse = ", "))
  install.packages(missing, lib = lib, Ncpus = 2L)
  still <- missing[!vapply(missing, requireNamespace, logical(1), quietly = TRUE)]
  if (length(still)) stop("could not install: ", paste(still, collapse = ", "))
}
