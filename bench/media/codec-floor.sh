#!/usr/bin/env bash
# Times, for each codec, `quavette convert` of a 10-minute 44.1 kHz stereo
# sound against two references, in one run, and prints them side by side:
#   ffmpeg   the ffmpeg command line making the same 16-bit mono 11025 Hz
#            WAVE (`ffmpeg -i IN -ac 1 -ar 11025 OUT.wav`);
#   floor    what no converter can beat: our start-up (quavette-media
#            --version: the libraries the media program loads) plus the
#            decode of the input spread evenly over two cores, that is half
#            of `ffmpeg -threads 1 -i IN -f null -`.
# and the two ratios, ours / ffmpeg and ours / floor. Medians of RUNS runs
# each (hyperfine). The material is a tone broken by silence with bursts of
# noise over a little steady noise, so that every lossy coder switches block
# sizes as it does on real sound.
#
# Usage: bench/media/codec-floor.sh [RUNS] [CODEC...]
#   CODEC: mp3 m4a aac flac ogg opus wav (all by default)
# Environment: BUILD_DIR (default build/compare, a Release build), WORK_DIR
# (where the sounds are made and kept for the next run; default a new folder
# in /tmp, removed at the end), BASELINE (another build's quavette, timed in
# the same run, with its ratio to the floor in the last column).
set -euo pipefail
cd "$(dirname "$0")/../.."

runs=${1:-5}
shift || true
codecs=("$@")
[ ${#codecs[@]} -gt 0 ] || codecs=(mp3 m4a aac flac ogg opus wav)
source bench/prepare.sh
bench_prepare quavette quavette-media
quavette=$build/cli/quavette
media=$build/cli/quavette-media

work=${WORK_DIR:-$(mktemp -d /tmp/quavette-floor-XXXXXX)}
[ -n "${WORK_DIR:-}" ] || trap 'rm -rf "$work"' EXIT
mkdir -p "$work"

source=$work/source.wav
if [ ! -f "$source" ]; then
  ffmpeg -nostdin -v error -y -f lavfi -i \
    "aevalsrc='0.4*sin(2*PI*330*t)*lt(mod(t,4),2.5)+0.6*(random(0)-0.5)*lt(mod(t,1.3),0.04)+0.05*(random(1)-0.5)|0.4*sin(2*PI*440*t)*lt(mod(t,3),2)+0.05*(random(2)-0.5)':s=44100:d=600" \
    -c:a pcm_s16le "$source"
fi
make_input() {
  local codec=$1 out=$work/ten.$1
  [ -f "$out" ] && return
  case $codec in
    mp3) ffmpeg -nostdin -v error -y -i "$source" -c:a libmp3lame -b:a 192k "$out" ;;
    m4a) ffmpeg -nostdin -v error -y -i "$source" -c:a aac -b:a 160k "$out" ;;
    aac) ffmpeg -nostdin -v error -y -i "$source" -c:a aac -b:a 160k -f adts "$out" ;;
    flac) ffmpeg -nostdin -v error -y -i "$source" -c:a flac "$out" ;;
    ogg) ffmpeg -nostdin -v error -y -i "$source" -c:a libvorbis -q:a 5 "$out" ;;
    opus) ffmpeg -nostdin -v error -y -i "$source" -c:a libopus -b:a 128k "$out" ;;
    wav) cp "$source" "$out" ;;
    *) echo "codec-floor: unknown codec $codec" >&2; exit 2 ;;
  esac
}

baseline=${BASELINE:-}
baseline_cmd=()
printf '%-5s %9s %9s %9s %9s %15s %13s' codec "ours ms" "ffmpeg" "decode1" "floor" "ours/ffmpeg" "ours/floor"
[ -z "$baseline" ] || printf ' %11s %13s' "baseline" "base/floor"
printf '\n'
for codec in "${codecs[@]}"; do
  make_input "$codec"
  in=$work/ten.$codec
  [ -z "$baseline" ] || baseline_cmd=("$baseline convert $in -o $work/base/out.prc --force")
  mkdir -p "$work/base"
  hyperfine -N --warmup 1 --runs "$runs" --export-json "$work/$codec.json" \
    "$quavette convert $in -o $work/out.prc --force" \
    "ffmpeg -nostdin -v error -y -i $in -ac 1 -ar 11025 $work/out.wav" \
    "ffmpeg -nostdin -v error -threads 1 -i $in -f null -" \
    "$media --version" "${baseline_cmd[@]}" >"$work/$codec.log" 2>&1 || { cat "$work/$codec.log" >&2; exit 1; }
  CODEC=$codec perl -MJSON::PP -0777 -ne '
    my @m = map { $_->{median} * 1000 } @{decode_json($_)->{results}};
    my ($ours, $ffmpeg, $decode, $start, $base) = @m;
    my $floor = $start + $decode / 2;
    printf "%-5s %9.1f %9.1f %9.1f %9.1f %15.2f %13.2f", $ENV{CODEC}, $ours, $ffmpeg, $decode, $floor,
      $ours / $ffmpeg, $ours / $floor;
    printf " %11.1f %13.2f", $base, $base / $floor if defined $base;
    print "\n"' "$work/$codec.json"
done
