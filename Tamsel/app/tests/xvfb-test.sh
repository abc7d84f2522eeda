#!/usr/bin/env bash
# Starts the real program under Xvfb: it opens a DiskCopy image given on the command line
# (the title names it), selects its MacPaint file when its first letters are typed, shows the
# alert for a damaged file (Escape closes it), and takes a second launch's file; F1 shows the
# help, Return closes it; Ctrl+Alt+O asks for a music player, whose folder is typed into the
# panel, and the music window shows it; Ctrl+Q quits. Then, traced for sockets, the Help menu:
# the About box, and in a build with a maker site "More Mac Apps…", which opens the list from a
# cached feed; Ctrl+W closes it over the main window; closing the main window leaves the
# program running, closing the list's window ends it with status 0, and no internet socket was
# opened. Last, a MacPaint file is selected, its preview drawn (a black square found in the
# window's pixels), and then extracted through the extract sheet and the folder panel.
# Screenshots go to the shots folder for a person to look at.
#   xvfb-test.sh <morvane> <shots folder> [<morvane-write-samples> [<maker site>]]
set -euo pipefail
program=$1
shots=$2
writer=${3:-$(dirname "$program")/morvane-write-samples}
site=${4:-}
mkdir -p "$shots"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
export HOME="$work" # hfsutils keeps its current volume there
export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY
# A program for folders, so that the folder of extracted files opens without an alert.
mkdir -p "$HOME/.local/share/applications"
printf '[Desktop Entry]\nType=Application\nName=Folders\nExec=true %%U\nMimeType=inode/directory;\n' \
  >"$HOME/.local/share/applications/folders.desktop"
mkdir -p "$HOME/.config"
printf '[Default Applications]\ninode/directory=folders.desktop\n' >"$HOME/.config/mimeapps.list"

here=$(dirname "$0")
dd if=/dev/zero of="$work/test.raw" bs=1024 count=800 status=none
hformat -l Test "$work/test.raw" >/dev/null
printf 'hello\n' >"$work/hello.txt"
hmount "$work/test.raw" >/dev/null
hcopy -t "$work/hello.txt" ":Hello"
printf 'PNTG' >"$work/painting.bin"
hcopy -r "$work/painting.bin" ":Painting" && hattrib -t PNTG -c MPNT ":Painting" && humount >/dev/null
python3 "$here/dc42.py" "$work/test.raw" "$work/Test.image" Test
"$writer" --ipod "$work"
cp "$work/Test.image" "$work/Second.image"
# A disk holding one MacPaint picture, made by netpbm and typed by hfsutils, for the preview
# and extract steps: white, with a solid black 200-pixel square whose corner is at (188, 260).
pbmmake -white 576 720 >"$work/white.pbm"
pbmmake -black 200 200 >"$work/block.pbm"
pnmpaste "$work/block.pbm" 188 260 "$work/white.pbm" | pbmtomacp >"$work/picture.mac"
dd if=/dev/zero of="$work/paint.raw" bs=1024 count=800 status=none
hformat -l Paint "$work/paint.raw" >/dev/null
hmount "$work/paint.raw" >/dev/null
hcopy -r "$work/picture.mac" ":Picture" && hattrib -t PNTG -c MPNT ":Picture" && humount >/dev/null
python3 "$here/dc42.py" "$work/paint.raw" "$work/Paint.image" Paint
mkdir "$work/out"
# A DiskCopy image whose disk breaks off: damaged, not merely unknown.
head -c 300000 "$work/Test.image" >"$work/Damaged.image"
# The feed as a cache holds it; the program may not use the network for it.
export XDG_CACHE_HOME="$work/cache"
mkdir -p "$XDG_CACHE_HOME/com.pellow4213.tamsel/MoreApps"
# Its links are on the maker's site: the build's, when it has one.
host=pellow4213.example
if [ -n "$site" ]; then host=$(sed -E 's#^https://([^/]+).*#\1#' <<<"$site"); fi
sed "s/pellow4213\.example/$host/g" "$here/more-apps-cache.json" \
  >"$XDG_CACHE_HOME/com.pellow4213.tamsel/MoreApps/more-apps.json"

