#!/usr/bin/env bash
# Makes the small sound and picture files that the media tests open, into the
# folder given (the build tree), with the ffmpeg command line. Every file is
# made from FFmpeg's own generators, so nothing is copied from elsewhere.
# Usage: scripts/make-media-fixtures.sh OUTDIR
set -euo pipefail

out=${1:?usage: make-media-fixtures.sh OUTDIR}
if ! command -v ffmpeg >/dev/null; then
  echo "make-media-fixtures: ffmpeg is needed (scripts/install-deps.sh test installs it)" >&2
  exit 1
fi
mkdir -p "$out"
cd "$out"
rm -f stamp

ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }

# Six seconds of two gliding tones, a different one on each channel, so that
# a sample out of place shows.
ff -f lavfi -i "aevalsrc=exprs='0.4*sin(2*PI*(200+150*t)*t)|0.35*sin(2*PI*(300+60*t)*t+1)':s=44100:d=6" \
  -c:a pcm_s16le tone.wav
ff -i tone.wav -c:a pcm_s16be tone.aiff
# Written to a pipe, the header cannot state the length (it says 0xFFFFFFFF).
ff -i tone.wav -c:a pcm_s16le -f wav - > tone-pipe.wav
ff -i tone.wav -c:a flac tone.flac
ff -i tone.wav -c:a libmp3lame -b:a 128k tone.mp3
ff -i tone.wav -c:a libmp3lame -b:a 128k -write_xing 0 tone-noxing.mp3
ff -i tone.wav -c:a libmp3lame -q:a 4 -write_xing 0 tone-vbr-noxing.mp3
ff -i tone.wav -ac 1 -ar 8000 -c:a libmp3lame -b:a 24k -write_xing 0 tone-8k-mono.mp3
# FFmpeg's AAC encoder adds noise substitution by default, which decodes
# differently after a seek; without it the decoder is deterministic.
ff -i tone.wav -c:a aac -aac_pns 0 tone.m4a
ff -i tone.wav -c:a aac -aac_pns 0 -f adts tone.aac
ff -i tone.wav -c:a libvorbis tone.ogg
ff -i tone.wav -c:a libopus tone.opus
ff -i tone.wav -c:a libvorbis tone.webm
ff -f lavfi -i testsrc=size=32x32:rate=10:duration=6 -i tone.wav -c:v mpeg4 -c:a aac -aac_pns 0 -shortest video.mp4
ff -f lavfi -i testsrc=size=32x32:rate=10:duration=2 -c:v mpeg4 silent-video.mp4

for ext in png jpg gif bmp tiff; do
  ff -f lavfi -i testsrc=size=32x32 -frames:v 1 "picture.$ext"
done
ff -f lavfi -i testsrc=size=32x32 -frames:v 1 -c:v libwebp picture.webp

# Damaged and non-sound files.
printf 'Just a few words of text.\nNothing to hear here.\n' > notes.txt
: > empty.wav
head -c 40000 tone.mp3 > truncated.mp3
head -c 100000 tone.flac > truncated.flac
# Bytes that are no MP3 frame, written over the middle of the file.
cp tone-noxing.mp3 damaged.mp3
head -c 6000 /dev/zero | tr '\0' 'U' | dd of=damaged.mp3 bs=1 seek=40000 conv=notrunc status=none

touch stamp
