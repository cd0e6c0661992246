#!/usr/bin/env bash
# Builds the Debian packages from a Release build, quavette and the library's
# libpalmdb-dev, and checks them: the files they install, quavette's Depends
# (each a package that Debian has, installed here), its AppStream metainfo
# and bash completion, what lintian says of both (where lintian is
# installed: no error, no warning), and that the programs run from the
# package.
# It shares build/ with run.sh (the same configuration), so after run.sh only
# the packaging itself is left to do.
# Usage: scripts/check-package.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build"
rm -rf "$build/package"
(cd "$build" && cpack -G DEB -B package >/dev/null)
deb=$(ls "$build"/package/quavette_*.deb)

failures=0
fail() {
  echo "check-package: $deb: $*" >&2
  failures=$((failures + 1))
}

files=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./|/|')
for path in \
  /usr/bin/quavette \
  /usr/libexec/quavette/quavette-media \
  /usr/bin/quavette-converter \
  /usr/share/applications/quavette-converter.desktop \
  /usr/share/icons/hicolor/scalable/apps/quavette-converter.svg \
  /usr/share/man/man1/quavette.1.gz \
  /usr/share/man/man1/quavette-converter.1.gz \
  /usr/share/doc/quavette/copyright \
  /usr/share/doc/quavette/changelog.gz \
  /usr/share/bash-completion/completions/quavette \
  /usr/share/metainfo/example.brindlewick.QuavetteConverter.metainfo.xml; do
  grep -qxF "$path" <<<"$files" || fail "does not install $path"
done
# Nothing of the build's own: no headers, static libraries or test programs.
if grep -E '\.(h|a)$|/include/|_test$' <<<"$files"; then fail "installs files that only the build needs"; fi

depends=$(dpkg-deb -f "$deb" Depends)
for need in libavformat libavcodec libswresample libavutil libsdl2 libfluidsynth libebur128 timgm6mb-soundfont \
  libqt6widgets6 libqt6svg6; do
  grep -qE "(^|, )$need[^,]*" <<<"$depends" || fail "Depends lacks $need: $depends"
done
for name in $(tr ',|' '\n\n' <<<"$depends" | sed -E 's/^ *([^ (]+).*/\1/'); do
  dpkg-query -W "$name" >/dev/null 2>&1 || fail "depends on $name, which is not installed here"
done

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$root"/usr/share/metainfo/*.metainfo.xml >/dev/null ||
    fail "appstreamcli does not accept the metainfo"
fi
completion=$root/usr/share/bash-completion/completions/quavette
bash -n "$completion" || fail "the bash completion does not parse"
if [ -f /usr/share/bash-completion/bash_completion ]; then
  complete_line() {
    bash -c 'source /usr/share/bash-completion/bash_completion; source "$1"
      read -ra COMP_WORDS <<<"$2"; COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
      COMP_LINE=$2; COMP_POINT=${#COMP_LINE}; _quavette; echo "${COMPREPLY[*]}"' _ "$completion" "$1"
  }
  [ "$(complete_line "quavette c")" = "convert copy" ] || fail "bash completion does not offer the commands"
  [ "$(complete_line "quavette convert --f")" = "--folder --force --fade-in --fade-out" ] ||
    fail "bash completion does not offer convert's options"
fi
# The library's package: headers, static libraries, CMake and pkg-config files.
dev=$(ls "$build"/package/libpalmdb-dev_*.deb)
dev_files=$(dpkg-deb --fsys-tarfile "$dev" | tar -t | sed 's|^\./|/|')
for pattern in '/usr/include/palmdb/palm_database\.h' '/usr/lib/.*/libpalmdb\.a' '/usr/lib/.*/libpalmdb_byteio\.a' \
  '/usr/include/filesafe/atomic_write\.h' '/usr/lib/.*/libpalmdb_filesafe\.a' \
  '/usr/lib/.*/cmake/PalmDB/PalmDBConfig\.cmake' '/usr/lib/.*/pkgconfig/palmdb\.pc' '/usr/share/doc/libpalmdb-dev/copyright'; do
  grep -qx "$pattern" <<<"$dev_files" || fail "libpalmdb-dev does not install $pattern"
done

# Debian's own checks: no error and no warning.
if command -v lintian >/dev/null; then
  for package in "$deb" "$dev"; do
    lintian --fail-on error,warning "$package" >&2 || fail "lintian reports errors or warnings in $package (above)"
  done
fi
"$root/usr/bin/quavette" --version >/dev/null || fail "quavette does not run"
"$root/usr/bin/quavette" info examples/hello.ogg >/dev/null || fail "quavette cannot hand over to quavette-media"

[ "$failures" -eq 0 ] || exit 1
echo "check-package: $deb: files, Depends ($depends), metainfo and lintian are as they should be"
echo "check-package: $dev: files and lintian are as they should be"
