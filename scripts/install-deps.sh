#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, and
# only those that are missing, so a second run has nothing to do.
# Usage: scripts/install-deps.sh [run|test|bench]
set -euo pipefail

mode=${1:-run}

packages=(
  g++ cmake ninja-build pkg-config
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev
  libsdl2-dev libfluidsynth-dev timgm6mb-soundfont libebur128-dev nlohmann-json3-dev
  qt6-base-dev libqt6svg6
)
case "$mode" in
  test) packages+=(googletest libgtest-dev libbenchmark-dev ffmpeg sox espeak-ng valgrind dpkg-dev appstream bash-completion lintian) ;;
  bench) packages+=(ffmpeg hyperfine time libpalm-pdb-perl fluidsynth) ;;
esac

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = installed ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}" >&2
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
