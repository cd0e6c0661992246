#!/usr/bin/env bash
# Writes the seed inputs of the fuzz targets (fuzz/corpus/TARGET/seed-*) with
# the project's own programs: small databases from palmdb_make_database and a
# short sound database from `quavette convert`, a few time texts, Mac sound
# and MIDI files from the tests' writers (make_seeds), and tiny sound files
# from ffmpeg's generators with Mac sounds wrapped as AIFF-C. Inputs
# kept because they once failed are named otherwise and left alone.
# Usage: fuzz/make-corpus.sh [BUILD_DIR]   (a build with QUAVETTE_BENCH=ON and
# BUILD_TESTING=ON; ffmpeg on the PATH)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/test}
cmake --build "$build" --target quavette palmdb_make_database make_seeds >/dev/null
make_database=$build/bench/palmdb/palmdb_make_database
quavette=$build/cli/quavette
make_seeds=$build/fuzz/make_seeds

palmdb=fuzz/corpus/palmdb
mkdir -p "$palmdb"
rm -f "$palmdb"/seed-*
"$make_database" resource 3 16 "$palmdb/seed-resources.prc" 8 4
"$make_database" record 5 8 "$palmdb/seed-records.pdb" 6
"$make_database" record 0 0 "$palmdb/seed-empty.pdb"
"$quavette" convert examples/hello.ogg -o "$palmdb/seed-sound.prc" --start 1.000 --end 1.150 >/dev/null

# The sound database target starts from a short sound database.
sounddb=fuzz/corpus/sounddb
mkdir -p "$sounddb"
rm -f "$sounddb"/seed-*
cp "$palmdb/seed-sound.prc" "$sounddb/seed-sound.prc"

timetext=fuzz/corpus/timetext
mkdir -p "$timetext"
rm -f "$timetext"/seed-*
printf '01:02:03.456' >"$timetext/seed-hms"
printf '1:30' >"$timetext/seed-minutes"
printf '05.5' >"$timetext/seed-seconds"
printf '00:00:-1.-500' >"$timetext/seed-negative"
printf '596:31:23.647' >"$timetext/seed-largest"
printf ' +12 :\t7. 05' >"$timetext/seed-spaces"
printf '99999999999:99:99.999999' >"$timetext/seed-wraps"

for target in macsound midi media; do
  mkdir -p "fuzz/corpus/$target"
  rm -f "fuzz/corpus/$target"/seed-*
done
"$make_seeds" macsound fuzz/corpus/macsound
"$make_seeds" midi fuzz/corpus/midi
"$make_seeds" media fuzz/corpus/media

# A tenth of a second of a tone in each kind of file that FFmpeg reads, a
# few hundred bytes to under 3 KB each, with nothing in them that changes
# from one run to the next.
media=fuzz/corpus/media
ff() {
  local out=$1
  shift
  ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "sine=frequency=440:sample_rate=8000:duration=0.1" \
    -fflags +bitexact -flags:a +bitexact -map_metadata -1 "$@" "$out"
}
ff "$media/seed-s16.wav" -c:a pcm_s16le
ff "$media/seed-u8-stereo.wav" -c:a pcm_u8 -ac 2
ff "$media/seed-ima.wav" -c:a adpcm_ima_wav
ff "$media/seed-s16be.aiff" -c:a pcm_s16be
ff "$media/seed-ulaw.au" -c:a pcm_mulaw
ff "$media/seed-vorbis.ogg" -c:a libvorbis -q:a 0
ff "$media/seed-opus.opus" -c:a libopus -b:a 6k
ff "$media/seed-aac.m4a" -c:a aac -aac_pns 0 -b:a 16k
ff "$media/seed-xing.mp3" -c:a libmp3lame -b:a 8k
ff "$media/seed-no-xing.mp3" -c:a libmp3lame -b:a 8k -write_xing 0
# Vorbis whose encoder switches block sizes (a tone, a click, another tone)
# on short pages: the demuxer's packet durations slip at some page boundaries
# there, which a length count must not follow.
ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi \
  -i "aevalsrc='0.2*sin(2*PI*440*t)*lt(t,0.1)+if(between(t,0.15,0.152),0.9*sin(2*PI*2000*t),0)+0.3*sin(2*PI*700*t)*gt(t,0.2)':s=44100:d=0.3" \
  -fflags +bitexact -flags:a +bitexact -map_metadata -1 -c:a libvorbis -q:a 0 -page_duration 40000 \
  "$media/seed-vorbis-block-switch.ogg"
# FFmpeg's FLAC muxer reserves 8 KiB of padding: keep STREAMINFO (marked as
# the last metadata block) and the frames.
ff "$media/flac.tmp" -c:a flac -f flac
at=4
while :; do
  read -r type b1 b2 b3 < <(od -An -tu1 -j "$at" -N4 "$media/flac.tmp")
  at=$((at + 4 + ((b1 << 16) | (b2 << 8) | b3)))
  ((type & 128)) && break
done
{ printf 'fLaC\x80'; head -c 42 "$media/flac.tmp" | tail -c +6; tail -c +$((at + 1)) "$media/flac.tmp"; } \
  >"$media/seed-s16.flac"
rm -f "$media/flac.tmp"

# The pack target starts from the folders that unpack writes of the database
# seeds, laid out as its inputs are: header.json, then each file after a
# line "--" with its name.
pack=fuzz/corpus/pack
mkdir -p "$pack"
rm -f "$pack"/seed-*
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for database in "$palmdb/seed-resources.prc" "$palmdb/seed-records.pdb" "$palmdb/seed-empty.pdb"; do
  name=$(basename "$database")
  name=${name#seed-}
  "$quavette" unpack "$database" -d "$scratch/$name.d" >/dev/null
  {
    cat "$scratch/$name.d/header.json"
    for file in $(cd "$scratch/$name.d" && ls | grep -vx header.json | sort); do
      printf '\n--\n%s\n' "$file"
      cat "$scratch/$name.d/$file"
    done
  } >"$pack/seed-${name//./-}"
done
