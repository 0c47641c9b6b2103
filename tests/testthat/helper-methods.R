# S3 methods for classes that exercise the coercions. Registered, not just
# defined, because as.character() and as.list() are evaluated from the global
# environment and would not see methods defined in a test's environment.
local({
  register <- function(generic, class, fun) registerS3method(generic, class, fun)

  register("as.character", "kavro_test_error", function(x, ...) stop("kaboom"))
  register("as.character", "kavro_test_list", function(x, ...) list("a"))
  register("as.character", "kavro_test_error_value", function(x, ...) simpleError("not raised"))
  register("as.character", "kavro_test_interrupt_value", function(x, ...) {
    structure(class = c("interrupt", "condition"), list())
  })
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

local({
  register <- function(generic, class, fun) registerS3method(generic, class, fun)
  register("as.list", "kavro_test_error", function(x, ...) stop("no list for you"))
  register("as.list", "kavro_test_notlist", function(x, ...) 1:3)
  register("as.list", "kavro_test_warning", function(x, ...) {
    warning("careful")
    list(a = "a")
  })
})

# A member whose as.character() answers with one more string each time it is
# called, and counts its calls in `calls`.
growing <- function() {
  calls <- new.env()
  calls$n <- 0L
  registerS3method("as.character", "kavro_test_growing", function(x, ...) {
    calls$n <- calls$n + 1L
    rep("g", calls$n)
  })
  list(member = structure(1, class = "kavro_test_growing"), calls = calls)
}
