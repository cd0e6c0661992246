#!/usr/bin/env bash
# How long a 3-hour Opus file takes to open: `quavette info` (which measures
# its exact length), `quavette convert` of the whole file (refused as too
# long, after the same measuring) and of a 10-second span near its end. The
# file (48 kHz stereo, 32 kbit/s, made with ffmpeg once and kept: making it
# takes a few minutes) is timed with hyperfine; prints each median and the
# processor time, which on a busy machine is the steadier of the two. With
# BASELINE set to another build's quavette, that one runs side by side.
#
# Usage: bench/media/open-long.sh [RUNS]
# Environment: BUILD_DIR (default build/compare, a Release build),
# DATA_DIR (default BUILD_DIR/bench-data), BASELINE (a quavette to compare).
set -euo pipefail
cd "$(dirname "$0")/../.."

runs=${1:-10}
source bench/prepare.sh
bench_prepare quavette quavette-media
data=${DATA_DIR:-$build/bench-data}
baseline=${BASELINE:-}

mkdir -p "$data"
input=$data/long-3h.opus
if [ ! -s "$input" ]; then
  ffmpeg -nostdin -v error -y -f lavfi -i 'sine=f=440:r=48000:d=10800' -ac 2 \
    -c:a libopus -b:a 32k -f ogg "$input.part"
  mv "$input.part" "$input"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

programs=("$build/cli/quavette")
[ -z "$baseline" ] || programs+=("$baseline")
commands=()
for q in "${programs[@]}"; do
  commands+=("$q info $input"
             "$q convert $input -o $work/whole.prc --force"
             "$q convert $input -o $work/span.prc --force --start 02:59:40 --end 02:59:50")
done
# The whole file is refused (exit status 1), so failures are expected.
hyperfine -N -i --warmup 1 --runs "$runs" --export-json "$work/times.json" "${commands[@]}" >/dev/null 2>&1
perl -MJSON::PP -0777 -ne \
  'printf "%8.1f ms median  %8.1f ms cpu  %s\n", $_->{median} * 1000, ($_->{user} + $_->{system}) * 1000, $_->{command}
     for @{decode_json($_)->{results}}' "$work/times.json"
