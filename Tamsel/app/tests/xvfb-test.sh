#!/usr/bin/env bash
# Starts the real program under Xvfb: it opens a DiskCopy image given on the command line
# (the title names it), shows the alert for a damaged file (Escape closes it), and takes a
# second launch's file; F1 shows the help, Return closes it and Ctrl+Q quits; a MacPaint
# file is extracted through the extract sheet and the folder panel. Screenshots go to the shots folder for a person to look at.
#   xvfb-test.sh <morvane> <shots folder>
set -euo pipefail
program=$1
shots=$2
mkdir -p "$shots"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
export HOME="$work" # hfsutils keeps its current volume there
export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY

here=$(dirname "$0")
dd if=/dev/zero of="$work/test.raw" bs=1024 count=800 status=none
hformat -l Test "$work/test.raw" >/dev/null
printf 'hello\n' >"$work/hello.txt"
hmount "$work/test.raw" >/dev/null
hcopy -t "$work/hello.txt" ":Hello" && humount >/dev/null
python3 "$here/dc42.py" "$work/test.raw" "$work/Test.image" Test
cp "$work/Test.image" "$work/Second.image"
# A disk holding one MacPaint picture, made by netpbm and typed by hfsutils, for the extract step.
printf 'P1\n8 8\n1 0 1 0 1 0 1 0\n0 1 0 1 0 1 0 1\n1 0 1 0 1 0 1 0\n0 1 0 1 0 1 0 1\n1 1 1 1 0 0 0 0\n1 1 1 1 0 0 0 0\n0 0 0 0 1 1 1 1\n0 0 0 0 1 1 1 1\n' |
  pbmtomacp >"$work/picture.mac"
dd if=/dev/zero of="$work/paint.raw" bs=1024 count=800 status=none
hformat -l Paint "$work/paint.raw" >/dev/null
hmount "$work/paint.raw" >/dev/null
hcopy -r "$work/picture.mac" ":Picture" && hattrib -t PNTG -c MPNT ":Picture" && humount >/dev/null
python3 "$here/dc42.py" "$work/paint.raw" "$work/Paint.image" Paint
mkdir "$work/out"
# A DiskCopy image whose disk breaks off: damaged, not merely unknown.
head -c 300000 "$work/Test.image" >"$work/Damaged.image"

xvfb-run -a -s "-screen 0 1400x900x24" bash -s "$program" "$work" "$shots" <<'INNER'
set -euo pipefail
program=$1 work=$2 shots=$3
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
xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowfocus --sync "$main" 2>/dev/null || true
xdotool key ctrl+q
status=0
timeout 30 bash -c "while kill -0 $second 2>/dev/null; do sleep 0.1; done" || fail "Ctrl+Q left the program running"
wait "$second" || status=$?
[ "$status" -eq 0 ] || fail "the program quit with status $status"

# Extract: the whole disk (its one MacPaint file) through the sheet, Return, the folder panel
# with the destination typed in, Return; the job's alert says it is done. (The browser's
# context menu is another view's; Ctrl+E is the same Extract… command.)
"$program" "$work/Paint.image" &
third=$!
main=$(timeout 60 bash -c "$(declare -f window_named); window_named 'Paint — '") || fail "no window for Paint.image"
xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowfocus --sync "$main" 2>/dev/null || true
xdotool sleep 0.5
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
timeout 30 bash -c "while kill -0 $third 2>/dev/null; do sleep 0.1; done" || fail "Ctrl+Q left the program running"
wait "$third" || true
echo "Screenshots in $shots"
INNER
