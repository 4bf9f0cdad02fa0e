#!/bin/sh
# Installs the build into a temporary prefix and builds and runs, against
# that prefix only, the three consumers in tests/consumer: a CMake project
# (find_package(spectcmp): the library in a GoogleTest test, the static
# library from C, spectcmp_add_test), a C program built with pkg-config,
# and a pytest file run by Debian's python3.
#   consumer_test.sh BUILD_DIR SOURCE_DIR VERSION PYTHON3 [SANITIZER_FLAGS]
# With SANITIZER_FLAGS (a sanitizer build) the consumers are built with
# them too, and the Python consumer is left out: an instrumented library
# cannot be loaded into an uninstrumented interpreter.
set -eu
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
version=$3
python=$4
flags=${5:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
consumer=$source/tests/consumer
examples=$source/examples
fail() { echo "$*"; exit 1; }

cmake --install "$build" --prefix "$prefix" > /dev/null
lib=$(find "$prefix" -name libspectcmp.so.1)
[ -n "$lib" ] || fail "no libspectcmp.so.1 installed"
libdir=$(dirname "$lib")
for f in "$libdir/libspectcmp.so" "$libdir/libspectcmp.a" "$prefix/include/spectcmp.h" \
         "$libdir/pkgconfig/spectcmp.pc" "$libdir/cmake/spectcmp/spectcmpConfig.cmake" \
         "$prefix/share/man/man3/spectcmp-api.3" "$prefix/lib/python3/dist-packages/spectcmp/__init__.py"; do
    [ -e "$f" ] || fail "not installed: $f"
done
if command -v man > /dev/null 2>&1; then
    warnings=$(man --warnings -l "$prefix/share/man/man3/spectcmp-api.3" 2>&1 > /dev/null)
    [ -z "$warnings" ] || fail "spectcmp-api.3 warnings: $warnings"
fi
soname=$(objdump -p "$lib" | awk '$1 == "SONAME" { print $2 }')
[ "$soname" = libspectcmp.so.1 ] || fail "soname '$soname'"
others=$(nm -D --defined-only "$lib" | awk '{ print $3 }' | grep -v -e '^spectcmp_' -e '^SPECTCMP_1$' || true)
[ -z "$others" ] || fail "exported besides the API: $others"
# The static library's strong global symbols: the API's alone.
others=$(nm -g --defined-only "$libdir/libspectcmp.a" | awk 'NF == 3 && $2 ~ /^[TDBRi]$/ { print $3 }' |
    grep -v '^spectcmp_' || true)
[ -z "$others" ] || fail "libspectcmp.a defines besides the API: $others"

# The CMake project.
set -- -DCMAKE_PREFIX_PATH="$prefix" -DEXAMPLES="$examples" -DCMAKE_BUILD_TYPE=Release
if [ -n "$flags" ]; then
    set -- "$@" -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags"
fi
cmake -S "$consumer/cmake" -B "$work/cmake" "$@" > "$work/configure.log" 2>&1 ||
    { cat "$work/configure.log"; fail "the CMake consumer does not configure"; }
cmake --build "$work/cmake" -j 2 > "$work/build.log" 2>&1 ||
    { cat "$work/build.log"; fail "the CMake consumer does not build"; }
(cd "$work/cmake" && ctest --output-on-failure > "$work/ctest.log" 2>&1) ||
    { cat "$work/ctest.log"; fail "the CMake consumer's tests fail"; }
grep -q "100% tests passed, 0 tests failed out of 13" "$work/ctest.log" ||
    { cat "$work/ctest.log"; fail "the CMake consumer did not run its 13 tests"; }

# The C program, with pkg-config, as the README says to build it: the
# prefix's library folder is no place the dynamic loader looks, so the
# program gets it as its rpath from pkg-config (without it, it does not
# start: status 127), or links the static library. Both run without
# LD_LIBRARY_PATH.
export PKG_CONFIG_PATH="$libdir/pkgconfig"
[ "$(pkg-config --modversion spectcmp)" = "$version" ] || fail "pkg-config says $(pkg-config --modversion spectcmp)"
[ "$(pkg-config --variable=libdir spectcmp)" = "$libdir" ] || fail "pkg-config's libdir is $(pkg-config --variable=libdir spectcmp)"
# The static library's needs, for pkg-config --static: libsndfile and FFTW.
[ "$(pkg-config --print-requires-private spectcmp | tr '\n' ' ')" = "sndfile fftw3f " ] ||
    fail "pkg-config's Requires.private are $(pkg-config --print-requires-private spectcmp | tr '\n' ' ')"
# shellcheck disable=SC2046,SC2086
${CC:-cc} -std=c99 -Wall -Wextra -Werror $flags -o "$work/no-rpath" "$consumer/c/consumer.c" \
    $(pkg-config --cflags --libs spectcmp)
status=0
env -u LD_LIBRARY_PATH "$work/no-rpath" "$examples/speech.wav" "$examples/speech.wav" > /dev/null 2>&1 || status=$?
[ "$status" = 127 ] || fail "the consumer built without an rpath ran with status $status, not 127"
# shellcheck disable=SC2046,SC2086
${CC:-cc} -std=c99 -Wall -Wextra -Werror $flags -o "$work/consumer" "$consumer/c/consumer.c" \
    $(pkg-config --cflags --libs spectcmp) -Wl,-rpath,"$(pkg-config --variable=libdir spectcmp)"
# shellcheck disable=SC2046,SC2086
${CC:-cc} -std=c99 -Wall -Wextra -Werror $flags -o "$work/consumer-static" "$consumer/c/consumer.c" \
    $(pkg-config --cflags spectcmp) "$(pkg-config --variable=libdir spectcmp)/libspectcmp.a" \
    $(pkg-config --libs sndfile fftw3f) -lstdc++ -lm
env -u LD_LIBRARY_PATH "$work/consumer" "$examples/speech.wav" "$examples/speech-delayed.flac" > "$work/consumer.out"
env -u LD_LIBRARY_PATH "$work/consumer-static" "$examples/speech.wav" "$examples/speech-delayed.flac" \
    > "$work/consumer-static.out"
ldd "$work/consumer-static" | grep -q libspectcmp && fail "the static consumer needs libspectcmp.so"
cmp -s "$work/consumer.out" "$work/consumer-static.out" ||
    { diff "$work/consumer.out" "$work/consumer-static.out"; fail "the static consumer's output differs"; }
"$build/spectcmp" -q 12 "$examples/speech.wav" "$examples/speech-delayed.flac" > "$work/expected.out" || true
max_diff=$(sed -n 's/^max_diff \([0-9a-f]*\) on drop 0 (count .*/\1/p' "$work/expected.out")
{ cat "$work/expected.out"
  echo "outcome: passed, status 0, drop 3, max_diff at drop 0: $(printf '%d' "0x$max_diff")"
  echo "buffers: passed on drop 0, library $version"; } > "$work/want.out"
cmp -s "$work/consumer.out" "$work/want.out" ||
    { diff "$work/want.out" "$work/consumer.out"; fail "the C consumer's output differs"; }

# The pytest file, with the installed module and nothing else.
if [ -z "$flags" ]; then
    env -u SPECTCMP_LIBRARY PYTHONPATH="$prefix/lib/python3/dist-packages" PYTHONDONTWRITEBYTECODE=1 \
        PREFIX="$prefix" VERSION="$version" EXAMPLES="$examples" \
        "$python" -m pytest -q -p no:cacheprovider "$consumer/python" > "$work/pytest.log" 2>&1 ||
        { cat "$work/pytest.log"; fail "the pytest consumer fails"; }
    grep -q "^4 passed" "$work/pytest.log" || { cat "$work/pytest.log"; fail "the pytest consumer ran no 4 tests"; }
fi
echo "CMake, pkg-config and pytest consumers built and ran against $prefix: ok"
