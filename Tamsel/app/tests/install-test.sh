#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a desktop needs: a valid
# desktop entry, the icon, the licence texts, and a program that finds its sample disks.
#   install-test.sh <build folder>
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

desktop=$prefix/share/applications/com.pellow4213.tamsel.desktop
desktop-file-validate "$desktop"
grep -qx 'Exec=morvane %F' "$desktop"
test -s "$prefix/share/icons/hicolor/scalable/apps/com.pellow4213.tamsel.svg"
test -s "$prefix/share/morvane/MPL-2.0.txt"
test -s "$prefix/share/doc/morvane/NOTICE"
test -x "$prefix/bin/morvane"

listed=$(QT_QPA_PLATFORM=offscreen "$prefix/bin/morvane" --list-samples)
expected="$prefix/share/morvane/Samples/Sampler.image
$prefix/share/morvane/Samples/Sketches 1985.dsk"
if [ "$listed" != "$expected" ]; then
  echo "The installed program lists:" >&2
  echo "$listed" >&2
  exit 1
fi
cmp "$prefix/share/morvane/Samples/Sampler.image" "$build/share/morvane/Samples/Sampler.image"
echo "Installed and checked."