xvfb-run -a -s "-screen 0 1400x900x24" bash -s "$program" "$work" "$shots" "$here" "$site" <<'INNER'
set -euo pipefail
program=$1 work=$2 shots=$3 here=$4 site=$5
fail() { echo "FAIL: $*" >&2; import -window root "$shots/failure.png" || true; exit 1; }
window_named() { xdotool search --sync --onlyvisible --name "$1" 2>/dev/null | head -n 1; }
wm_name() { xprop -id "$1" WM_NAME | sed -e 's/^[^"]*"//' -e 's/"$//'; }
# Presses a key in the window named $1 until that window is gone (at most 20 tries). The id
# is looked up afresh each time: Qt may replace a dialog's X window while it is being shown,
# and a key sent to the old id fails.
press_until_gone() {
  for _ in $(seq 1 20); do
    local id
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1) || true
    [ -n "$id" ] || return 0
    xdotool windowactivate --sync "$id" 2>/dev/null || xdotool windowfocus --sync "$id" 2>/dev/null || true
    xdotool key "$2" 2>/dev/null || true
    xdotool sleep 0.3
  done
  return 1
}
gone() {
  for _ in $(seq 1 100); do
    xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 || return 0
    xdotool sleep 0.1
  done
  return 1
}

"$program" "$work/Test.image" &
first=$!
win=$(timeout 60 bash -c "$(declare -f window_named); window_named 'Test — '") || fail "no window for Test.image"
[ "$(wm_name "$win")" = "Test — Test.image · DiskCopy 4.2" ] || fail "title was $(wm_name "$win")"
xdotool sleep 0.5
import -window root "$shots/opened.png"

# A click on the file table's empty space gives it the keys; typing the MacPaint file's first
# letters selects its row, so the file table changes where its rows are.
eval "$(xdotool getwindowgeometry --shell "$win")"
xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win" 2>/dev/null || true
xdotool mousemove --window "$win" 520 $((HEIGHT - 120)) click 1
xdotool sleep 0.5
import -window "$win" "$work/before-typing.png"
xdotool type --delay 80 "Pai"
xdotool sleep 0.8
import -window "$win" "$shots/typed-selection.png"
rows="600x260+250+40"
convert "$work/before-typing.png" -crop "$rows" +repage "$work/rows-before.png"
convert "$shots/typed-selection.png" -crop "$rows" +repage "$work/rows-after.png"
changed=$(compare -metric AE "$work/rows-before.png" "$work/rows-after.png" null: 2>&1 || true)
[ "${changed%% *}" -gt 3000 ] 2>/dev/null || fail "typing Pai selected no row ($changed pixels changed)"

# A second launch hands its file over and leaves at once.
timeout 30 "$program" "$work/Second.image" || fail "the second launch did not exit cleanly"
timeout 60 bash -c "until xprop -id $win WM_NAME | grep -q 'Second.image'; do xdotool sleep 0.1; done" ||
  fail "the first instance did not open the second launch's file"
kill "$first"; wait "$first" || true

"$program" "$work/Damaged.image" &
second=$!
alert=$(timeout 60 bash -c "$(declare -f window_named); window_named 'Looks Damaged'") || fail "no alert"
xdotool sleep 0.5
import -window root "$shots/damaged-alert.png"
press_until_gone 'Looks Damaged' Escape || fail "Escape left the alert up"
import -window root "$shots/alert-closed.png"

# F1 opens the help sheet, Return closes it, Ctrl+Q quits with status 0.
main=$(timeout 30 bash -c "$(declare -f window_named); window_named '^Morvane$'") || fail "no main window after the alert"
xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowfocus --sync "$main" 2>/dev/null || true
xdotool key F1
help=$(timeout 30 bash -c "$(declare -f window_named); window_named 'Morvane Help'") || fail "F1 opened no help"
xdotool sleep 0.5
import -window root "$shots/help.png"
press_until_gone 'Morvane Help' Return || fail "Return left the help up"
main=$(timeout 30 bash -c "$(declare -f window_named); window_named '^Morvane$'") || fail "no main window after the help"

# The music player: its folder typed into the folder panel, then the song table.
xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowfocus --sync "$main" 2>/dev/null || true
xdotool key ctrl+alt+o
panel=$(timeout 30 bash -c "$(declare -f window_named); window_named 'Choose'") || panel=""
[ -n "$panel" ] || panel=$(xdotool search --sync --onlyvisible --class morvane 2>/dev/null | tail -n 1)
xdotool sleep 0.5
import -window root "$shots/music-panel.png"
xdotool windowactivate --sync "$panel" 2>/dev/null || true
xdotool type --delay 5 "$work/IPOD"
# A completion list may take the first Return.
press_until_gone 'Choose your iPod' Return || fail "Return left the folder panel up"
timeout 60 bash -c "until xprop -id $main WM_NAME | grep -q 'Pocket Jukebox'; do xdotool sleep 0.1; done" ||
  fail "the music player did not open; title was $(wm_name "$main")"
