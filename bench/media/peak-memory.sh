#!/usr/bin/env bash
# The peak resident memory of converting a long sound: a 48-minute MP3
# (44.1 kHz stereo, 128 kbit/s, made with ffmpeg once and kept) converted
# whole with `quavette convert`, as /usr/bin/time -v measures the largest
# process (quavette-media). Prints the median of the runs, in MB, and the
# size of the database written; with BASELINE set to another build's
# quavette, that one runs side by side, turn about.
#
# Usage: bench/media/peak-memory.sh [RUNS]
# Environment: BUILD_DIR (default build/compare, a Release build),
# DATA_DIR (default BUILD_DIR/bench-data), BASELINE (a quavette to compare).
set -euo pipefail
cd "$(dirname "$0")/../.."

runs=${1:-5}
source bench/prepare.sh
bench_prepare quavette quavette-media
data=${DATA_DIR:-$build/bench-data}
baseline=${BASELINE:-}

mkdir -p "$data"
input=$data/long-48min.mp3
if [ ! -s "$input" ]; then
  ffmpeg -nostdin -v error -y -f lavfi \
    -i 'aevalsrc=0.3*sin(2*PI*440*t)|0.3*sin(2*PI*660*t):s=44100:d=2880' \
    -c:a libmp3lame -b:a 128k -f mp3 "$input.part"
  mv "$input.part" "$input"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The peak resident set size of one conversion, in kilobytes.
peak() {  # QUAVETTE
  /usr/bin/time -f '%M' -o "$work/peak" "$1" convert "$input" -o "$work/long.prc" --force >/dev/null 2>&1
  cat "$work/peak"
}

median() { sort -n | awk '{ v[NR] = $1 } END { m = int((NR + 1) / 2); print (NR % 2) ? v[m] : (v[m] + v[m + 1]) / 2 }'; }

ours=() theirs=()
for _ in $(seq "$runs"); do
  ours+=("$(peak "$build/cli/quavette")")
  [ -z "$baseline" ] || theirs+=("$(peak "$baseline")")
done
printf 'peak resident memory, median of %d: quavette %.1f MB' "$runs" \
  "$(printf '%s\n' "${ours[@]}" | median | awk '{ print $1 / 1024 }')"
if [ -n "$baseline" ]; then
  printf ', baseline %.1f MB' "$(printf '%s\n' "${theirs[@]}" | median | awk '{ print $1 / 1024 }')"
fi
printf '; database %.1f MB\n' "$(stat -c %s "$work/long.prc" | awk '{ print $1 / 1048576 }')"
