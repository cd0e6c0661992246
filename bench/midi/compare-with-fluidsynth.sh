#!/usr/bin/env bash
# Times whole processes: `quavette convert` of a MIDI piece against the
# fluidsynth command line rendering it alone with the same soundfont at the
# same rate (`fluidsynth -ni -F OUT.wav -r 22050 SOUNDFONT FILE`). Both render
# with FluidSynth; ours then resamples to 11025 Hz mono and writes the
# database. Prints each median, the processor time, and our time over
# fluidsynth's.
#
# Usage: bench/midi/compare-with-fluidsynth.sh [MIDI_FILE] [RUNS]
# (default: a piece of 2:37 from ../shared/samples/midi). Environment:
# BUILD_DIR (default build/compare, a Release build), QUAVETTE_SOUNDFONT as
# for quavette (default the soundfont it looks for first).
set -euo pipefail
cd "$(dirname "$0")/../.."

piece=${1:-../shared/samples/midi/freedoom_d_e4m4.mid}
runs=${2:-5}
soundfont=${QUAVETTE_SOUNDFONT:-/usr/share/sounds/sf2/TimGM6mb.sf2}
[ -f "$piece" ] || { echo "no MIDI file $piece: name one" >&2; exit 1; }

source bench/prepare.sh
bench_prepare quavette quavette-media
quavette=$build/cli/quavette

work=$(mktemp -d /tmp/quavette-compare-XXXXXX)
trap 'rm -rf "$work"' EXIT
QUAVETTE_SOUNDFONT=$soundfont hyperfine -N --warmup 1 --runs "$runs" --export-json "$work/midi.json" \
  "$quavette convert $piece -o $work/out.prc --force" \
  "fluidsynth -ni -q -F $work/out.wav -r 22050 $soundfont $piece" >"$work/midi.log" 2>&1 ||
  { cat "$work/midi.log" >&2; exit 1; }
perl -MJSON::PP -0777 -ne '
  my @r = @{decode_json($_)->{results}};
  printf "midi median (cpu) ms: quavette %6.1f (%6.1f)  fluidsynth %6.1f (%6.1f)  quavette / fluidsynth %.2f\n",
    map({ ($_->{median} * 1000, ($_->{user} + $_->{system}) * 1000) } @r), $r[0]{median} / $r[1]{median}' \
  "$work/midi.json"
