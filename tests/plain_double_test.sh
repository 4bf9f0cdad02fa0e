#!/bin/sh
# A target whose floating point is not plain double is refused at build
# time, with the reason: x87 arithmetic (-mfpmath=387 on x86-64, -m32 on
# 32-bit x86) gives other scores.
#   plain_double_test.sh SOURCE_DIR CXX CC
# The header alone, compiled for each such target, stops with its message;
# the configure step stops with it too. Where the 32-bit C and C++ headers
# are installed (gcc-multilib, or lib32stdc++-dev with libc6-dev-i386,
# whose asm/ headers are then the machine's own), every source is also
# compiled for 32-bit x86: plainly, each file that computes stops at that
# message alone; with SSE2 arithmetic (-msse2 -mfpmath=sse), every file
# compiles.
set -u
src=$1
cxx=$2
cc=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAILED: $*"
    exit 1
}
message="needs plain double arithmetic (FLT_EVAL_METHOD 0)"
header="$src/numeric/plain_double.h"

"$cxx" -std=c++17 -fsyntax-only -x c++ "$header" || fail "the header alone does not compile for this machine"
for flags in -mfpmath=387 -m32; do
    if ! "$cxx" $flags -std=c++17 -fsyntax-only -x c++ /dev/null > /dev/null 2>&1; then
        echo "$cxx does not take $flags: not tried"
        continue
    fi
    "$cxx" $flags -std=c++17 -fsyntax-only -x c++ "$header" > "$work/out" 2>&1 && fail "$flags: the header compiles"
    grep -q "$message" "$work/out" || { cat "$work/out"; fail "$flags: not refused with the message"; }
done

# The configure step, with x87 arithmetic on this machine.
if "$cxx" -mfpmath=387 -std=c++17 -fsyntax-only -x c++ /dev/null > /dev/null 2>&1; then
    cmake -S "$src" -B "$work/build" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_COMPILER="$cc" \
        -DCMAKE_CXX_FLAGS=-mfpmath=387 -DBUILD_TESTING=OFF > "$work/out" 2>&1 && fail "configured with -mfpmath=387"
    tr -s ' \n' '  ' < "$work/out" | grep -q "$message" || { cat "$work/out"; fail "configure: not refused with the message"; }
fi

# Every source for 32-bit x86.
multiarch=$("$cxx" -print-multiarch 2> /dev/null)
printf '#include <cerrno>\n#include <cstdio>\n#include <sndfile.h>\n' > "$work/probe.cpp"
m32=""
for extra in "" "-idirafter /usr/include/$multiarch"; do
    if "$cxx" -m32 $extra -std=c++17 -fsyntax-only "$work/probe.cpp" > /dev/null 2>&1; then
        m32="-m32 $extra"
        break
    fi
done
if [ -z "$m32" ]; then
    echo "no 32-bit C and C++ headers (gcc-multilib): the sources were not compiled for 32-bit x86"
    echo "ok"
    exit 0
fi
compiled=0
for file in "$src"/numeric/*.cpp "$src"/tool/*.cpp "$src"/api/*.cpp "$src"/plot/*.cpp "$src"/batch/*.cpp; do
    name=${file#"$src"/}
    set -- $m32 -std=c++17 -fsyntax-only -Wall -Wextra -I"$src" -I"$src/include" -DSPECTCMP_VERSION='"0"' "$file"
    "$cxx" -msse2 -mfpmath=sse "$@" > "$work/out" 2>&1 || { cat "$work/out"; fail "$name does not compile for 32-bit x86 with SSE2"; }
    [ -s "$work/out" ] && { cat "$work/out"; fail "$name: warnings for 32-bit x86 with SSE2"; }
    if "$cxx" -E "$@" 2> /dev/null | grep -q 'numeric/plain_double.h'; then
        "$cxx" "$@" > "$work/out" 2>&1 && fail "$name compiles for 32-bit x87"
        if grep 'error' "$work/out" | grep -v -e "$message" -e 'compilation terminated' -e 'errors\? generated'; then
            fail "$name: errors other than the refusal for 32-bit x87 (above)"
        fi
    fi
    compiled=$((compiled + 1))
done
echo "$compiled sources compiled for 32-bit x86"
echo "ok"
