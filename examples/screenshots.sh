#!/bin/sh
# Draws the README's images anew (make screenshots):
#   examples/long-run.png: ten minutes of 44.1 kHz stereo against a copy
#   with a little noise and a 100 ms dropout at 7:30, drawn by spectcmp-plot
#   (the sound files and the SVG are written into a temporary folder);
#   examples/report.png: the report page of spectcmp-batch on a small suite
#   of the bundled examples, as headless Chromium shows it, its first screen
#   and the first failing pair's explanation (it needs chromium, node and
#   python3, and puppeteer-core, which npm installs into BUILD_DIR).
#   screenshots.sh [BUILD_DIR]
set -eu
build=${1:-build}
dir=$(dirname "$0")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

"$build/spectcmp_write_long_run" "$tmp" 600 450
echo "\$ spectcmp 6 long.wav long-dropout.wav | spectcmp-plot --info long.wav > long-run.svg"
"$build/spectcmp" 6 "$tmp/long.wav" "$tmp/long-dropout.wav" \
    | "$build/spectcmp-plot" --info "$tmp/long.wav" > "$tmp/long-run.svg"
rsvg-convert -o "$dir/long-run.png" "$tmp/long-run.svg"
echo "    $dir/long-run.png ($(wc -c < "$dir/long-run.png") bytes)"

echo "\$ spectcmp-batch --report report suite.tsv   (in headless Chromium)"
sh "$dir/../tests/browser/run_report_test.sh" "$build/spectcmp-batch" "$dir/.." "$build/tests/browser" \
    "$dir/report.png" > "$tmp/browser.log" || { cat "$tmp/browser.log"; exit 1; }
echo "    $dir/report.png ($(wc -c < "$dir/report.png") bytes)"
