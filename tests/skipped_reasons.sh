#!/bin/sh
# Prints why each test of the last ctest run in BUILD_DIR was skipped, one
# line a test: ctest itself only says that it was. A GoogleTest skip gives
# its message after its "Skipped" line; a script test gives a line
# "skipped: REASON" (and exits 77).
#   skipped_reasons.sh BUILD_DIR
log=$1/Testing/Temporary/LastTest.log
[ -f "$log" ] || exit 0
awk '
/^[0-9]+\/[0-9]+ Test: / { name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name); reason = ""; taking = 0; next }
taking && /^\[  SKIPPED \]/ { taking = 0; next }
taking { reason = reason (reason == "" ? "" : " ") $0; next }
/: Skipped$/ { taking = 1; next }
/^skipped: / { reason = substr($0, 10) }
/^"[^"]*" end time:/ { if (reason != "") print "skipped: " name ": " reason; reason = "" }
' "$log"
