#!/bin/sh
# Runs spectcmp on the bundled examples and shows, for each comparison, the
# lines that are not scores, how many score lines there were, and the status;
# then draws one run with spectcmp-plot into examples/speech-delayed.svg.
#   demo.sh [BUILD_DIR]
set -u
build=${1:-build}
dir=$(dirname "$0")
out=$(mktemp)
trap 'rm -f "$out"' EXIT

compare() {
    echo "\$ spectcmp $1 $2 $3"
    "$build/spectcmp" "$1" "$dir/$2" "$dir/$3" > "$out"
    status=$?
    grep -v '^scoreA ' "$out" | sed 's/^/    /'
    echo "    ($(grep -c '^scoreA ' "$out") score lines, exit status $status)"
    echo
}

compare 0 speech.wav speech.wav            # identical: passes on drop 0
compare 0 speech.wav speech-delayed.flac   # three values late: passes on drop 3
compare 2 speech.wav speech-lowpass.wav    # filtered: fails at every drop

echo "\$ spectcmp 12 speech.wav speech-delayed.flac | spectcmp-plot --info speech.wav > speech-delayed.svg"
"$build/spectcmp" 12 "$dir/speech.wav" "$dir/speech-delayed.flac" \
    | "$build/spectcmp-plot" --info "$dir/speech.wav" > "$dir/speech-delayed.svg"
echo "    (exit status $?; the image is $dir/speech-delayed.svg)"
