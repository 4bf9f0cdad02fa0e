#!/bin/sh
# Installs the Debian packages into this machine, runs what they install
# and removes them again: first the programs' package alone (the programs
# need no libspectcmp1), then the library's packages, whose pkg-config file,
# CMake package and Python module are used as a consumer would.
#   package_test.sh PROGRAMS.deb BUILT_PROGRAM [LIBRARY.deb DEV.deb [PYTHON.deb]]
set -eu
deb=$1
want=$("$2" --version | head -n 1)
shift 2
version=${want#spectcmp }
if [ "$(id -u)" = 0 ]; then
    sudo=
elif command -v sudo > /dev/null 2>&1; then
    sudo=sudo
else
    echo "package test skipped: needs root or sudo"
    exit 0
fi
# This machine's own packages (or architecture-independent ones): once
# another architecture is added, a bare name also matches its packages.
arch=$(dpkg --print-architecture)
for package in spectcmp libspectcmp1 libspectcmp-dev python3-spectcmp; do
    if dpkg-query -W -f='${Status}\n' "$package:$arch" "$package:all" 2>/dev/null | grep -q 'ok installed'; then
        echo "package test skipped: a $package package is installed already"
        exit 0
    fi
done

work=$(mktemp -d)
installed="spectcmp"
cleanup() {
    # shellcheck disable=SC2086
    $sudo dpkg --purge $installed > /dev/null
    rm -rf "$work"
}
$sudo dpkg -i "$deb" > /dev/null
trap cleanup EXIT
first=$(/usr/bin/spectcmp --version | head -n 1)
[ "$first" = "$want" ] || { echo "--version says '$first', not '$want'"; exit 1; }
dpkg -L "spectcmp:$arch" | grep -q '^/usr/share/man/man1/spectcmp.1' || { echo "no manual page"; exit 1; }
echo "installed $deb, ran /usr/bin/spectcmp --version: $first"
[ $# -ge 2 ] || exit 0

# The library's packages: the runtime library, the development files and,
# where Debian's python3 is installed, the Python module.
debs="$1 $2"
installed="libspectcmp-dev libspectcmp1 spectcmp"
if [ $# -ge 3 ] && [ -x /usr/bin/python3 ]; then
    debs="$debs $3"
    installed="python3-spectcmp $installed"
fi
# shellcheck disable=SC2086
$sudo dpkg -i $debs > /dev/null
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
[ -f "/usr/lib/$multiarch/libspectcmp.so.1" ] || { echo "no /usr/lib/$multiarch/libspectcmp.so.1"; exit 1; }

[ "$(pkg-config --modversion spectcmp)" = "$version" ] || { echo "pkg-config: $(pkg-config --modversion spectcmp)"; exit 1; }
cat > "$work/check.c" <<'CODE'
#include <spectcmp.h>
#include <stdio.h>
int main(void)
{
    static int16_t values[40 * 32];
    spectcmp_result result;
    int i;
    for (i = 0; i < 40; ++i) values[i * 32] = 6400;
    if (spectcmp_compare_buffers(0, values, 40 * 32, 1, values, 40 * 32, 1, &result) != SPECTCMP_OK) return 2;
    puts(result.verdict);
    return result.status;
}
CODE
# shellcheck disable=SC2046
cc -o "$work/check" "$work/check.c" $(pkg-config --cflags --libs spectcmp)
out=$("$work/check")
[ "$out" = "passed on drop 0" ] || { echo "a program built with pkg-config says '$out'"; exit 1; }

mkdir "$work/cmake"
cat > "$work/cmake/CMakeLists.txt" <<'CODE'
cmake_minimum_required(VERSION 3.16)
project(check LANGUAGES C)
find_package(spectcmp REQUIRED COMPONENTS cli)
get_target_property(cli spectcmp::cli IMPORTED_LOCATION)
get_target_property(library spectcmp::spectcmp LOCATION)
message(STATUS "spectcmp ${spectcmp_VERSION}: ${cli} ${library}")
CODE
cmake -S "$work/cmake" -B "$work/cmake/build" > "$work/cmake.log" 2>&1 || { cat "$work/cmake.log"; exit 1; }
grep -q "spectcmp $version: /usr/bin/spectcmp /usr/lib/$multiarch/libspectcmp.so.$version" "$work/cmake.log" ||
    { cat "$work/cmake.log"; echo "find_package(spectcmp) finds other files"; exit 1; }

if [ "${installed#python3-spectcmp}" != "$installed" ]; then
    out=$(cd / && /usr/bin/python3 -c 'import spectcmp; print(spectcmp.__file__, spectcmp.library_version())')
    [ "$out" = "/usr/lib/python3/dist-packages/spectcmp/__init__.py $version" ] ||
        { echo "python3 says '$out'"; exit 1; }
fi
echo "installed $debs: pkg-config, find_package(spectcmp) and the Python module work"
