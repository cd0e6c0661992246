#!/usr/bin/env bash
# Takes docs/screenshot.png: the dialog with a generated sample sound loaded,
# shown on a virtual X server and cropped to the window. Installs the X
# server, xauth, ImageMagick and Qt's SVG plug-in when they are missing and
# builds the program when needed (build folder: $BUILD_DIR, else build/).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh screenshot

build=${BUILD_DIR:-build}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
fi
cmake --build "$build" --target quavette-converter
program=$(realpath "$build/app/quavette-converter")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A silent 16-bit mono WAVE file of 2:34.567 at 8000 frames a second.
le32() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8 & 255)))\\x$(printf %02x $(($1 >> 16 & 255)))\\x$(printf %02x $(($1 >> 24 & 255)))"; }
sample="$work/Morning Birdsong.wav"
data_bytes=$((154567 * 8 * 2))
{
  printf 'RIFF'; le32 $((36 + data_bytes)); printf 'WAVEfmt '
  le32 16; printf '\x01\x00\x01\x00'; le32 8000; le32 16000; printf '\x02\x00\x10\x00'
  printf 'data'; le32 "$data_bytes"
  head -c "$data_bytes" /dev/zero
} >"$sample"

# Runs on the virtual server: start the dialog, wait until something is
# drawn on the black root window, capture it, end the dialog.
cat >"$work/capture.sh" <<'INNER'
set -euo pipefail
program=$1 sample=$2 shot=$3
"$program" "$sample" &
pid=$!
for _ in $(seq 1 40); do
  sleep 0.25
  import -window root "$shot"
  [ "$(convert "$shot" -format '%[fx:maxima.r]' info:)" != 0 ] && break
done
sleep 1
import -window root "$shot"
kill "$pid"
wait "$pid" 2>/dev/null || true
INNER
xvfb-run -a -s "-screen 0 640x480x24 -br" bash "$work/capture.sh" "$program" "$sample" "$work/root.png"

mkdir -p docs
convert "$work/root.png" -trim +repage -strip docs/screenshot.png
echo "docs/screenshot.png: $(identify -format '%wx%h' docs/screenshot.png)"