xdotool sleep 0.5
import -window root "$shots/music.png"

xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowfocus --sync "$main" 2>/dev/null || true
xdotool key ctrl+q
status=0
timeout 30 bash -c "while kill -0 $second 2>/dev/null; do sleep 0.1; done" || fail "Ctrl+Q left the program running"
wait "$second" || status=$?
[ "$status" -eq 0 ] || fail "the program quit with status $status"

# The Help menu, all under strace: Morvane Help, Open the Sample Disks, Acknowledgements, then
# in a build with a maker site More Mac Apps…, then About Morvane. The About box names the
# version. With a site, Ctrl+W closes the More Mac Apps window while the main window is open;
# closing the main window leaves the program running while More Mac Apps is open, and closing
# that one ends it with status 0. Without a site there is no such command.
strace -f -qq -e trace=socket -o "$work/sockets.log" "$program" &
third=$!
main=$(timeout 60 bash -c "$(declare -f window_named); window_named '^Morvane$'") || fail "no main window under strace"
help_item() { # $1: how many items below the first
  xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowfocus --sync "$main" 2>/dev/null || true
  xdotool sleep 0.5
  xdotool key alt+h
  xdotool sleep 0.5
  for _ in $(seq 1 "$1"); do xdotool key Down; done
  xdotool key Return
}
xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowfocus --sync "$main" 2>/dev/null || true
xdotool sleep 0.5
xdotool key alt+h
xdotool sleep 0.5
import -window root "$shots/help-menu.png"
xdotool key Escape
about_item=3
if [ -n "$site" ]; then
  about_item=4
  help_item 3
  more=$(timeout 30 bash -c "$(declare -f window_named); window_named '^More Mac Apps$'") || fail "the Help menu opened no More Mac Apps window"
  xdotool sleep 0.5
  import -window root "$shots/more-apps.png"
  # Ctrl+W in the active More Mac Apps window closes it, not the main window.
  xdotool windowactivate --sync "$more" 2>/dev/null || xdotool windowfocus --sync "$more" 2>/dev/null || true
  xdotool key ctrl+w
  gone '^More Mac Apps$' || fail "Ctrl+W left More Mac Apps up while the main window was open"
  xdotool search --onlyvisible --name '^Morvane$' >/dev/null 2>&1 || fail "Ctrl+W in More Mac Apps closed the main window"
fi
# The acknowledgements, scrolled to their end: the libraries the programs link.
help_item 2
ack=$(timeout 30 bash -c "$(declare -f window_named); window_named '^Acknowledgements$'") || fail "the Help menu showed no acknowledgements"
xdotool sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$ack")"
xdotool mousemove --window "$ack" $((WIDTH / 2)) $((HEIGHT / 2)) click --repeat 120 --delay 10 5
xdotool sleep 0.5
import -window root "$shots/acknowledgements-end.png"
press_until_gone '^Acknowledgements$' Return || fail "Return left the acknowledgements up"
help_item "$about_item"
timeout 30 bash -c "$(declare -f window_named); window_named '^About Morvane$'" >/dev/null || fail "the Help menu showed no About box"
xdotool sleep 0.5
import -window root "$shots/about.png"
press_until_gone '^About Morvane$' Return || fail "Return left the About box up"
if [ -n "$site" ]; then
  help_item 3
  timeout 30 bash -c "$(declare -f window_named); window_named '^More Mac Apps$'" >/dev/null || fail "the Help menu opened no More Mac Apps window again"
  xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowfocus --sync "$main" 2>/dev/null || true
  xdotool key ctrl+w
  gone '^Morvane$' || fail "Ctrl+W left the main window up"
  xdotool sleep 1
  kill -0 "$third" 2>/dev/null || fail "closing the main window ended the program while More Mac Apps was open"
  import -window root "$shots/more-apps-alone.png"
  press_until_gone '^More Mac Apps$' ctrl+w || fail "Ctrl+W left More Mac Apps up"
else
  xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowfocus --sync "$main" 2>/dev/null || true
  xdotool key ctrl+q
