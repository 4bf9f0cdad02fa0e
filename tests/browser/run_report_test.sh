#!/bin/sh
# The report page in headless Chromium: runs spectcmp-batch --report on the
# bundled examples, then report_test.mjs against the page.
#   run_report_test.sh BATCH_BINARY SOURCE_DIR WORK_DIR [SCREENSHOT_PNG]
# Chromium is found on PATH (chromium, chromium-browser) or in $CHROMIUM;
# puppeteer-core must be installed in WORK_DIR/node_modules (make test does
# that with npm before ctest: the test itself never reaches a network).
# Without Chromium, node or puppeteer-core it is skipped (status 77), and
# says why.
set -eu
batch=$1
source=$(cd "$2" && pwd)
work=$3
screenshot=${4:-}
skip() { echo "skipped: $1"; exit 77; }
chromium=${CHROMIUM:-$(command -v chromium || command -v chromium-browser || true)}
[ -n "$chromium" ] || skip "no chromium on PATH (Debian: apt-get install chromium), nor in CHROMIUM"
command -v node > /dev/null || skip "no node on PATH (Debian: apt-get install nodejs npm)"
[ -d "$work/node_modules/puppeteer-core" ] ||
    skip "no puppeteer-core in $work/node_modules (make test installs it with npm)"

suite=$(mktemp -d)
trap 'rm -rf "$suite"' EXIT
examples=$source/examples
# max_diff: 0, 0, 18, none (-1 in the table) and 2, which sort as numbers,
# not as text.
printf '0\t%s\t%s\tsame\n1\t%s\t%s\tdelayed <b>&"x"</b>\n16\t%s\t%s\tlowpass\n0\t%s\t%s\tmissing\n0\t%s\t%s\treversed\n' \
    "$examples/speech.wav" "$examples/speech.wav" \
    "$examples/speech.wav" "$examples/speech-delayed.flac" \
    "$examples/speech.wav" "$examples/speech-lowpass.wav" \
    "$examples/speech.wav" "$suite/missing.wav" \
    "$examples/speech-delayed.flac" "$examples/speech.wav" > "$suite/suite.tsv"
status=0
"$batch" -j 2 --report "$suite/report" "$suite/suite.tsv" > "$suite/batch.out" || status=$?
[ "$status" = 1 ] || { echo "spectcmp-batch exited with $status, not 1"; cat "$suite/batch.out"; exit 1; }

cp "$(dirname "$0")/report_test.mjs" "$work/report_test.mjs"
node "$work/report_test.mjs" "$chromium" "$suite/report/index.html" "$screenshot"
