#!/usr/bin/env bash
# Installs the build into a temporary prefix and looks at it as a file manager would, with the
# prefix first in XDG_DATA_DIRS: gio names each kind of file Morvane opens by our type (files
# made by hfsutils, genisoimage and the build's sample disks), names other files as the shared
# database alone does, every type of the desktop entry exists, and xdg-mime gives Morvane as
# the default for each of them.
#   desktop-types-test.sh <build folder> <source folder>
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
export HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config"
export XDG_CONFIG_DIRS="$work/home/etc" XDG_CURRENT_DESKTOP="" DESKTOP_SESSION=""
unset KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CONFIG_DIRS"
cmake --install "$build" --prefix "$prefix" >/dev/null
fail() { echo "FAIL: $*" >&2; exit 1; }

desktop=$prefix/share/applications/com.pellow4213.tamsel.desktop
package=$prefix/share/mime/packages/com.pellow4213.tamsel.xml
desktop-file-validate "$desktop" || fail "desktop-file-validate complained"
xmllint --noout "$package" || fail "xmllint complained"
# The package alone builds without a warning.
mkdir -p "$work/alone/packages"
cp "$package" "$work/alone/packages/"
update-mime-database -V "$work/alone" 2>"$work/update.log" || fail "update-mime-database failed"
if grep -E -i 'warn|error' "$work/update.log"; then fail "update-mime-database warned"; fi
[ -s "$prefix/share/mime/mime.cache" ] || fail "the install built no MIME database"
grep -q 'com.pellow4213.tamsel.desktop' "$prefix/share/applications/mimeinfo.cache" ||
  fail "the install built no desktop database naming Morvane"

type_of() { # type_of <file> [ours|theirs]
  local dirs="$prefix/share:/usr/share"
  [ "${2:-ours}" = ours ] || dirs=/usr/share
  XDG_DATA_DIRS=$dirs gio info -a standard::content-type "$1" | sed -n 's/^ *standard::content-type: //p'
}

# One file of each kind.
f=$work/files
mkdir -p "$f"
dd if=/dev/zero of="$f/floppy.raw" bs=1024 count=800 status=none
hformat -l Floppy "$f/floppy.raw" >/dev/null
printf 'hello\n' >"$f/hello.txt"
hmount "$f/floppy.raw" >/dev/null
hcopy -t "$f/hello.txt" ":Hello" && hattrib -t TEXT -c ttxt ":Hello"
hcopy -m ":Hello" "$f/Hello.macbin"
hcopy -b ":Hello" "$f/Hello.hqx"
humount >/dev/null
python3 "$source/Tamsel/app/tests/dc42.py" "$f/floppy.raw" "$f/Floppy.image" Floppy
cp "$f/Floppy.image" "$f/Floppy.dsk"
cp "$f/Floppy.image" "$f/Floppy.dc42"
cp "$f/Floppy.image" "$f/Floppy" # no name to go by: the header's magic
cp "$f/floppy.raw" "$f/Drive.hda"
cp "$f/floppy.raw" "$f/Volume.hfv"
cp "$f/floppy.raw" "$f/Copy.ndif"
genisoimage -quiet -V CD -o "$f/Disc.toast" "$f/hello.txt"
# AppleSingle: magic, version 2, filler, no entries.
printf '\000\005\026\000\000\002\000\000' >"$f/Letter"
head -c 18 /dev/zero >>"$f/Letter"
samples=$build/share/morvane/Samples
expected=(
  "$f/Floppy.image=application/x-dc42-floppy-image"
  "$f/Floppy.dsk=application/x-dc42-floppy-image"
  "$f/Floppy.dc42=application/x-dc42-floppy-image"
  "$f/Floppy=application/x-dc42-floppy-image"
  "$samples/Sampler.image=application/x-dc42-floppy-image"
  "$samples/Sketches 1985.dsk=application/x-dc42-floppy-image"
  "$f/Drive.hda=application/x-mac-hard-disk-image"
  "$f/Volume.hfv=application/x-mac-hard-disk-image"
  "$f/Copy.ndif=application/x-ndif-disk-image"
  "$f/Disc.toast=application/x-roxio-toast"
  "$f/Hello.macbin=application/x-macbinary"
  "$f/Hello.hqx=application/mac-binhex40"
  "$f/Letter=application/applefile"
)
for pair in "${expected[@]}"; do
  file=${pair%=*} want=${pair##*=}
  got=$(type_of "$file")
  [ "$got" = "$want" ] || fail "$(basename "$file") is $got, not $want"
done

# Files that are not ours keep the type the shared database gives them.
printf 'plain words\n' >"$f/notes.txt"
head -c 4096 /dev/urandom >"$f/firmware.bin"
cp "$f/floppy.raw" "$f/disk.img"
cp "$f/Disc.toast" "$f/Disc.iso"
for file in notes.txt firmware.bin disk.img Disc.iso; do
  [ "$(type_of "$f/$file")" = "$(type_of "$f/$file" theirs)" ] || fail "$file changed type: $(type_of "$f/$file")"
done

# Every type the entry claims is known, and Morvane is its default while the prefix is first.
types=$(sed -n 's/^MimeType=//p' "$desktop" | tr ';' '\n' | sed '/^$/d')
[ "$(wc -l <<<"$types")" -ge 15 ] || fail "the entry names only: $types"
for type in application/x-dc42-floppy-image application/x-ndif-disk-image application/x-roxio-toast \
            application/x-mac-hard-disk-image application/applefile; do
  grep -qx "$type" <<<"$types" || fail "the entry does not name $type"
done
while read -r type; do
  [ -f "$prefix/share/mime/$type.xml" ] || [ -f "/usr/share/mime/$type.xml" ] || fail "no such type: $type"
  handler=$(XDG_DATA_DIRS="$prefix/share:/usr/share" xdg-mime query default "$type")
  [ "$handler" = com.pellow4213.tamsel.desktop ] || fail "xdg-mime names '$handler' for $type"
done <<<"$types"
echo "Types and handlers checked."
