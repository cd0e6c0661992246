#!/usr/bin/env bash
# Draws docs/screenshot.png and docs/screenshot@2x.png: the dialog with a
# sound made on the fly loaded and a span selected, rendered on Qt's offscreen
# platform (no X server needed) at a screen scale of 1 and of 2. Builds the
# tool when needed (build folder: $BUILD_DIR, else build/).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

build=${BUILD_DIR:-build}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
fi
cmake --build "$build" --target quavette-screenshot
mkdir -p docs
QT_QPA_PLATFORM=offscreen QT_SCALE_FACTOR=1 "$build/app/quavette-screenshot" docs/screenshot.png
QT_QPA_PLATFORM=offscreen QT_SCALE_FACTOR=2 "$build/app/quavette-screenshot" docs/screenshot@2x.png
for shot in docs/screenshot.png docs/screenshot@2x.png; do
  echo "$shot: $(wc -c <"$shot") bytes"
done
