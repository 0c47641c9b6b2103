library(testthat)
library(kavro)

test_check("kavro")
