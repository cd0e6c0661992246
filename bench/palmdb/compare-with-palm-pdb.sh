#!/usr/bin/env bash
# Times whole processes: `quavette copy` against Palm::PDB (Debian's
# libpalm-pdb-perl) loading and writing the same two databases, a 64 MB
# resource database (1000 resources of 63940 bytes) and one of 60000 records
# of 100 bytes, first on a tmpfs (so that flushing to a disk hides none of the
# programs' own cost), then on a disk. Prints each median, the processor
# time, Palm::PDB's time over ours, and what cp takes for the same file;
# then `quavette unpack` and `pack` of the 60000-record database on the
# tmpfs, beside Palm::PDB reading and writing it.
#
# Usage: bench/palmdb/compare-with-palm-pdb.sh [RUNS]
# Environment: BUILD_DIR (default build/compare, a Release build),
# TMPFS_DIR (default /dev/shm), DISK_DIR (default BUILD_DIR/compare-data).
set -euo pipefail
cd "$(dirname "$0")/../.."

runs=${1:-20}
source bench/prepare.sh
bench_prepare quavette palmdb_make_database
tmpfs=${TMPFS_DIR:-/dev/shm}
disk=${DISK_DIR:-$build/compare-data}

quavette=$build/cli/quavette
make_database=$build/bench/palmdb/palmdb_make_database
peer=bench/palmdb/palm-pdb-copy.pl
work=()
cleanup() { [ ${#work[@]} -eq 0 ] || rm -rf "${work[@]}"; }
trap cleanup EXIT

# For each command of a hyperfine JSON export, one line: the median wall time
# and the mean processor time (user and system), in milliseconds. On a busy
# machine the processor time is the steadier of the two.
timings() {
  perl -MJSON::PP -0777 -ne \
    'printf "%.1f %.1f\n", $_->{median} * 1000, ($_->{user} + $_->{system}) * 1000
       for @{decode_json($_)->{results}}' "$1"
}

compare() {  # PLACE LABEL
  local place=$1 label=$2
  local dir
  dir=$(mktemp -d "$place/quavette-compare-XXXXXX")
  work+=("$dir")
  "$make_database" resource 1000 63940 "$dir/large.prc"
  "$make_database" record 60000 100 "$dir/many.pdb"
  for name in large.prc many.pdb; do
    # cp shows what copying the bytes alone costs there, a floor for both.
    hyperfine -N --warmup 3 --runs "$runs" --export-json "$dir/$name.json" \
      "$quavette copy $dir/$name $dir/quavette-$name" \
      "perl $peer $dir/$name $dir/palm-pdb-$name" \
      "cp $dir/$name $dir/cp-$name" >"$dir/$name.log" 2>&1
    local ours theirs floor
    { read -r -a ours; read -r -a theirs; read -r -a floor; } < <(timings "$dir/$name.json")
    printf '%-5s %-9s median (cpu) ms: quavette copy %6.1f (%6.1f)  Palm::PDB %6.1f (%6.1f)  ratio %5.1f (%5.1f)  cp %6.1f\n' \
      "$label" "$name" "${ours[0]}" "${ours[1]}" "${theirs[0]}" "${theirs[1]}" \
      "$(perl -e "printf '%.1f', ${theirs[0]} / ${ours[0]}")" "$(perl -e "printf '%.1f', ${theirs[1]} / ${ours[1]}")" \
      "${floor[0]}"
  done
}

# unpack and pack of the 60000-record database (60000 files in a folder and
# back), beside Palm::PDB reading and writing the same file.
pack_unpack() {  # PLACE
  local dir
  dir=$(mktemp -d "$1/quavette-pack-XXXXXX")
  work+=("$dir")
  "$make_database" record 60000 100 "$dir/many.pdb"
  "$quavette" unpack "$dir/many.pdb" -d "$dir/kept"
  hyperfine -N --warmup 1 --runs "$runs" --export-json "$dir/pack.json" \
    --prepare "rm -rf $dir/unpacked" "$quavette unpack $dir/many.pdb -d $dir/unpacked" \
    "$quavette pack $dir/kept -o $dir/packed.pdb --force" \
    "perl $peer $dir/many.pdb $dir/palm-pdb.pdb" >"$dir/pack.log" 2>&1
  local unpack pack theirs
  { read -r -a unpack; read -r -a pack; read -r -a theirs; } < <(timings "$dir/pack.json")
  printf 'many.pdb  median (cpu) ms: quavette unpack %6.1f (%6.1f)  pack %6.1f (%6.1f)  Palm::PDB read and write %6.1f (%6.1f)\n' \
    "${unpack[0]}" "${unpack[1]}" "${pack[0]}" "${pack[1]}" "${theirs[0]}" "${theirs[1]}"
}

mkdir -p "$disk"
compare "$tmpfs" tmpfs
compare "$disk" disk
pack_unpack "$tmpfs"
