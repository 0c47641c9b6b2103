# S3 methods for classes that exercise the coercions. Registered, not just
# defined, because as.character() and as.list() are evaluated from the global
# environment and would not see methods defined in a test's environment.
local({
  register <- function(generic, class, fun) registerS3method(generic, class, fun)

  register("as.character", "kavro_test_error", function(x, ...) stop("kaboom"))
  register("as.character", "kavro_test_list", function(x, ...) list("a"))
  register("as.character", "kavro_test_warning", function(x, ...) {
    warning("careful")
    "a"
  })
  register("as.character", "kavro_test_signal", function(x, ...) {
    signalCondition(structure(class = c("kavro_test_condition", "condition"),
                              list(message = "custom", call = NULL)))
    "a"
  })
  register("as.character", "kavro_test_restart", function(x, ...) {
    invokeRestart("kavro_test_restart")
  })
  register("as.character", "kavro_test_interrupt", function(x, ...) {
    signalCondition(structure(class = c("interrupt", "condition"), list()))
    "a"
  })
})

classed <- function(class) structure(1, class = class)
