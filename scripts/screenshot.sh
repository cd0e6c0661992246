#!/usr/bin/env bash
# Draws docs/screenshot.png: the dialog with a sound made on the fly loaded
# and a span selected, rendered on Qt's offscreen platform (no X server
# needed). Builds the tool when needed (build folder: $BUILD_DIR, else build/).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

build=${BUILD_DIR:-build}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
fi
cmake --build "$build" --target quavette-screenshot
mkdir -p docs
QT_QPA_PLATFORM=offscreen "$build/app/quavette-screenshot" docs/screenshot.png
echo "docs/screenshot.png: $(wc -c <docs/screenshot.png) bytes"
