#!/usr/bin/env bash
# How much faster a batch converts with two jobs than with one: 8 one-minute
# MP3 files (44.1 kHz stereo, as people have them) made with ffmpeg, converted
# with `quavette convert -j 1` and `-j 2`. Uses hyperfine when it is there,
# else times three runs of each and keeps the fastest. Prints the ratio of
# the -j 2 time to the -j 1 time.
# Usage: bench/cli/batch-speedup.sh [BUILD_DIR]   (default: build, as run.sh makes it)
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${1:-build}
quavette=$build/cli/quavette
[ -x "$quavette" ] || { echo "no $quavette: build first (./run.sh)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for i in 1 2 3 4 5 6 7 8; do
  ffmpeg -v error -f lavfi -i "sine=frequency=$((200 + 50 * i)):duration=60:sample_rate=44100" \
    -ac 2 -c:a libmp3lame -b:a 128k "$work/tone$i.mp3"
done
mkdir "$work/out"
inputs=("$work"/tone*.mp3)
run() { "$quavette" convert "${inputs[@]}" -d "$work/out" --force -j "$1" 2>/dev/null; }

if command -v hyperfine >/dev/null; then
  hyperfine --warmup 1 --runs 5 --export-csv "$work/times.csv" \
    "$quavette convert ${inputs[*]} -d $work/out --force -j 1" \
    "$quavette convert ${inputs[*]} -d $work/out --force -j 2"
  # The columns: command, mean, stddev, median, ...; the medians compared.
  one=$(awk -F, 'NR == 2 { print $4 }' "$work/times.csv")
  two=$(awk -F, 'NR == 3 { print $4 }' "$work/times.csv")
else
  fastest() {
    local best=""
    for _ in 1 2 3; do
      local start took
      start=$(date +%s.%N)
      run "$1"
      took=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')
      best=$(awk -v a="$took" -v b="${best:-$took}" 'BEGIN { print (a < b ? a : b) }')
    done
    echo "$best"
  }
  run 1  # warm the file cache
  one=$(fastest 1)
  two=$(fastest 2)
fi
awk -v one="$one" -v two="$two" 'BEGIN { printf "-j 1: %.2f s   -j 2: %.2f s   -j 2 / -j 1: %.2f\n", one, two, two / one }'
