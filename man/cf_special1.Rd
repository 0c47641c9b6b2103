\name{cf_special1}
\alias{cf_special1}
\title{Gather the Strings of Named-List Members Picked by a Key Set}
\description{
  Takes the key set \code{second[[which[1]]]}, picks from \code{first} the
  member that each key names, in key order and once per key, converts each
  picked member to character and joins all their strings into one character
  vector.
}
\usage{
cf_special1(first, second, which)
}
\arguments{
  \item{first}{a named list (a data frame, for instance) to gather from.
    Other objects are converted with \code{as.list()}.}
  \item{second}{a list of key sets; only the one that \code{which} picks is
    read. Other objects are converted with \code{as.list()}.}
  \item{which}{the 1-based position of the key set in \code{second}: the
    first element of an integer vector (doubles are truncated, logicals
    count as 0 or 1); further elements are ignored, and a compact
    \code{1:n} is read without being expanded.}
}
\details{
  A key names the first member, by position, whose name is the same string:
  the same text in the same encoding. \code{NA} names the first member whose
  name is \code{NA}, and \code{""} the first unnamed member.

  All keys are looked up before any member is converted. The errors, in the
  order they can arise: a key set that cannot be converted to character;
  \code{"names is null"} when \code{first} has no names, even for an empty
  key set (and an error as well when its names attribute is not a character
  vector, as in a list that a crafted file unserialised into); \code{"not found"} for the first key that names no member; a
  member that cannot be converted to character (a list or \code{NULL}).

  A member is converted like the arguments of \code{\link{cf_intersect6}}: a
  character vector is used as it is (its names and other attributes play no
  part), logical, integer, double, complex and raw vectors go through
  \code{as.character()}, so a factor gives its labels, and a symbol gives its
  name. Each picked member is converted once. The result must hold at most
  \code{2^31 - 1} strings.

  \code{as.list()} gets the value of \code{first} and \code{second} itself:
  a call or a symbol passed there is converted, never evaluated.
}
\value{
  A character vector without names or attributes, holding the picked
  members' own strings (with their encoding marks and \code{NA}s), member
  after member.
}
\seealso{\code{\link{cf_intersect6}}}
\examples{
members <- list(alpha = c("x", "y"), beta = "z", gamma = "w")
cf_special1(members, list(c("gamma", "alpha")), 1)
cf_special1(members, list("beta", c("alpha", "alpha")), 2)

# a data frame is a named list of its columns
cf_special1(head(iris, 3), list(c("Species", "Sepal.Length")), 1)

# a key that names no member
tryCatch(cf_special1(members, list("delta"), 1), error = conditionMessage)
}
