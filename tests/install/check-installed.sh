#!/usr/bin/env bash
# Installs the Palm database library (the install component palmdb) from a
# build into a folder of its own, then builds a program outside the tree
# against it twice, found by CMake (find_package(PalmDB)) and by pkg-config,
# and runs both.
# Usage: tests/install/check-installed.sh BUILD_DIR CXX [FLAGS]   (FLAGS: the
# build's sanitizer flags, which its static libraries need at link time)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$1
cxx=$2
flags=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" --component palmdb >/dev/null
expected="Outside 1 hello"

cmake -S "$here" -B "$work/by-cmake" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$work/by-cmake" >/dev/null
said=$("$work/by-cmake/outside" "$work/a.pdb")
[ "$said" = "$expected" ] || { echo "found by CMake, the program says '$said', not '$expected'" >&2; exit 1; }

pc=$(find "$work/prefix" -name palmdb.pc)
[ -n "$pc" ] || { echo "no palmdb.pc installed" >&2; exit 1; }
read -ra pkg < <(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --cflags --libs palmdb)
# shellcheck disable=SC2086
"$cxx" $flags "$here/main.cpp" "${pkg[@]}" -o "$work/by-pkg-config"
said=$("$work/by-pkg-config" "$work/b.pdb")
[ "$said" = "$expected" ] || { echo "found by pkg-config, the program says '$said', not '$expected'" >&2; exit 1; }
echo "the installed library builds a program outside the tree, found by CMake and by pkg-config"
