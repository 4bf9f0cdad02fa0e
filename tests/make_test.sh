#!/bin/sh
# The Makefile's named targets, with stand-ins for apt-get, dpkg and
# dpkg-query first on PATH (they record their arguments and change
# nothing):
#   make_test.sh SOURCE_DIR installs
#     every install any target makes passes --no-remove; an install apt
#     refuses because it would remove packages (the cross compiler against
#     gcc-multilib) ends make test-arm64 with status 2 and a message naming
#     them, and one refused for another reason names what it asked for;
#   make_test.sh SOURCE_DIR alone
#     each target's configure step works with only what the target itself
#     installs: one that does not install GoogleTest configures (for real,
#     into a temporary folder) with GoogleTest out of reach.
set -u
# Not the variables of a make that runs ctest.
unset MAKEFLAGS MFLAGS MAKELEVEL
src=$1
mode=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAILED: $*"
    exit 1
}

mkdir "$work/bin"
cat > "$work/bin/apt-get" <<'STUB'
#!/bin/sh
echo "$*" >> "$STUB_LOG"
case " $* " in
*" install "*)
    case " $* " in
    *" -s "*)
        [ -n "${STUB_REMOVES:-}" ] && for p in $STUB_REMOVES; do echo "Remv $p [12.2.0-14]"; done
        exit 0 ;;
    esac
    if [ -n "${STUB_REFUSE:-}" ]; then
        [ -n "${STUB_REMOVES:-}" ] && echo "E: Packages need to be removed but remove is disabled." >&2 \
            || echo "E: Unable to locate package $STUB_REFUSE" >&2
        exit 100
    fi ;;
esac
exit 0
STUB
cat > "$work/bin/dpkg" <<'STUB'
#!/bin/sh
echo "dpkg $*" >> "$STUB_LOG"
case $1 in
--print-architecture) echo amd64 ;;
esac
exit 0
STUB
# Nothing is installed.
printf '#!/bin/sh\nexit 1\n' > "$work/bin/dpkg-query"
chmod +x "$work/bin/apt-get" "$work/bin/dpkg" "$work/bin/dpkg-query"
PATH=$work/bin:$PATH
STUB_LOG=$work/apt.log
export PATH STUB_LOG
[ "$(command -v apt-get)" = "$work/bin/apt-get" ] || fail "the stand-in apt-get is not first on PATH"

# The targets the README and HACKING.md name.
targets="demo test test-debug test-arm64 screenshots bench package package-test fuzz"
# make -n prints each recipe (running only the recursive makes, also with
# -n); a line continued with a backslash is joined to the next.
dry_run() {
    make -n -C "$src" BUILD="$work/build" FUZZ_BUILD="$work/build-fuzz" ARM64_BUILD="$work/build-arm64" \
        SANITIZE_BUILD="$work/build-sanitize" DEBUG_BUILD="$work/build-debug" SUDO= "$1" 2> "$work/dry.err" \
        | awk '/\\$/ { sub(/\\$/, ""); printf "%s", $0; next } { print }'
}

case $mode in
installs)
    for target in $targets; do
        dry_run "$target" > "$work/$target.txt" || { cat "$work/dry.err"; fail "make -n $target"; }
        grep -q 'apt-get install' "$work/$target.txt" || fail "make -n $target shows no install"
        # Every apt-get install is one that may not remove, or a simulation.
        if grep -o 'apt-get install[^;|]*' "$work/$target.txt" | grep -v -e '--no-remove' -e ' -s '; then
            fail "make $target installs without --no-remove (above)"
        fi
    done

    # An install that goes through: every call of the stand-in that installs
    # says --no-remove.
    : > "$STUB_LOG"
    make -s -C "$src" deps SUDO= EXTRA_PACKAGES="libgtest-dev" > "$work/out" 2>&1 || { cat "$work/out"; fail "make deps"; }
    grep -q '^install .*--no-remove.* libgtest-dev' "$STUB_LOG" || { cat "$STUB_LOG"; fail "no install with --no-remove"; }
    if grep '^install' "$STUB_LOG" | grep -v -e '--no-remove'; then
        fail "an install without --no-remove"
    fi

    # apt refuses: installing the cross compiler would remove gcc-multilib.
    : > "$STUB_LOG"
    STUB_REFUSE=1 STUB_REMOVES="gcc-multilib g++-multilib" \
        make -s -C "$src" test-arm64 SUDO= ARM64_BUILD="$work/build-arm64" > "$work/out" 2>&1
    status=$?
    [ $status = 2 ] || { cat "$work/out"; fail "status $status when apt refuses, not 2"; }
    grep -q '^make deps: installing.* g++-aarch64-linux-gnu .*would remove gcc-multilib g++-multilib,' "$work/out" \
        || { cat "$work/out"; fail "the message does not name the packages"; }
    grep -q '^dpkg --add-architecture arm64' "$STUB_LOG" || fail "test-arm64 did not add the arm64 architecture"
    [ ! -e "$work/build-arm64" ] || fail "test-arm64 went on to configure after the refusal"

    # apt refuses for another reason: the message names what was asked for.
    STUB_REFUSE=no-such-package make -s -C "$src" deps SUDO= EXTRA_PACKAGES="no-such-package" > "$work/out" 2>&1
    status=$?
    [ $status = 2 ] || { cat "$work/out"; fail "status $status when apt fails, not 2"; }
    grep -q '^make deps: apt-get could not install .*no-such-package; nothing was removed' "$work/out" \
        || { cat "$work/out"; fail "the message does not name the packages asked for"; }
    ;;
alone)
    for target in $targets; do
        dry_run "$target" > "$work/$target.txt" || { cat "$work/dry.err"; fail "make -n $target"; }
        installs=$(sed -n 's/.*for p in \([^;]*\); do.*/\1/p' "$work/$target.txt" | tr '\n' ' ')
        [ -n "$installs" ] || fail "make -n $target installs nothing"
        case " $installs " in
        *" libgtest-dev "* | *" libgtest-dev:"*) continue ;;
        esac
        # No GoogleTest: each configure step it makes must not need it.
        grep 'cmake -S ' "$work/$target.txt" > "$work/configure.txt" || fail "make -n $target configures nothing"
        while IFS= read -r line; do
            echo "configure ($target): $line" | cut -c1-150
            rm -rf "$work/build" "$work/build-fuzz"
            line=$(printf '%s\n' "$line" | sed 's/cmake -S /cmake -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -S /')
            if ! (cd "$src" && sh -c "$line") > "$work/configure.out" 2>&1; then
                cat "$work/configure.out" "$work"/build*.configure.log > "$work/why" 2> /dev/null
                # What the target installs itself (clang, Google Benchmark)
                # may be missing here; GoogleTest may not be needed.
                if ! grep -q 'GTest' "$work/why"; then
                    echo "not tried: make $target needs what it installs itself:" \
                        "$(grep -m 1 -i -e 'error' -e 'not found' "$work/why")"
                    continue
                fi
                tail -n 20 "$work/why"
                fail "make $target does not install GoogleTest but configures what needs it: $line"
            fi
        done < "$work/configure.txt"
    done
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac
echo "ok"
