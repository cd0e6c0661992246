# Sourced by the benchmark scripts from the repository's root: installs what
# they use (scripts/install-deps.sh bench) and builds the Release tree they
# time, BUILD_DIR (default build/compare), with the targets given. Sets
# `build` to that tree.
bench_prepare() {
  build=${BUILD_DIR:-build/compare}
  scripts/install-deps.sh bench
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DQUAVETTE_BUILD_APP=OFF -DQUAVETTE_BENCH=ON >/dev/null
  cmake --build "$build" --target "$@" >/dev/null
}
