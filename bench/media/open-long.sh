#!/usr/bin/env bash
# How long a 3-hour Opus file takes to open, beside a 10-second one: for each,
# `quavette info` (which measures its exact length), `quavette convert` of the
# whole file (the 3-hour one is refused as too long, after the same
# measuring) and of a 10-second span near its end. Opening grows with the
# length only by a read of the file's packets, each checked against the
# stream's clock (about 0.08 s an hour here): nothing is decoded but the first
# and last seconds. The files (48 kHz stereo, 32 kbit/s,
# made with ffmpeg once and kept: the long one takes a few minutes) are timed
# with hyperfine; prints each median, the processor time (on a busy machine
# the steadier of the two) and the long file's median over the short one's.
# With BASELINE set to another build's quavette, that one runs side by side.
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
make_opus() {  # OUTPUT SECONDS
  [ -s "$1" ] && return
  ffmpeg -nostdin -v error -y -f lavfi -i "sine=f=440:r=48000:d=$2" -ac 2 -c:a libopus -b:a 32k -f ogg "$1.part"
  mv "$1.part" "$1"
}
long=$data/long-3h.opus
short=$data/short-10s.opus
make_opus "$long" 10800
make_opus "$short" 10

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

programs=("$build/cli/quavette")
[ -z "$baseline" ] || programs+=("$baseline")
commands=()
for q in "${programs[@]}"; do
  for input in "$long" "$short"; do
    if [ "$input" = "$long" ]; then span=(--start 02:59:40 --end 02:59:50); else span=(--start 0 --end 10); fi
    commands+=("$q info $input"
               "$q convert $input -o $work/whole.prc --force"
               "$q convert $input -o $work/span.prc --force ${span[*]}")
  done
done
# The whole long file is refused (exit status 1), so failures are expected.
hyperfine -N -i --warmup 1 --runs "$runs" --export-json "$work/times.json" "${commands[@]}" >/dev/null 2>&1
# Results come in the order of the commands: per program, the long file's
# three, then the short file's three.
perl -MJSON::PP -0777 -ne '
  my @r = @{decode_json($_)->{results}};
  printf "%8.1f ms median  %8.1f ms cpu  %s\n", $_->{median} * 1000, ($_->{user} + $_->{system}) * 1000,
    $_->{command} for @r;
  for (my $i = 0; $i + 5 < @r; $i += 6) {
    printf "%5.2fx  long over short: %s\n", $r[$i + $_]->{median} / $r[$i + 3 + $_]->{median}, $r[$i + $_]->{command}
      for 0 .. 2;
  }' "$work/times.json"
