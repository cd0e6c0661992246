#!/usr/bin/env bash
# Writes the seed inputs of the fuzz targets (fuzz/corpus/TARGET/seed-*) with
# the project's own programs: small databases from palmdb_make_database and a
# short sound database from `quavette convert`, and a few time texts. Inputs
# kept because they once failed are named otherwise and left alone.
# Usage: fuzz/make-corpus.sh [BUILD_DIR]   (a build with QUAVETTE_BENCH=ON)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/test}
cmake --build "$build" --target quavette palmdb_make_database >/dev/null
make_database=$build/bench/palmdb/palmdb_make_database
quavette=$build/cli/quavette

palmdb=fuzz/corpus/palmdb
mkdir -p "$palmdb"
rm -f "$palmdb"/seed-*
"$make_database" resource 3 16 "$palmdb/seed-resources.prc" 8 4
"$make_database" record 5 8 "$palmdb/seed-records.pdb" 6
"$make_database" record 0 0 "$palmdb/seed-empty.pdb"
"$quavette" convert examples/hello.ogg -o "$palmdb/seed-sound.prc" --start 1.000 --end 1.150 >/dev/null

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
