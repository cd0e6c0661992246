#!/usr/bin/env bash
# Runs one fuzz target for a while: configures a clang build with libFuzzer
# in build/fuzz, builds fuzz_TARGET and runs it for SECONDS on a copy of
# fuzz/corpus/TARGET. New inputs that the fuzzer finds stay in the work
# folder, never in the repository; a failing input is named at the end with
# where to keep it as a regression input once it is fixed.
#
# Usage: scripts/fuzz.sh TARGET SECONDS [LIBFUZZER OPTIONS...]
#   TARGET: palmdb, sounddb, timetext, macsound, midi, media or pack (fuzz/fuzz_TARGET.cpp)
#   e.g. scripts/fuzz.sh palmdb 600 -jobs=1
# Environment: FUZZ_BUILD_DIR (default build/fuzz), CXX (a clang++ of
# version 16 or later; found or installed when not given).
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 2 ]; then
  echo "usage: scripts/fuzz.sh TARGET SECONDS [LIBFUZZER OPTIONS...]" >&2
  exit 2
fi
target=$1
seconds=$2
shift 2
if [ ! -f "fuzz/fuzz_$target.cpp" ]; then
  echo "scripts/fuzz.sh: no fuzz target '$target' (see fuzz/fuzz_*.cpp)" >&2
  exit 2
fi
build=${FUZZ_BUILD_DIR:-build/fuzz}

# libFuzzer comes with Debian's clang; clang 16 is the first that builds the
# project's use of std::expected with libstdc++.
if [ -z "${CXX:-}" ]; then
  for version in 19 18 17 16; do
    if command -v "clang++-$version" >/dev/null &&
       [ -d "/usr/lib/llvm-$version/lib/clang" ] &&
       find "/usr/lib/llvm-$version/lib/clang" -name 'libclang_rt.fuzzer*.a' | grep -q .; then
      CXX=clang++-$version
      CC=clang-$version
      break
    fi
  done
fi
if [ -z "${CXX:-}" ]; then
  echo "Installing clang-16 and libclang-rt-16-dev" >&2
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends clang-16 libclang-rt-16-dev
  CXX=clang++-16
  CC=clang-16
fi
export CC=${CC:-clang} CXX

# With the count check on, the media layer stops the program where a fast
# length count differs from a full decode of the same bytes, so that the
# fuzzer hunts for miscounts as well as for crashes.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUAVETTE_FUZZ=ON -DQUAVETTE_SANITIZE=ON -DQUAVETTE_CHECK_COUNTS=ON -DBUILD_TESTING=OFF -DQUAVETTE_BUILD_APP=OFF >/dev/null
cmake --build "$build" --target "fuzz_$target"

work=$build/work/$target
mkdir -p "$work/corpus"
cp -n "fuzz/corpus/$target"/* "$work/corpus/" 2>/dev/null || true
fuzzer=$(realpath "$build/fuzz/fuzz_$target")

# libFuzzer writes job logs (with -jobs) into the folder it runs in.
status=0
(cd "$work" && "$fuzzer" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$PWD/" \
  "$@" corpus) || status=$?

found=$(find "$work" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
  -o -name 'oom-*' -o -name 'slow-unit-*' \) | sort)
echo
echo "Inputs in $work/corpus: $(find "$work/corpus" -type f | wc -l)"
if [ -n "$found" ]; then
  echo "Failing inputs (fix the fault, then keep each one as fuzz/corpus/$target/<what-it-shows>):"
  echo "$found" | sed 's/^/  /'
  exit 1
fi
exit "$status"
