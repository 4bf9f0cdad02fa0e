#!/bin/sh
# The report page in headless Chromium: runs spectcmp-batch --report on the
# bundled examples (with their logs in the report's folder), and on a suite
# of 10,000 pairs of small files, then report_test.mjs against both pages.
#   run_report_test.sh BATCH_BINARY SOURCE_DIR WORK_DIR [SCREENSHOT_PNG [LARGE_SCREENSHOT_PNG]]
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
printf '0\t%s\t%s\tsame\n1\t%s\t%s\tdelayed <b>&"x"</b>\n16\t%s\t%s\tlowpass\n0\t%s\t%s\tmissing\n0\t%s\t%s\treversed\n' \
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

# 10,000 pairs of small files (40 blocks of tones at 8 kHz): most pass; one
# in 20 is a copy at half the amplitude, one in 40 is cut short, one in 33
# has no file B.
python3 - "$suite/large" <<'EOF'
import math, os, struct, sys, wave
folder = sys.argv[1]
os.makedirs(folder)
def write(name, values):
    with wave.open(os.path.join(folder, name), 'wb') as out:
        out.setnchannels(1); out.setsampwidth(2); out.setframerate(8000)
        out.writeframes(struct.pack('<%dh' % len(values), *values))
tone = [round(40 * sum(math.cos(2 * math.pi * j * n / 32) for j in (2, 3, 5))) for n in range(40 * 32)]
write('tone.wav', tone)
write('quiet.wav', [round(v / 8) for v in tone])
write('cut.wav', tone[:36 * 32])
with open(os.path.join(folder, 'suite.tsv'), 'w') as m:
    for i in range(10000):
        b = 'nowhere.wav' if i % 33 == 0 else 'quiet.wav' if i % 20 == 1 else 'cut.wav' if i % 40 == 2 else 'tone.wav'
        m.write('%d\ttone.wav\t%s\tp%05d\n' % (i % 3, b, i))
EOF
status=0
"$batch" --report "$suite/large/report" "$suite/large/suite.tsv" > "$suite/large.out" || status=$?
[ "$status" = 1 ] || { echo "spectcmp-batch exited with $status, not 1"; tail -n 3 "$suite/large.out"; exit 1; }

cp "$(dirname "$0")/report_test.mjs" "$work/report_test.mjs"
node "$work/report_test.mjs" "$chromium" "$suite/report/index.html" "$suite/downloaded/index.html" \
    "$suite/large/report/index.html" "$screenshot" "$large_screenshot"
