#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a desktop needs: a valid
# desktop entry, the icon, the licence texts and the copyright notice of every library an
# installed program or module links, and a program that finds its sample disks. A build
# without a maker site names no placeholder site in anything it installs.
#   install-test.sh <build folder> [<maker site>]
set -euo pipefail
build=$1
site=${2:-}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

desktop=$prefix/share/applications/com.pellow4213.tamsel.desktop
desktop-file-validate "$desktop"
grep -qx 'Exec=morvane %F' "$desktop"
test -s "$prefix/share/icons/hicolor/scalable/apps/com.pellow4213.tamsel.svg"
test -s "$prefix/share/morvane/MPL-2.0.txt"
test -s "$prefix/share/doc/morvane/NOTICE"
# The licence texts the linked libraries' licences ask for, beside the MPL text.
for text in LGPL-3 GPL-3 LGPL-2.1 qt6-base.copyright zlib.copyright bzip2.copyright libdeflate.copyright \
            liblzma.copyright icu.copyright libpng.copyright libjpeg-turbo.copyright pugixml.copyright \
            libzip.copyright librsvg.copyright cairo.copyright glib.copyright; do
  test -s "$prefix/share/morvane/licenses/$text" || { echo "missing licence text: $text" >&2; exit 1; }
done
if [ -z "$site" ]; then
  # No placeholder host in the programs or their files.
  if grep -rlF 'pellow4213.example' "$prefix"; then
    echo "The files above name the placeholder site pellow4213.example" >&2
    exit 1
  fi
fi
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

# What only some files need is opened on first use, not linked: the programs start without
# the document, drawing, Word-package and sound libraries, and find them as modules.
for program in morvane morvane-preview morvane-thumbnailer; do
  needed=$(readelf -d "$prefix/bin/$program" | grep NEEDED || true)
  for library in libmwaw libwpd librevenge librsvg libcairo libzip libQt6Multimedia; do
    if grep -q "\[$library" <<<"$needed"; then
      echo "$program links $library at start" >&2
      exit 1
    fi
  done
done
# The document thumbnailer needs the document libraries for every file it is given, but the
# writers' only for a document's drawings.
needed=$(readelf -d "$prefix/libexec/morvane/morvane-thumbnailer-documents" | grep NEEDED || true)
for library in librsvg libcairo libzip libQt6Multimedia; do
  if grep -q "\[$library" <<<"$needed"; then
    echo "morvane-thumbnailer-documents links $library at start" >&2
    exit 1
  fi
done
for module in morvane-documents morvane-writers morvane-audio; do
  test -s "$prefix/lib/morvane/$module.so"
done

# Every library an installed program or module links (its NEEDED entries, as readelf reads
# them, found where the loader finds them) comes with the copyright file of the Debian package
# that holds it, word for word, in share/morvane/licenses. The C and C++ runtimes, and a test
# build's sanitizers, are the system's own.
holder() {
  local candidate found
  for candidate in "$1" "/usr$1" "${1#/usr}"; do
    found=$(dpkg -S "$candidate" 2>/dev/null | head -n 1 | cut -d: -f1) || true
    if [ -n "$found" ]; then
      echo "$found"
      return
    fi
  done
}
declare -A shipped=()
for text in "$prefix/share/morvane/licenses"/*; do
  shipped[$(sha256sum <"$text" | cut -d' ' -f1)]=$(basename "$text")
done
linkers=("$prefix"/bin/* "$prefix"/libexec/morvane/* "$prefix"/lib/morvane/*.so)
unnoticed=0
for linker in "${linkers[@]}"; do
  readelf -h "$linker" >/dev/null 2>&1 || continue
  found=$(ldd "$linker")
  for soname in $(readelf -d "$linker" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    library=$(awk -v soname="$soname" '$1 == soname && $2 == "=>" { print $3 }' <<<"$found")
    package=$(holder "$library")
    if [ -z "$package" ]; then
      echo "$(basename "$linker") links $soname ($library), which no Debian package holds" >&2
      unnoticed=1
      continue
    fi
    case $package in
      libc6 | libstdc++6 | libgcc-s1 | libasan[0-9]* | libubsan[0-9]* | libtsan[0-9]* | liblsan[0-9]*) continue ;;
    esac
    notice=/usr/share/doc/$package/copyright
    if [ ! -s "$notice" ] || [ -z "${shipped[$(sha256sum <"$notice" | cut -d' ' -f1)]:-}" ]; then
      echo "$(basename "$linker") links $soname ($package), whose copyright file is not in share/morvane/licenses" >&2
      unnoticed=1
    fi
  done
done
[ "$unnoticed" = 0 ] || exit 1
here=$(cd "$(dirname "$0")" && pwd)
out=$(mktemp -d)
"$prefix/bin/morvane-preview" "$here/../../../fuzz/corpus/WordPerfectHTML/wp5.wp5" "$out/preview.html" >/dev/null
grep -q "<html" "$out/preview.html"
rm -rf "$out"
echo "Installed and checked."
