# A short tour of kavro on data that ships with R.
library(kavro)

# The reference must be sorted in byte order, not in the locale's collation.
states <- cf_sort(state.name)

cat("Cities in 'precip' that share their name with a US state:\n")
print(cf_intersect6(states, names(precip)))

cat("\nStates with none of those names:", length(cf_setdiff1(states, names(precip))), "\n")

cat("\nThe same lookups on a reference prepared once, for call after call:\n")
ref <- cf_reference(states)
print(ref)
print(cf_intersect6(ref, names(precip)))

cat("\nThe strings of two columns of 'mtcars', picked by name:\n")
print(cf_special1(head(mtcars, 4), list(c("cyl", "gear")), 1))

cat("\nrcpp_hello_world():\n")
str(rcpp_hello_world())

cat("\nA failing call and the condition it raises:\n")
cond <- tryCatch(cf_intersect6(states, NULL), error = function(e) e)
print(class(cond))
print(conditionMessage(cond))
print(conditionCall(cond))
