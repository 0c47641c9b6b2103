#!/bin/sh
# Reads an R CMD check log (00check.log) and fails on any ERROR or WARNING,
# and on any NOTE but the one about routine registration: the library is
# found by its symbol names on purpose and registers no routine table.
log=${1:?usage: check-status.sh 00check.log}
awk '
    /^\* / {
        if (status != "") finish()
        head = $0; body = ""; status = ""
        if (head ~ /\.\.\. (NOTE|WARNING|ERROR)$/) { status = head; sub(/.* /, "", status) }
        next
    }
    { body = body "\n" $0 }
    function finish() {
        if (status == "NOTE" && body ~ /R_registerRoutines/ && body ~ /R_useDynamicSymbols/ &&
            head ~ /compiled code/) { allowed++; return }
        bad++
        print "check-status: " head body
    }
    END {
        if (status != "") finish()
        if (bad) { print "check-status: " bad " problem(s) in the check"; exit 1 }
        print "check-status: no ERROR or WARNING, and no NOTE but routine registration (" allowed + 0 ")"
    }
' "$log"
