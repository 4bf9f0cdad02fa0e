#!/bin/sh
# Hostile pictures in a shard's results, merged, in headless Chromium: runs
# two shards of the bundled examples with --report (one of them a failing
# pair, with pictures), then hostile_pictures.py, which merges copies of
# the failing shard's results with each picture of its list as the pair's
# trace, then picture_test.mjs against every page.
#   run_picture_test.sh BATCH_BINARY SOURCE_DIR WORK_DIR
# Skipped (status 77), saying why, without Chromium, node, puppeteer-core in
# WORK_DIR/node_modules or python3, as run_report_test.sh is.
set -eu
batch=$1
source=$(cd "$2" && pwd)
work=$3
skip() { echo "skipped: $1"; exit 77; }
chromium=${CHROMIUM:-$(command -v chromium || command -v chromium-browser || true)}
[ -n "$chromium" ] || skip "no chromium on PATH (Debian: apt-get install chromium), nor in CHROMIUM"
command -v node > /dev/null || skip "no node on PATH (Debian: apt-get install nodejs npm)"
[ -d "$work/node_modules/puppeteer-core" ] ||
    skip "no puppeteer-core in $work/node_modules (make test installs it with npm)"
command -v python3 > /dev/null || skip "no python3 on PATH to write the shards' results"

suite=$(mktemp -d)
trap 'rm -rf "$suite"' EXIT
examples=$source/examples
printf '16\t%s\t%s\tlowpass\n0\t%s\t%s\tsame\n' "$examples/speech.wav" "$examples/speech-lowpass.wav" \
    "$examples/speech.wav" "$examples/speech.wav" > "$suite/suite.tsv"
status=0
"$batch" --shard 0/2 --report "$suite/shard-0" "$suite/suite.tsv" > /dev/null || status=$?
[ "$status" = 1 ] || { echo "shard 0/2 exited with $status, not 1"; exit 1; }
"$batch" --shard 1/2 --report "$suite/shard-1" "$suite/suite.tsv" > /dev/null
mkdir "$suite/work"
python3 "$(dirname "$0")/hostile_pictures.py" "$batch" "$suite/suite.tsv" "$suite/shard-0" "$suite/shard-1" \
    "$suite/work"
cp "$(dirname "$0")/picture_test.mjs" "$work/picture_test.mjs"
node "$work/picture_test.mjs" "$chromium" "$suite/work/cases.json"
