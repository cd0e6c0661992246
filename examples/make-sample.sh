#!/usr/bin/env bash
# Makes the bundled sample sound examples/hello.ogg: a spoken greeting over a
# short chime, made with espeak-ng and sox. Run it again only to change the sample.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
espeak-ng -s 150 -w "$tmp/voice.wav" "Hello from Quavette. This sound is ready for your Palm handheld."
sox -n -r 22050 -c 1 "$tmp/chime.wav" synth 0.6 sine 880 fade 0 0.6 0.5 vol 0.3
sox "$tmp/chime.wav" "$tmp/voice.wav" -r 22050 -c 1 "$tmp/joined.wav"
sox "$tmp/joined.wav" -C 2 hello.ogg
echo "wrote $(pwd)/hello.ogg"
