#!/bin/sh
# The report page in headless Chromium: runs spectcmp-batch --report on the
# bundled examples (with their logs in the report's folder), and on a suite
# of 10,000 pairs of small files, on a suite of long names and deep
# folders, and on one with the level comparison, then report_test.mjs
# against the pages.
#   run_report_test.sh BATCH_BINARY SOURCE_DIR WORK_DIR [SCREENSHOT_PNG [LARGE_SCREENSHOT_PNG [LAPTOP_PNG]]]
# Chromium is found on PATH (chromium, chromium-browser) or in $CHROMIUM;
# puppeteer-core must be installed in WORK_DIR/node_modules (make test does
# that with npm before ctest: the test itself never reaches a network).
# python3 writes the small files. Without Chromium, node, puppeteer-core or
# python3 it is skipped (status 77), and says why.
set -eu
batch=$1
source=$(cd "$2" && pwd)
work=$3
screenshot=${4:-}
large_screenshot=${5:-}
laptop_screenshot=${6:-}
skip() { echo "skipped: $1"; exit 77; }
chromium=${CHROMIUM:-$(command -v chromium || command -v chromium-browser || true)}
[ -n "$chromium" ] || skip "no chromium on PATH (Debian: apt-get install chromium), nor in CHROMIUM"
command -v node > /dev/null || skip "no node on PATH (Debian: apt-get install nodejs npm)"
[ -d "$work/node_modules/puppeteer-core" ] ||
    skip "no puppeteer-core in $work/node_modules (make test installs it with npm)"
command -v python3 > /dev/null || skip "no python3 on PATH to write the large suite's files"

suite=$(mktemp -d)
trap 'rm -rf "$suite"' EXIT
examples=$source/examples
# max_diff: 0, 0, 18, none (-1 in the table) and 2, which sort as numbers,
# not as text.
printf '0\t%s\t%s\tsame\n1\t%s\t%s\tdelayed <b>&"x"</b></script ><i>\n16\t%s\t%s\tlowpass\n0\t%s\t%s\tmissing\n0\t%s\t%s\treversed\n' \
    "$examples/speech.wav" "$examples/speech.wav" \
    "$examples/speech.wav" "$examples/speech-delayed.flac" \
    "$examples/speech.wav" "$examples/speech-lowpass.wav" \
    "$examples/speech.wav" "$suite/missing.wav" \
    "$examples/speech-delayed.flac" "$examples/speech.wav" > "$suite/suite.tsv"
status=0
"$batch" -j 2 --report "$suite/report" --logs "$suite/report/logs" "$suite/suite.tsv" > "$suite/batch.out" || status=$?
[ "$status" = 1 ] || { echo "spectcmp-batch exited with $status, not 1"; cat "$suite/batch.out"; exit 1; }
# The folder as a CI artefact, downloaded and opened somewhere else.
cp -R "$suite/report" "$suite/downloaded"

# 10,000 pairs of small files: most pass, some fail, some err.
python3 "$(dirname "$0")/large_suite.py" "$suite/large"
status=0
"$batch" --report "$suite/large/report" "$suite/large/suite.tsv" > "$suite/large.out" || status=$?
[ "$status" = 1 ] || { echo "spectcmp-batch exited with $status, not 1"; tail -n 3 "$suite/large.out"; exit 1; }

# A codec team's suite: long names, deep folders, long summaries.
deep=$suite/wide/encoder-round-trips/opus-libopus-1.4-96kbps-vbr-complexity10/speech-female-clean-studio-take03
mkdir -p "$deep"
cp "$examples/speech.wav" "$deep/reference-speech-female-clean-studio-take03.wav"
cp "$examples/speech-lowpass.wav" "$deep/decoded-opus-libopus-1.4-96kbps-vbr-complexity10-lowpassed.wav"
cp "$examples/speech-delayed.flac" "$deep/decoded-opus-libopus-1.4-96kbps-vbr-complexity10-delayed.flac"
for n in 1 2 3 4; do
    printf '16\t%s\t%s\tencoder_round_trips/opus_libopus_1.4_96kbps_vbr_complexity10/speech_female_clean_studio_take03/lowpassed_%s\n' \
        "$deep/reference-speech-female-clean-studio-take03.wav" "$deep/decoded-opus-libopus-1.4-96kbps-vbr-complexity10-lowpassed.wav" $n
    printf '0\t%s\t%s\tencoder_round_trips/opus_libopus_1.4_96kbps_vbr_complexity10/speech_female_clean_studio_take03/reversed_stereo_image_delayed_by_three_values_%s\n' \
        "$deep/decoded-opus-libopus-1.4-96kbps-vbr-complexity10-delayed.flac" "$deep/reference-speech-female-clean-studio-take03.wav" $n
done > "$suite/wide/suite.tsv"
status=0
"$batch" --report "$suite/wide/report" --logs "$suite/wide/report/logs" "$suite/wide/suite.tsv" > "$suite/wide.out" || status=$?
[ "$status" = 1 ] || { echo "spectcmp-batch exited with $status, not 1"; cat "$suite/wide.out"; exit 1; }

# The level comparison beside the score and alone, on a low-passed copy:
# both pairs fail it, and have its map.
printf '16\t%s\t%s\tlowpass\tpass\tlevels=3\n-\t%s\t%s\tlevels-alone\tpass\tlevels=3\n0\t%s\t%s\tsame\tpass\tlevels=3\n' \
    "$examples/speech.wav" "$examples/speech-lowpass.wav" "$examples/speech.wav" "$examples/speech-lowpass.wav" \
    "$examples/speech.wav" "$examples/speech.wav" > "$suite/levels.tsv"
status=0
"$batch" --report "$suite/levels" "$suite/levels.tsv" > "$suite/levels.out" || status=$?
[ "$status" = 1 ] || { echo "spectcmp-batch exited with $status, not 1"; cat "$suite/levels.out"; exit 1; }

cp "$(dirname "$0")/report_test.mjs" "$work/report_test.mjs"
node "$work/report_test.mjs" "$chromium" "$suite/report/index.html" "$suite/downloaded/index.html" \
    "$suite/large/report/index.html" "$suite/wide/report/index.html" "$suite/levels/index.html" "$screenshot" \
    "$large_screenshot" "$laptop_screenshot"
