#!/usr/bin/env bash
# How much faster a batch converts with two jobs than with one, for two
# batches made with ffmpeg from tones broken by silence with bursts of noise
# (44.1 kHz stereo): a dozen 30-second MP3 files, and three 10-minute FLAC
# files. Each is converted with `quavette convert -j 1` and `-j 2`, run in
# turn, RUNS pairs after a warm-up pair, so that both meet the same machine:
# on a shared virtual machine one core can run a third slower than the other
# for minutes. With -j 1 each job has every core, as a single convert does;
# with -j 2 the two jobs have one each. Prints, for each batch, the median
# time of each, the median of the pairs' ratios (-j 2 / -j 1), and a single
# convert of its first file beside a batch of that file and a copy at -j 1; then
# how long one file takes on each of the first two cores, which shows a
# difference between them.
# Usage: bench/cli/batch-speedup.sh [BUILD_DIR] [RUNS]   (default: build, as run.sh makes it; 15)
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${1:-build}
runs=${2:-15}
quavette=$build/cli/quavette
[ -x "$quavette" ] || { echo "no $quavette: build first (./run.sh)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
material="aevalsrc='0.4*sin(2*PI*330*t)*lt(mod(t,4),2.5)+0.6*(random(0)-0.5)*lt(mod(t,1.3),0.04)+0.05*(random(1)-0.5)|0.4*sin(2*PI*440*t)*lt(mod(t,3),2)+0.05*(random(2)-0.5)':s=44100"
mkdir "$work/mp3" "$work/flac" "$work/out"
for i in $(seq 1 12); do
  ffmpeg -nostdin -v error -f lavfi -i "$material:d=30" -af "volume=0.$((i % 9 + 1))" \
    -c:a libmp3lame -b:a 192k "$work/mp3/part$i.mp3"
done
for i in 1 2 3; do
  ffmpeg -nostdin -v error -f lavfi -i "$material:d=600" -af "volume=0.$((i + 4))" -c:a flac "$work/flac/long$i.flac"
done

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# Milliseconds that a command takes.
time_ms() {
  local start end
  start=$(date +%s%N)
  "$@" 2>/dev/null
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}

for set in mp3 flac; do
  inputs=("$work/$set"/*)
  batch() { time_ms "$quavette" convert "${inputs[@]}" -d "$work/out" --force -j "$1"; }
  batch 1 >/dev/null
  batch 2 >/dev/null
  : >"$work/pairs"
  for ((k = 0; k < runs; k++)); do
    echo "$(batch 1) $(batch 2)" >>"$work/pairs"
  done
  one=$(awk '{ print $1 }' "$work/pairs" | median)
  two=$(awk '{ print $2 }' "$work/pairs" | median)
  ratio=$(awk '{ print $2 / $1 }' "$work/pairs" | median)
  printf -- "%s x %d: -j 1: %s ms   -j 2: %s ms   -j 2 / -j 1: %.3f (median of %d pairs; ratio of the medians %.3f)\n" \
    "$set" "${#inputs[@]}" "$one" "$two" "$ratio" "$runs" "$(awk -v a="$one" -v b="$two" 'BEGIN { print b / a }')"
  # One file: a single convert against a batch of it and a copy at -j 1,
  # which should take twice as long when each job has every core.
  cp "${inputs[0]}" "$work/copy.${set}"
  : >"$work/single"
  for ((k = 0; k < runs; k++)); do
    echo "$(time_ms "$quavette" convert "${inputs[0]}" -o "$work/out/single.prc" --force) \
$(time_ms "$quavette" convert "${inputs[0]}" "$work/copy.${set}" -d "$work/out" --force -j 1)" >>"$work/single"
  done
  printf -- "%s: one file converted alone: %s ms   two at -j 1: %s ms\n" "$set" \
    "$(awk '{ print $1 }' "$work/single" | median)" "$(awk '{ print $2 }' "$work/single" | median)"
  rm "$work/copy.${set}"
done

if command -v taskset >/dev/null && [ "$(nproc)" -ge 2 ]; then
  for core in 0 1; do
    for _ in 1 2 3 4 5; do
      time_ms taskset -c "$core" "$quavette" convert "$work/mp3/part1.mp3" -o "$work/out/one.prc" --force
    done | median | xargs printf "one 30-second MP3 on core %s: %s ms\n" "$core"
  done
fi
