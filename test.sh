#!/usr/bin/env bash
# Installs what is missing, builds the test configuration (AddressSanitizer and
# UndefinedBehaviorSanitizer on, warnings as errors) and runs every test.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh test

cmake -S . -B build/test -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug \
  -DQUAVETTE_SANITIZE=ON -DQUAVETTE_WERROR=ON -DBUILD_TESTING=ON \
  -DQUAVETTE_BENCH=ON >/dev/null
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
valgrind --quiet --error-exitcode=99 --leak-check=full \
  --errors-for-leak-kinds=definite,indirect --show-leak-kinds=definite,indirect \
  build/memcheck/cli/quavette-media convert examples/hello.ogg -o "$memcheck_out/hello.prc" \
  --start 00:00:00.500 --end 00:00:03.250
echo "memcheck: the conversion ran clean under valgrind"

# The Debian package, where dpkg-deb is there to look into it: built from the
# Release configuration in build/ that run.sh uses, then its files, Depends
# and metainfo checked.
if command -v dpkg-deb >/dev/null; then
  scripts/check-package.sh
fi
