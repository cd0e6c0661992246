#!/usr/bin/env bash
# Times whole processes: `quavette convert` of a 10-minute 44.1 kHz stereo
# sound (a tone with pink noise, as MP3, FLAC and AAC in M4A) against the
# ffmpeg command line making the same 16-bit mono 11025 Hz WAVE
# (`ffmpeg -i IN -ac 1 -ar 11025 OUT.wav`). Prints each median, the processor
# time, and our time over ffmpeg's. Our conversion also writes the database
# and flushes it to the disk, which ffmpeg does not.
#
# Usage: bench/media/compare-with-ffmpeg.sh [RUNS]
# Environment: BUILD_DIR (default build/compare, a Release build),
# WORK_DIR (where the sounds are made; default a new folder in /tmp).
set -euo pipefail
cd "$(dirname "$0")/../.."

runs=${1:-7}
source bench/prepare.sh
bench_prepare quavette quavette-media
quavette=$build/cli/quavette

work=${WORK_DIR:-$(mktemp -d /tmp/quavette-compare-XXXXXX)}
[ -n "${WORK_DIR:-}" ] || trap 'rm -rf "$work"' EXIT
mkdir -p "$work"
if [ ! -f "$work/ten.mp3" ]; then
  ffmpeg -nostdin -v error -y -f lavfi -i "sine=frequency=440:duration=600:sample_rate=44100" \
    -f lavfi -i "anoisesrc=color=pink:duration=600:sample_rate=44100:amplitude=0.3" \
    -filter_complex "[0][1]amix=inputs=2,aformat=channel_layouts=stereo" -ar 44100 "$work/source.wav"
  ffmpeg -nostdin -v error -y -i "$work/source.wav" -c:a libmp3lame -b:a 192k "$work/ten.mp3"
  ffmpeg -nostdin -v error -y -i "$work/source.wav" "$work/ten.flac"
  ffmpeg -nostdin -v error -y -i "$work/source.wav" -c:a aac -b:a 160k "$work/ten.m4a"
  rm "$work/source.wav"
fi

for kind in mp3 flac m4a; do
  hyperfine -N --warmup 1 --runs "$runs" --export-json "$work/$kind.json" \
    "$quavette convert $work/ten.$kind -o $work/out.prc --force" \
    "ffmpeg -nostdin -v error -y -i $work/ten.$kind -ac 1 -ar 11025 $work/out.wav" >"$work/$kind.log" 2>&1
  KIND=$kind perl -MJSON::PP -0777 -ne '
    my @r = @{decode_json($_)->{results}};
    printf "%-4s median (cpu) ms: quavette %6.1f (%6.1f)  ffmpeg %6.1f (%6.1f)  quavette / ffmpeg %.2f\n", $ENV{KIND},
      map({ ($_->{median} * 1000, ($_->{user} + $_->{system}) * 1000) } @r), $r[0]{median} / $r[1]{median}' \
    "$work/$kind.json"
done
