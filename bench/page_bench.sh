#!/bin/sh
# The report page of 10,000 pairs in headless Chromium: spectcmp-batch
# --report on the suite of tests/browser/large_suite.py, then the time from
# the start of the navigation to a ready page (the page's script says so),
# and the time of a sort and of a filter, medians of RUNS loads.
#   page_bench.sh BATCH_BINARY BROWSER_WORK_DIR [RUNS]
# BROWSER_WORK_DIR holds puppeteer-core in node_modules (make bench installs
# it there, as make test does).
set -eu
batch=$1
work=$2
runs=${3:-5}
here=$(cd "$(dirname "$0")" && pwd)
chromium=${CHROMIUM:-$(command -v chromium || command -v chromium-browser || true)}
[ -n "$chromium" ] || { echo "page bench: no chromium on PATH"; exit 1; }
[ -d "$work/node_modules/puppeteer-core" ] || { echo "page bench: no puppeteer-core in $work/node_modules"; exit 1; }
suite=$(mktemp -d)
trap 'rm -rf "$suite"' EXIT
python3 "$here/../tests/browser/large_suite.py" "$suite/large"
start=$(date +%s.%N)
"$batch" --report "$suite/large/report" "$suite/large/suite.tsv" > "$suite/large.out" || true
end=$(date +%s.%N)
tail -n 1 "$suite/large.out"
echo "spectcmp-batch --report on 10,000 pairs: $(awk "BEGIN { printf \"%.2f\", $end - $start }") s;" \
    "the page $(wc -c < "$suite/large/report/index.html") bytes, $(ls "$suite/large/report/plots" | wc -l) files in plots/"
cp "$here/page_bench.mjs" "$work/page_bench.mjs"
node "$work/page_bench.mjs" "$chromium" "$suite/large/report/index.html" "$runs"
