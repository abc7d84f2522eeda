#!/usr/bin/env bash
# Files whose names start with "-" under Xvfb: given after "--", the first launch (with Qt's own
# -platform option) opens one in its window (the title names it); later launches hand theirs to that window, given as ./-name
# or after "--", even one named like an option (--list-samples, -h), and exit at once with
# nothing printed; a launch with an unknown option is refused with status 2 and hands nothing
# over. Ctrl+Q ends the program. The last screenshot is command-line-*.png in the shots folder.
#   xvfb-command-line.sh <morvane> <shots folder>
set -euo pipefail
program=$1
shots=$2
mkdir -p "$shots"
here=$(dirname "$0")
source "$here/xvfb-common.sh"
private_session

dd if=/dev/zero of="$work/disk.raw" bs=1024 count=800 status=none
hformat -l Dashes "$work/disk.raw" >/dev/null
python3 "$here/dc42.py" "$work/disk.raw" "$work/-x.image" Dashes
for name in -y.image --list-samples -h -z.image; do cp "$work/-x.image" "$work/$name"; done

xvfb-run -a -s "-screen 0 1400x900x24" bash -s "$program" "$work" "$shots" "$here" <<'INNER'
set -euo pipefail
program=$1 work=$2 shots=$3
run_name=command-line shot_delay=0.5
source "$4/xvfb-common.sh"
wm_name() { xprop -id "$1" WM_NAME | sed -e 's/^[^"]*"//' -e 's/"$//'; }
# Waits until the window's title names the file $2.
titled() {
  timeout 60 bash -c "until xprop -id $1 WM_NAME | grep -qF -- ' — $2 · '; do sleep 0.1; done"
}
cd "$work"

# Qt's own options still go to Qt.
"$program" -platform xcb -- -x.image &
first=$!
main=$(wait_window '^Dashes' 60) || fail "no window for -x.image given after --"
titled "$main" "-x.image" || fail "the first window's title is $(wm_name "$main")"

# Each later launch hands its file to the first window and leaves at once, printing nothing.
while IFS='|' read -r arguments file; do
  read -ra args <<<"$arguments"
  status=0
  timeout 30 "$program" "${args[@]}" >"$work/out" 2>"$work/err" || status=$?
  [ "$status" = 0 ] || fail "morvane $arguments exited with $status: $(cat "$work/err")"
  [ ! -s "$work/out" ] || fail "morvane $arguments printed: $(cat "$work/out")"
  titled "$main" "$file" || fail "morvane $arguments did not open $file; the title is $(wm_name "$main")"
done <<'CASES'
./-y.image|-y.image
-- --list-samples|--list-samples
-- -h|-h
CASES

# An unknown option is refused before anything is handed over.
status=0
timeout 30 "$program" -z.image >"$work/out" 2>"$work/err" || status=$?
[ "$status" = 2 ] || fail "morvane -z.image exited with $status, not 2"
grep -qF "unknown option '-z.image'" "$work/err" || fail "morvane -z.image said: $(cat "$work/err")"
kill -0 "$first" || fail "the first program ended"
shot handed-over

activate "$main"
xdotool key ctrl+q
timeout 30 bash -c "while kill -0 $first 2>/dev/null; do sleep 0.1; done" || fail "Ctrl+Q left the program running"
wait "$first" || fail "the program exited with $?"
INNER
echo "Screenshot in $shots (command-line-*.png)"
