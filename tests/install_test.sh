#!/bin/sh
# Installs the build into a temporary prefix and runs the installed program.
#   install_test.sh BUILD_DIR SOURCE_DIR VERSION
set -eu
build=$1
source=$2
version=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" > /dev/null
test -x "$prefix/bin/spectcmp"
test -x "$prefix/bin/spectcmp-plot"
test -x "$prefix/bin/spectcmp-batch"
test -s "$prefix/share/man/man1/spectcmp.1"
test -s "$prefix/share/man/man1/spectcmp-plot.1"
test -s "$prefix/share/man/man1/spectcmp-batch.1"

first=$("$prefix/bin/spectcmp" --version | head -n 1)
[ "$first" = "spectcmp $version" ] || { echo "--version says '$first'"; exit 1; }

out=$("$prefix/bin/spectcmp" 0 "$source/examples/speech.wav" "$source/examples/speech.wav" | tail -n 1)
[ "$out" = "passed on drop 0" ] || { echo "installed binary says '$out'"; exit 1; }

printf '0\t%s\t%s\tspeech\n' "$source/examples/speech.wav" "$source/examples/speech.wav" > "$prefix/suite.tsv"
out=$("$prefix/bin/spectcmp-batch" -j 1 "$prefix/suite.tsv" | tail -n 1)
[ "$out" = "summary: 1 pairs, 1 passed, 0 failed, 0 erred, 0 mismatched, 0 unmatched" ] ||
    { echo "installed spectcmp-batch says '$out'"; exit 1; }

if command -v man > /dev/null 2>&1; then
    for page in spectcmp spectcmp-plot spectcmp-batch; do
        warnings=$(man --warnings -l "$prefix/share/man/man1/$page.1" 2>&1 > /dev/null)
        [ -z "$warnings" ] || { echo "$page.1 warnings: $warnings"; exit 1; }
    done
fi
echo "installed into a temporary prefix and ran: ok"
