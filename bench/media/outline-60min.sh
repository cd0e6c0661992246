#!/usr/bin/env bash
# What the waveform band's zoom costs on a 60-minute MP3
# (44.1 kHz stereo, 192 kbit/s, as people have them), made here with ffmpeg
# and removed afterwards: its outline, a zoom step, the deepest view read.
# Usage: bench/media/outline-60min.sh [BUILD_DIR]   (default: build; a Release build)
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${1:-build}
program=$build/bench/media/media_outline
[ -x "$program" ] || { echo "no $program: configure with -DQUAVETTE_BENCH=ON and build media_outline" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A tone that rises and falls, so the envelope is not flat.
ffmpeg -v error -f lavfi -i "sine=frequency=440:duration=3600:sample_rate=44100" \
  -af "volume='0.2+0.8*abs(sin(t/60))':eval=frame" -ac 2 -c:a libmp3lame -b:a 192k "$work/hour.mp3"
"$program" "$work/hour.mp3" 400
