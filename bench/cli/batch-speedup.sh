#!/usr/bin/env bash
# How much faster a batch converts with two jobs than with one: 8 one-minute
# MP3 files (44.1 kHz stereo, as people have them) made with ffmpeg, converted
# with `quavette convert -j 1` and `-j 2`. The two are run in turn, RUNS pairs
# after a warm-up pair, so that both meet the same machine: on a shared
# virtual machine one core can run a third slower than the other for
# minutes. Prints the median time of each, the median of the pairs' ratios
# (-j 2 / -j 1), and how long one file takes on each of the first two cores,
# which shows such a difference.
# Usage: bench/cli/batch-speedup.sh [BUILD_DIR] [RUNS]   (default: build, as run.sh makes it; 15)
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${1:-build}
runs=${2:-15}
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

# Milliseconds that one batch takes with $1 jobs.
batch_ms() {
  local start end
  start=$(date +%s%N)
  "$quavette" convert "${inputs[@]}" -d "$work/out" --force -j "$1" 2>/dev/null
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

batch_ms 1 >/dev/null
batch_ms 2 >/dev/null
: >"$work/pairs"
for ((k = 0; k < runs; k++)); do
  echo "$(batch_ms 1) $(batch_ms 2)" >>"$work/pairs"
done
one=$(awk '{ print $1 }' "$work/pairs" | median)
two=$(awk '{ print $2 }' "$work/pairs" | median)
ratio=$(awk '{ print $2 / $1 }' "$work/pairs" | median)
printf -- "-j 1: %s ms   -j 2: %s ms   -j 2 / -j 1: %.3f (median of %d pairs; ratio of the medians %.3f)\n" \
  "$one" "$two" "$ratio" "$runs" "$(awk -v a="$one" -v b="$two" 'BEGIN { print b / a }')"

if command -v taskset >/dev/null && [ "$(nproc)" -ge 2 ]; then
  for core in 0 1; do
    for _ in 1 2 3 4 5; do
      start=$(date +%s%N)
      taskset -c "$core" "$quavette" convert "${inputs[0]}" -o "$work/out/one.prc" --force 2>/dev/null
      echo $((($(date +%s%N) - start) / 1000000))
    done | median | xargs printf "one file on core %s: %s ms\n" "$core"
  done
fi
