#!/usr/bin/env bash
# The sample disk and the sample iPod in the real program under Xvfb, at the default size with
# the preview pane shown. The sample disk opens from the command line; a click gives the file
# table the keys, Right opens the first folder, "Pic" and Right the second, "Read" selects
# Read Me. Then Ctrl+Alt+O asks for a music player and its folder is typed into the panel.
# Each time the key that MORVANE_CELL_REPORT sets up (Ctrl+Alt+Shift+F12) makes the program
# write down every cell in view with the width its text needs by the font's metrics and the
# width it is drawn in: no value of Size, Type / Creator and Modified, or of Track, Time and
# Plays may be cut. Ctrl+Q quits with status 0. The screenshots (columns-*.png) and the
# reports (columns-*.tsv) go to the shots folder.
#   xvfb-columns.sh <morvane> <shots folder> <morvane-write-samples>
set -euo pipefail
program=$1
shots=$2
writer=$3
mkdir -p "$shots"
here=$(dirname "$0")
source "$here/xvfb-common.sh"
private_session
"$writer" "$work/Samples"
"$writer" --ipod "$work"

xvfb-run -a -s "-screen 0 1400x900x24" bash -s "$program" "$work" "$shots" "$here" <<'INNER'
set -euo pipefail
program=$1 work=$2 shots=$3
run_name=columns shot_delay=0.5
source "$4/xvfb-common.sh"
wm_name() { xprop -id "$1" WM_NAME | sed -e 's/^[^"]*"//' -e 's/"$//'; }
report=$work/cells.tsv
# Presses the report key in the main window until the report is there; keeps it as
# columns-$1.tsv.
report_cells() {
  rm -f "$report"
  for _ in $(seq 1 20); do
    activate "$main"
    xdotool key ctrl+alt+shift+F12
    xdotool sleep 0.3
    [ -s "$report" ] && break
  done
  [ -s "$report" ] || fail "no report of the cells for $1"
  cp "$report" "$shots/columns-$1.tsv"
}
# Fails on any cut cell of table $1 in the columns named after it; prints how many were seen.
check_whole() {
  local table=$1
  shift
  local wanted
  wanted=$(printf '%s\n' "$@")
  awk -F'\t' -v table="$table" -v wanted="$wanted" '
    BEGIN { n = split(wanted, list, "\n"); for (i = 1; i <= n; i++) columns[list[i]] = 1 }
    $1 == table && ($2 in columns) { seen++; if ($6 == "cut") { print "cut: " $2 ": " $7 " (" $4 " in " $5 ")" > "/dev/stderr"; bad++ } }
    END { print seen + 0; exit (bad > 0 ? 1 : 0) }' "$report"
}

MORVANE_CELL_REPORT=$report "$program" "$work/Samples/Sampler.image" &
pid=$!
main=$(wait_window '^Sampler — ' 60) || fail "no window for the sample disk"
eval "$(xdotool getwindowgeometry --shell "$main")"
[ "$WIDTH" -eq 1240 ] && [ "$HEIGHT" -eq 780 ] || fail "the window starts at ${WIDTH}x${HEIGHT}"

# Both folders open and Read Me selected, its preview beside the table.
activate "$main"
xdotool mousemove --window "$main" 520 $((HEIGHT - 120)) click 1
xdotool sleep 0.3
xdotool key Home Right
xdotool sleep 0.6
xdotool type --delay 80 "Pic"
xdotool key Right
xdotool sleep 0.6
xdotool type --delay 80 "Read"
xdotool sleep 1.5
import -window "$main" "$shots/columns-files.png"
report_cells files
grep -q $'^Files\tName\t[0-9]*\t.*\tRecipe - Pancakes$' "$report" || fail "the Documents folder is not open"
grep -q $'^Files\tName\t[0-9]*\t.*\tTeapot$' "$report" || fail "the Pictures folder is not open"
seen=$(check_whole Files "Size" "Type / Creator" "Modified") || fail "the file table cuts values"
[ "$seen" -eq 24 ] || fail "the file table showed $seen cells of Size, Type / Creator and Modified, not 24"

# The sample iPod, whose audiobook chapter runs past an hour.
activate "$main"
xdotool key ctrl+alt+o
panel=$(wait_window 'Choose your iPod') || fail "Ctrl+Alt+O showed no folder panel"
activate "$panel"
xdotool sleep 0.5
xdotool type --delay 5 "$work/IPOD"
press_until_gone 'Choose your iPod' Return || fail "Return left the folder panel up"
timeout 60 bash -c "until xprop -id $main WM_NAME | grep -q 'Pocket Jukebox'; do xdotool sleep 0.1; done" ||
  fail "the music player did not open; title was $(wm_name "$main")"
xdotool sleep 1
import -window "$main" "$shots/columns-songs.png"
report_cells songs
grep -q $'^Songs\tTime\t[0-9]*\t.*\t1:02:03$' "$report" || fail "the hour-long song is not in view"
seen=$(check_whole Songs "Track" "Time" "Plays") || fail "the song table cuts values"
[ "$seen" -ge 30 ] || fail "the song table showed only $seen cells of Track, Time and Plays"

activate "$main"
xdotool key ctrl+q
timeout 30 bash -c "while kill -0 $pid 2>/dev/null; do sleep 0.1; done" || fail "Ctrl+Q left the program running"
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || fail "the program quit with status $status"
INNER
echo "Screenshots and cell reports in $shots (columns-*)"
