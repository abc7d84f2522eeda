#!/usr/bin/env bash
# Documents and the batch sheet under Xvfb, for a person to look at: the Sampler's MacWrite
# letter, copied out as MacBinary by hfsutils, is previewed inside an HFS floppy made by
# hfsutils and then opened on its own, where the single-document front and the inspector's
# preview show it from its first line. A second document handed to the running window, and a
# click on the letter in the sidebar, bring the letter's front back with the same preview. Last,
# the batch sheet (Ctrl+Alt+E) is given the floppy's folder as its source, converts it into
# another folder, and is then given the same folder as its output: the sheet, still open, says
# why that folder was refused in place of the run's report. With no session bus and no program
# for folders, the end of the run brings the alert that says where the index is. Screenshots go
# to the shots folder (documents-*.png).
#   xvfb-documents.sh <morvane> <shots folder> [<morvane-write-samples>]
set -euo pipefail
program=$1
shots=$2
mkdir -p "$shots"
here=$(dirname "$0")
source "$here/xvfb-common.sh"
private_session

writer=${3:-$(dirname "$program")/morvane-write-samples}
# The Sampler's MacWrite letter, copied out as MacBinary by hfsutils (the DiskCopy 4.2 image's
# disk follows its 84-byte header), then put on a floppy of its own and kept as a loose file.
"$writer" "$work"
tail -c +85 "$work/Sampler.image" | head -c 819200 >"$work/sampler.raw"
hmount "$work/sampler.raw" >/dev/null
hcopy -m ":Documents:Letter to Aunt Ida" "$work/Letter.bin"
hcopy -m ":Documents:Recipe - Pancakes" "$work/Recipe.bin" && humount >/dev/null
mkdir "$work/Floppies"
dd if=/dev/zero of="$work/floppy.raw" bs=1024 count=800 status=none
hformat -l Letters "$work/floppy.raw" >/dev/null
hmount "$work/floppy.raw" >/dev/null
hcopy -m "$work/Letter.bin" ":" && humount >/dev/null
python3 "$here/dc42.py" "$work/floppy.raw" "$work/Floppies/Letters.image" Letters
mkdir "$work/Converted"

xvfb-run -a -s "-screen 0 1400x900x24" bash -s "$program" "$work" "$shots" "$here" <<'INNER'
set -euo pipefail
program=$1 work=$2 shots=$3
run_name=documents shot_delay=0.8
source "$4/xvfb-common.sh"
quit() {
  activate "$1"
  xdotool key ctrl+q
  timeout 30 bash -c "while kill -0 $2 2>/dev/null; do sleep 0.1; done" || fail "Ctrl+Q left the program running"
  wait "$2" || true
}

# Inside the floppy: typing the letter's first letters selects it; the inspector previews it.
"$program" "$work/Floppies/Letters.image" &
pid=$!
main=$(wait_window '^Letters' 60) || fail "no window for the floppy"
eval "$(xdotool getwindowgeometry --shell "$main")"
activate "$main"
xdotool mousemove --window "$main" 520 $((HEIGHT - 120)) click 1
xdotool sleep 0.5
xdotool type --delay 80 "Let"
xdotool sleep 2
shot image-preview
quit "$main" "$pid"

# On its own: the single-document front, with the preview in the inspector. Nothing on this
# desktop shows folders, so the batch run's end below says where its index is.
XDG_DATA_DIRS="$work/no-desktop-data" XDG_CONFIG_DIRS="$work/no-desktop-config" DBUS_SESSION_BUS_ADDRESS= \
  "$program" "$work/Letter.bin" &
pid=$!
main=$(wait_window 'Letter' 60) || fail "no window for the letter"
xdotool sleep 2
shot loose-document

# A second document handed to the running window, then the letter again from the sidebar (its
# row is the first): the same front, and the same preview beside it.
"$program" "$work/Recipe.bin" || fail "the second launch failed"
timeout 30 bash -c "until xdotool getwindowname $main | grep -q Recipe; do sleep 0.2; done" ||
  fail "the window did not show the second document"
xdotool sleep 2
shot second-document
activate "$main"
xdotool mousemove --window "$main" 100 100 click 1
timeout 30 bash -c "until xdotool getwindowname $main | grep -q Letter; do sleep 0.2; done" ||
  fail "the sidebar did not bring the letter back"
xdotool sleep 2
shot loose-document-again
# The inspector (right of the detail column) is as it was when the letter was opened.
inspector=360x600+860+60
differing=$(compare -metric AE -fuzz 10% "$shots/documents-loose-document.png" \
  "$shots/documents-loose-document-again.png" -crop "$inspector" null: 2>&1 | cut -d' ' -f1) || true
[ "${differing%.*}" -lt 200 ] || fail "the letter's preview did not come back ($differing pixels differ)"

# The batch sheet: the floppies' folder as source, then as output.
activate "$main"
xdotool key ctrl+alt+e
wait_window '^Convert a Folder of Disk Images$' >/dev/null || fail "Ctrl+Alt+E showed no batch sheet"
shot batch-sheet
# Choose Folder… is the sheet's first control.
sheet=$(wait_window '^Convert a Folder of Disk Images$')
activate "$sheet"
xdotool key space
panel=$(wait_window '^Choose a folder of disk images') || fail "Choose Folder… showed no panel"
activate "$panel"
xdotool sleep 0.5
xdotool type --delay 20 "$work/Floppies"
press_until_gone '^Choose a folder of disk images' Return || fail "Return left the source panel up"
xdotool sleep 1
shot batch-source
# A run into another folder; its end says where the index is, and the sheet shows the report.
sheet=$(wait_window '^Convert a Folder of Disk Images$')
activate "$sheet"
xdotool key Return
panel=$(wait_window '^Choose where to save the files') || fail "Convert… showed no folder panel"
activate "$panel"
xdotool sleep 0.5
xdotool type --delay 20 "$work/Converted"
press_until_gone '^Choose where to save the files' Return || fail "Return left the output panel up"
wait_window 'Show the Folder' 60 >/dev/null || fail "nothing said where the index is"
[ -f "$work/Converted/index.html" ] || fail "the run wrote no index"
shot batch-reveal-alert
press_until_gone 'Show the Folder' Return || fail "Return left the folder alert up"
xdotool sleep 1
shot batch-report
# Then the source folder as output: refused, in place of that report.
sheet=$(wait_window '^Convert a Folder of Disk Images$')
activate "$sheet"
xdotool key Return
panel=$(wait_window '^Choose where to save the files') || fail "Convert… showed no folder panel"
activate "$panel"
xdotool sleep 0.5
xdotool type --delay 20 "$work/Floppies"
press_until_gone '^Choose where to save the files' Return || fail "Return left the output panel up"
xdotool sleep 1
shot batch-refused
wait_window '^Convert a Folder of Disk Images$' 5 >/dev/null || fail "the batch sheet closed after the refusal"
press_until_gone '^Convert a Folder of Disk Images$' Escape || fail "Escape left the batch sheet up"
[ -z "$(ls -A "$work/Floppies" | grep -v '^Letters.image$')" ] || fail "something was written into the source folder"
quit "$main" "$pid"
INNER
echo "Screenshots in $shots (documents-*.png)"
