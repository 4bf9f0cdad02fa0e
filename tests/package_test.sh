#!/bin/sh
# Installs the Debian package into this machine, runs the installed program
# and removes the package again.
#   package_test.sh PACKAGE.deb BUILT_PROGRAM
set -eu
deb=$1
want=$("$2" --version | head -n 1)
if [ "$(id -u)" = 0 ]; then
    sudo=
elif command -v sudo > /dev/null 2>&1; then
    sudo=sudo
else
    echo "package test skipped: needs root or sudo"
    exit 0
fi
if dpkg-query -W -f='${Status}' spectcmp 2>/dev/null | grep -q 'ok installed'; then
    echo "package test skipped: a spectcmp package is installed already"
    exit 0
fi

$sudo dpkg -i "$deb" > /dev/null
trap '$sudo dpkg -r spectcmp > /dev/null' EXIT
first=$(/usr/bin/spectcmp --version | head -n 1)
[ "$first" = "$want" ] || { echo "--version says '$first', not '$want'"; exit 1; }
dpkg -L spectcmp | grep -q '^/usr/share/man/man1/spectcmp.1' || { echo "no manual page"; exit 1; }
echo "installed $deb, ran /usr/bin/spectcmp --version: $first"
