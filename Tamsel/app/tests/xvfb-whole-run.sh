#!/usr/bin/env bash
# One whole session at the keyboard under Xvfb, as a person would go through it: the program
# starts with no window content; Ctrl+O shows the open panel, the floppy's path is typed and
# Return opens it; typing the MacPaint file's first letters selects it and its preview shows;
# Ctrl+E, Return on the extract sheet, the destination typed into the folder panel, Return;
# Return on "Done"; F1 shows the help and Return closes it; Ctrl+Q quits with status 0.
# The extracted picture is read back with macptopbm and its type and creator with getfattr;
# the disk image must not change. A screenshot per step goes to the shots folder (whole-*.png).
#   xvfb-whole-run.sh <morvane> <shots folder>
set -euo pipefail
program=$1
shots=$2
mkdir -p "$shots"
here=$(dirname "$0")
source "$here/xvfb-common.sh"
private_session
# A program for folders, so that the folder of extracted files opens without an alert.
mkdir -p "$XDG_DATA_HOME/applications"
printf '[Desktop Entry]\nType=Application\nName=Folders\nExec=true %%U\nMimeType=inode/directory;\n' \
  >"$XDG_DATA_HOME/applications/folders.desktop"
mkdir -p "$XDG_CONFIG_HOME"
printf '[Default Applications]\ninode/directory=folders.desktop\n' >"$XDG_CONFIG_HOME/mimeapps.list"

# A MacPaint picture, white with one black block of 128×96 pixels at (200, 100), made by
# netpbm, on an HFS floppy made by hfsutils, typed PNTG/MPNT, in a DiskCopy 4.2 image.
pbmmake -white 576 720 >"$work/white.pbm"
pbmmake -black 128 96 >"$work/block.pbm"
pnmpaste "$work/block.pbm" 200 100 "$work/white.pbm" >"$work/expected.pbm"
pbmtomacp "$work/expected.pbm" >"$work/picture.mac"
dd if=/dev/zero of="$work/floppy.raw" bs=1024 count=800 status=none
hformat -l Whole "$work/floppy.raw" >/dev/null
hmount "$work/floppy.raw" >/dev/null
printf 'notes\n' >"$work/notes.txt"
hcopy -t "$work/notes.txt" ":Notes"
hcopy -r "$work/picture.mac" ":Picture" && hattrib -t PNTG -c MPNT ":Picture" && humount >/dev/null
python3 "$here/dc42.py" "$work/floppy.raw" "$work/Whole.image" Whole
before=$(sha256sum <"$work/Whole.image")
mkdir "$work/out"

xvfb-run -a -s "-screen 0 1400x900x24" bash -s "$program" "$work" "$shots" "$here" <<'INNER'
set -euo pipefail
program=$1 work=$2 shots=$3
run_name=whole shot_delay=0.5
source "$4/xvfb-common.sh"
wm_name() { xprop -id "$1" WM_NAME | sed -e 's/^[^"]*"//' -e 's/"$//'; }

"$program" &
pid=$!
main=$(wait_window '^Morvane$' 60) || fail "no empty main window at start"
shot 1-start

activate "$main"
xdotool key ctrl+o
panel=$(wait_window '^Open Image$') || fail "Ctrl+O showed no open panel"
activate "$panel"
xdotool sleep 0.5
xdotool type --delay 20 "$work/Whole.image"
shot 2-open-panel
press_until_gone '^Open Image$' Return || fail "Return left the open panel up"
timeout 60 bash -c "until xprop -id $main WM_NAME | grep -q 'Whole.image'; do xdotool sleep 0.1; done" ||
  fail "the floppy did not open; title was $(wm_name "$main")"
[ "$(wm_name "$main")" = "Whole — Whole.image · DiskCopy 4.2" ] || fail "title was $(wm_name "$main")"
shot 3-opened

# A click on the file table's empty space gives it the keys; "Pic" selects the MacPaint file,
# and its preview (a large black block on white) shows beside the table.
eval "$(xdotool getwindowgeometry --shell "$main")"
activate "$main"
xdotool mousemove --window "$main" 520 $((HEIGHT - 120)) click 1
xdotool sleep 0.5
import -window "$main" "$work/before-typing.png"
xdotool type --delay 80 "Pic"
xdotool sleep 1.5
import -window "$main" "$shots/whole-4-preview.png"
# Pure black pixels: text is mostly antialiased, the block (about 75×57 on screen) is not.
count() { convert "$1" -threshold 1% -negate -format '%[fx:int(mean*w*h+0.5)]' info:; }
added=$(( $(count "$shots/whole-4-preview.png") - $(count "$work/before-typing.png") ))
[ "$added" -gt 3000 ] || fail "no preview of the picture appeared ($added more black pixels)"

activate "$main"
xdotool key ctrl+e
wait_window '^Extract Files$' >/dev/null || fail "Ctrl+E showed no extract sheet"
shot 5-extract-sheet
press_until_gone '^Extract Files$' Return || fail "Return left the extract sheet up"
panel=$(wait_window '^Choose where to save the files') || fail "no folder panel"
activate "$panel"
xdotool sleep 0.5
xdotool type --delay 20 "$work/out"
shot 6-folder-panel
press_until_gone '^Choose where to save the files' Return || fail "Return left the folder panel up"
wait_window '^Done$' 60 >/dev/null || fail "no alert at the end of the job"
shot 7-done
press_until_gone '^Done$' Return || fail "Return left the job's alert up"
shot 8-after-done

main=$(wait_window '^Whole') || fail "no main window after the job"
activate "$main"
xdotool key F1
wait_window '^Morvane Help$' >/dev/null || fail "F1 opened no help"
shot 9-help
press_until_gone '^Morvane Help$' Return || fail "Return left the help up"
shot 10-help-closed

main=$(wait_window '^Whole') || fail "no main window after the help"
activate "$main"
xdotool key ctrl+q
timeout 30 bash -c "while kill -0 $pid 2>/dev/null; do sleep 0.1; done" || fail "Ctrl+Q left the program running"
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || fail "the program quit with status $status"
INNER

# Only the selected file, with its type and creator in extended attributes (no ._ file).
[ "$(ls -A "$work/out")" = "Picture" ] || { echo "FAIL: extracted: $(ls -A "$work/out")" >&2; exit 1; }
macptopbm "$work/out/Picture" | pnmtopnm -plain >"$work/got.plain" ||
  { echo "FAIL: macptopbm could not read the extracted file" >&2; exit 1; }
pnmtopnm -plain "$work/expected.pbm" >"$work/expected.plain"
cmp -s "$work/got.plain" "$work/expected.plain" ||
  { echo "FAIL: the extracted picture differs from the one put on the disk" >&2; exit 1; }
info=$(getfattr --only-values -n user.com.apple.FinderInfo "$work/out/Picture" | head -c 8)
[ "$info" = "PNTGMPNT" ] || { echo "FAIL: type and creator are '$info'" >&2; exit 1; }
[ "$(sha256sum <"$work/Whole.image")" = "$before" ] || { echo "FAIL: the disk image changed" >&2; exit 1; }
echo "Screenshots in $shots (whole-*.png)"
