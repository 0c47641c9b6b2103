# Gathering against the plain-R model (helper-model.R).

test_that("gathering agrees with the model", {
  set.seed(99)
  name_pool <- c(string_pool, "m1", "m2")
  mismatches <- character()
  for (i in 1:1500) {
    n <- sample(0:8, 1)
    first <- lapply(seq_len(n), function(j) random_strings(sample(0:3, 1)))
    if (i %% 10 != 0) names(first) <- sample(name_pool, n, replace = TRUE)
    keys <- sample(name_pool, sample(0:4, 1), replace = TRUE)
    want <- tryCatch(model_gather(first, keys), error = conditionMessage)
    got <- tryCatch(cf_special1(first, list(keys), 1L), error = conditionMessage)
    if (!identical(signature(got), signature(want))) {
      mismatches <- c(mismatches, sprintf("case %d", i))
    }
  }
  expect_identical(mismatches, character())
})
