#!/usr/bin/env bash
# Installs what is missing, builds the test configuration (AddressSanitizer and
# UndefinedBehaviorSanitizer on, warnings as errors, every fast length count
# checked against a full decode) and runs every test.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh test

cmake -S . -B build/test -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug \
  -DQUAVETTE_SANITIZE=ON -DQUAVETTE_WERROR=ON -DBUILD_TESTING=ON \
  -DQUAVETTE_CHECK_COUNTS=ON -DQUAVETTE_BENCH=ON >/dev/null
cmake --build build/test
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir build/test --output-on-failure -j "$(nproc)"

# Once, the whole conversion under valgrind's memcheck, in a build without
# the sanitizers (they do not mix with valgrind): no error, no leak.
cmake -S . -B build/memcheck -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBUILD_TESTING=OFF -DQUAVETTE_BUILD_APP=OFF >/dev/null
cmake --build build/memcheck --target quavette-media
memcheck_out=$(mktemp -d)
trap 'rm -rf "$memcheck_out"' EXIT
# Valgrind cannot run every library on every processor: where it stops the
# program on an instruction it does not know (FFmpeg's image codecs load a
# library that uses such instructions before main), memcheck is skipped,
# saying so and why, rather than failed.
build/memcheck/cli/quavette-media --version >/dev/null  # runs without valgrind
probe=0
{ valgrind build/memcheck/cli/quavette-media --version \
  >"$memcheck_out/probe.out" 2>"$memcheck_out/probe.err"; } 2>/dev/null || probe=$?
if [ "$probe" -ne 0 ]; then
  said=$(grep -m1 -E 'Process terminating|unhandled instruction|unrecognised instruction' "$memcheck_out/probe.err" |
    sed -e 's/^==[0-9]*== *//' || true)
  [ -n "$said" ] || said=$(grep -v '^==[0-9]*== *$' "$memcheck_out/probe.err" | tail -n 1 | sed -e 's/^==[0-9]*== *//' || true)
  signal=""
  [ "$probe" -gt 128 ] && signal=", signal $(kill -l $((probe - 128)) 2>/dev/null || echo $((probe - 128)))"
  echo "memcheck: skipped: valgrind cannot run quavette-media --version on this machine (exit status $probe$signal${said:+; valgrind said: $said})"
else
  valgrind --quiet --error-exitcode=99 --leak-check=full \
    --errors-for-leak-kinds=definite,indirect --show-leak-kinds=definite,indirect \
    build/memcheck/cli/quavette-media convert examples/hello.ogg -o "$memcheck_out/hello.prc" \
    --start 00:00:00.500 --end 00:00:03.250
  echo "memcheck: the conversion ran clean under valgrind"
fi

# The Debian package, where dpkg-deb is there to look into it: built from the
# Release configuration in build/ that run.sh uses, then its files, Depends
# and metainfo checked.
if command -v dpkg-deb >/dev/null; then
  scripts/check-package.sh
fi
