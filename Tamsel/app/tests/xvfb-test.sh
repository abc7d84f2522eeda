#!/usr/bin/env bash
# Starts the real program under Xvfb: it opens a DiskCopy image given on the command line
# (the title names it), shows the alert for a damaged file (Escape closes it), and takes a
# second launch's file; F1 shows the help, Return closes it; Ctrl+Alt+O asks for a music
# player, whose folder is typed into the panel, and the music window shows it; Ctrl+Q quits. Screenshots go to the shots folder for a person to look at.
#   xvfb-test.sh <morvane> <shots folder> [<morvane-write-samples>]
set -euo pipefail
program=$1
shots=$2
writer=${3:-$(dirname "$program")/morvane-write-samples}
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
"$writer" --ipod "$work"
cp "$work/Test.image" "$work/Second.image"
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
echo "Screenshots in $shots"
INNER
