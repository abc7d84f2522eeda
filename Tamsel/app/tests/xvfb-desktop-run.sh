#!/usr/bin/env bash
# The program on a desktop with no session bus and no program for folders, under Xvfb: a
# floppy opens at the default size with the preview open (its picture selected); an extraction
# ends with "Done", and only after that alert is closed does the alert that says where the
# files are come up (no file manager could show them), its path selectable; Ctrl+Q ends the
# program. Ctrl+Q while a later extraction still writes asks first; left unanswered, the job's
# end takes the question away and ends the program; answered Stop and Quit, the program ends
# once the job has; no "Done" either way. A launch after it starts a new program with its own
# window. Screenshots go to
# the shots folder (desktop-*.png) for a person to look at.
#   xvfb-desktop-run.sh <morvane> <shots folder>
set -euo pipefail
program=$1
shots=$2
mkdir -p "$shots"
here=$(dirname "$0")
source "$here/xvfb-common.sh"
private_session
# No desktop data at all: nothing is registered to open a folder.
export XDG_DATA_DIRS="$work/no-desktop-data" XDG_CONFIG_DIRS="$work/no-desktop-config"
unset DBUS_SESSION_BUS_ADDRESS

pbmmake -white 576 720 >"$work/white.pbm"
pbmmake -black 160 160 >"$work/block.pbm"
pnmpaste "$work/block.pbm" 200 200 "$work/white.pbm" | pbmtomacp >"$work/picture.mac"
dd if=/dev/zero of="$work/floppy.raw" bs=1024 count=800 status=none
hformat -l Desk "$work/floppy.raw" >/dev/null
hmount "$work/floppy.raw" >/dev/null
hcopy -r "$work/picture.mac" ":Picture" && hattrib -t PNTG -c MPNT ":Picture" && humount >/dev/null
python3 "$here/dc42.py" "$work/floppy.raw" "$work/Desk.image" Desk
mkdir "$work/out"

xvfb-run -a -s "-screen 0 1400x900x24" bash -s "$program" "$work" "$shots" "$here" <<'INNER'
set -euo pipefail
program=$1 work=$2 shots=$3
run_name=desktop shot_delay=0.5
source "$4/xvfb-common.sh"
visible() { xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; }

"$program" "$work/Desk.image" &
pid=$!
main=$(wait_window '^Desk — ' 60) || fail "no window for Desk.image"
eval "$(xdotool getwindowgeometry --shell "$main")"
[ "$WIDTH" -eq 1240 ] && [ "$HEIGHT" -eq 780 ] || fail "the window starts at ${WIDTH}x${HEIGHT}"
activate "$main"
xdotool mousemove --window "$main" 520 $((HEIGHT - 120)) click 1
xdotool sleep 0.3
xdotool type --delay 80 "Pic"
xdotool sleep 1.5
import -window "$main" "$shots/desktop-default-size.png"

# Extract; "Done" first, then the alert that says where the files went.
activate "$main"
xdotool key ctrl+e
wait_window '^Extract Files$' >/dev/null || fail "Ctrl+E showed no extract sheet"
press_until_gone '^Extract Files$' Return || fail "Return left the extract sheet up"
panel=$(wait_window '^Choose where to save the files') || fail "no folder panel"
activate "$panel"
xdotool sleep 0.5
xdotool type --delay 20 "$work/out"
press_until_gone '^Choose where to save the files' Return || fail "Return left the folder panel up"
wait_window '^Done$' 60 >/dev/null || fail "no alert at the end of the job"
xdotool sleep 1.5
visible 'Show the Folder' && fail "the folder alert came up over Done"
shot done
press_until_gone '^Done$' Return || fail "Return left the job's alert up"
wait_window 'Show the Folder' 60 >/dev/null || fail "nothing said where the files are"
shot reveal-alert
press_until_gone 'Show the Folder' Return || fail "Return left the folder alert up"
[ -f "$work/out/Picture" ] || fail "nothing was extracted"

main=$(wait_window '^Desk') || fail "no main window after the alerts"
activate "$main"
xdotool key ctrl+q
timeout 30 bash -c "while kill -0 $pid 2>/dev/null; do sleep 0.1; done" || fail "Ctrl+Q left the program running"
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || fail "the program quit with status $status"

# Ctrl+Q while an extraction is still writing (strace holds its first extended attribute back
# for 8 seconds) asks first. Left unanswered, the job's end takes the question away; answered
# Stop and Quit, the program waits for the job. Either way no "Done" comes and the program
# ends with status 0.
quit_during_job() { # quit_during_job <answer: none|stop> <files in out afterwards>
  strace -f -qq --seccomp-bpf -e trace=fsetxattr -e inject=fsetxattr:delay_enter=8000000 -o /dev/null \
    "$program" "$work/Desk.image" &
  local pid=$! main panel status
  main=$(wait_window '^Desk — ' 60) || fail "no window for Desk.image under strace"
  activate "$main"
  xdotool key ctrl+e
  wait_window '^Extract Files$' >/dev/null || fail "Ctrl+E showed no extract sheet"
  press_until_gone '^Extract Files$' Return || fail "Return left the extract sheet up"
  panel=$(wait_window '^Choose where to save the files') || fail "no folder panel"
  activate "$panel"
  xdotool sleep 0.5
  xdotool type --delay 20 "$work/out"
  press_until_gone '^Choose where to save the files' Return || fail "Return left the folder panel up"
  activate "$main"
  xdotool key ctrl+q
  question=$(wait_window '^Morvane$' 20) || fail "Ctrl+Q during the job asked nothing"
  shot "quit-question-$1"
  if [ "$1" = stop ]; then
    # Keep Working has the focus; Stop and Quit is the button before it.
    activate "$question"
    xdotool key shift+Tab space
  fi
  for _ in $(seq 1 300); do
    kill -0 "$pid" 2>/dev/null || break
    visible '^Done$' && fail "Done came up while quitting ($1)"
    xdotool sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && fail "the program was still running after its job ended ($1)"
  status=0
  wait "$pid" || status=$?
  [ "$status" -eq 0 ] || fail "the program quit with status $status ($1)"
  [ "$(ls "$work/out" | wc -l)" -eq "$2" ] || fail "the extraction wrote: $(ls "$work/out") ($1)"
}
quit_during_job none 2
quit_during_job stop 3

# A launch after it is a program of its own, not a hand-over to the one that quit.
"$program" &
next=$!
wait_window '^Morvane$' 60 >/dev/null || fail "the next launch showed no window"
kill -0 "$next" 2>/dev/null || fail "the next launch did not stay"
shot relaunched
main=$(wait_window '^Morvane$') || fail "no window to quit"
activate "$main"
xdotool key ctrl+q
timeout 30 bash -c "while kill -0 $next 2>/dev/null; do sleep 0.1; done" || fail "Ctrl+Q left the second program running"
wait "$next" || true
INNER
echo "Screenshots in $shots (desktop-*.png)"
