#!/bin/sh
# The report page in headless Chromium: runs spectcmp-batch --report on the
# bundled examples, then report_test.mjs against the page.
#   run_report_test.sh BATCH_BINARY SOURCE_DIR WORK_DIR [SCREENSHOT_PNG]
# Chromium is found on PATH (chromium, chromium-browser) or in $CHROMIUM;
# puppeteer-core is installed into WORK_DIR with npm when it is not there.
set -eu
batch=$1
source=$(cd "$2" && pwd)
work=$3
screenshot=${4:-}
chromium=${CHROMIUM:-$(command -v chromium || command -v chromium-browser || true)}
[ -n "$chromium" ] || { echo "no chromium on PATH (Debian: apt-get install chromium), nor in CHROMIUM"; exit 1; }
command -v node > /dev/null || { echo "no node on PATH (Debian: apt-get install nodejs npm)"; exit 1; }

mkdir -p "$work"
if [ ! -d "$work/node_modules/puppeteer-core" ]; then
    (cd "$work" && npm install --no-save --no-package-lock --no-audit --no-fund --loglevel=error \
        puppeteer-core@26.3.0 > npm.log 2>&1) || { cat "$work/npm.log"; exit 1; }
fi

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
