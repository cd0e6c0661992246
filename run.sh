#!/usr/bin/env bash
# Installs what is missing, builds into build/ and runs the main job: the
# bundled sample sound becomes a Palm sound database in out/, then listed.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh run

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build

mkdir -p out
build/cli/quavette convert examples/hello.ogg -o out/hello.prc --force
build/cli/quavette dump --chunks --truncate out/hello.prc