fi
status=0
timeout 30 bash -c "while kill -0 $third 2>/dev/null; do sleep 0.1; done" || fail "the program did not end after its last window"
wait "$third" || status=$?
[ "$status" -eq 0 ] || fail "the program ended with status $status"
grep -q 'socket(' "$work/sockets.log" || fail "strace recorded no socket call"
if grep -E 'AF_INET6?[,)]' "$work/sockets.log"; then fail "an internet socket was opened"; fi

# Extract: the whole disk (its one MacPaint file) through the sheet, Return, the folder panel
# with the destination typed in, Return; the job's alert says it is done. (The browser's
# context menu is another view's; Ctrl+E is the same Extract… command.)
"$program" "$work/Paint.image" &
fourth=$!
main=$(timeout 60 bash -c "$(declare -f window_named); window_named 'Paint — '") || fail "no window for Paint.image"
xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowfocus --sync "$main" 2>/dev/null || true
xdotool sleep 0.5
# The preview: typing the file's first letters in the file table selects it, and the pane
# draws the picture; its black square shows in the window's pixels (none before).
# black_square prints the side of the largest solid black square in a screenshot.
black_square() { convert "$1" -depth 8 ppm:"$work/probe.ppm" && python3 "$here/black-square.py" "$work/probe.ppm"; }
import -window "$main" "$work/before-preview.png"
before=$(black_square "$work/before-preview.png")
[ "$before" -lt 20 ] || fail "a black square of $before pixels before the preview"
eval "$(xdotool getwindowgeometry --shell "$main")"
xdotool mousemove --window "$main" 520 $((HEIGHT - 120)) click 1
xdotool sleep 0.3
xdotool type --delay 80 "Pic"
side=0
for _ in $(seq 1 30); do
  xdotool sleep 0.5
  import -window "$main" "$shots/preview.png"
  side=$(black_square "$shots/preview.png")
  [ "$side" -lt 100 ] || break
done
# The 576 × 720 picture fits 520 pixels of height at most, so its 200-pixel square is about
# 144 pixels on screen; anything from 100 on is the square drawn without smoothing.
[ "$side" -ge 100 ] || fail "the preview drew no black square (largest $side pixels)"
[ "$side" -le 210 ] || fail "the black square is $side pixels, larger than the picture's"
import -window root "$shots/preview-root.png"
xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowfocus --sync "$main" 2>/dev/null || true
xdotool key ctrl+e
timeout 30 bash -c "$(declare -f window_named); window_named 'Extract Files'" >/dev/null || fail "Ctrl+E showed no extract sheet"
xdotool sleep 0.5
import -window root "$shots/extract-sheet.png"
press_until_gone 'Extract Files' Return || fail "Return left the extract sheet up"
panel=$(timeout 30 bash -c "$(declare -f window_named); window_named 'Choose where to save the files'") || fail "no folder panel"
xdotool windowactivate --sync "$panel" 2>/dev/null || xdotool windowfocus --sync "$panel" 2>/dev/null || true
xdotool sleep 0.5
xdotool type --delay 20 "$work/out"
import -window root "$shots/extract-panel.png"
press_until_gone 'Choose where to save the files' Return || fail "Return left the folder panel up"
timeout 60 bash -c "$(declare -f window_named); window_named '^Done$'" >/dev/null || fail "no alert at the end of the job"
xdotool sleep 0.5
import -window root "$shots/extract-done.png"
press_until_gone '^Done$' Return || fail "Return left the job's alert up"
[ -f "$work/out/Picture" ] || fail "nothing was extracted: $(ls -la "$work/out")"
macptopbm "$work/out/Picture" >"$work/picture.pbm" || fail "macptopbm could not read the extracted file"
info=$(getfattr --only-values -n user.com.apple.FinderInfo "$work/out/Picture" | head -c 8)
[ "$info" = "PNTGMPNT" ] || fail "the Finder information starts with '$info'"
main=$(timeout 30 bash -c "$(declare -f window_named); window_named '^Paint'") || fail "no main window after the job"
xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowfocus --sync "$main" 2>/dev/null || true
xdotool key ctrl+q
timeout 30 bash -c "while kill -0 $fourth 2>/dev/null; do sleep 0.1; done" || fail "Ctrl+Q left the program running"
wait "$fourth" || true
echo "Screenshots in $shots"
INNER
