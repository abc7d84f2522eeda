#!/usr/bin/env bash
# Shows an update on the bar of a window under Xvfb and presses Ctrl+Alt+Shift+L: the bar
# answers Later and goes. Screenshots before and after go to the shots folder.
#   update-bar-xvfb.sh <update-bar-demo> <shots folder>
set -euo pipefail
program=$1
shots=$2
mkdir -p "$shots"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY

xvfb-run -a -s "-screen 0 1024x600x24" bash -s "$program" "$work" "$shots" <<'INNER'
set -euo pipefail
program=$1 work=$2 shots=$3
fail() { echo "FAIL: $*" >&2; import -window root "$shots/update-bar-failure.png" || true; exit 1; }
"$program" >"$work/out.txt" &
demo=$!
win=$(timeout 60 xdotool search --sync --onlyvisible --name '^Update Bar Demo$' | head -n 1) || fail "no window"
xdotool sleep 0.5
import -window root "$shots/update-bar.png"
for _ in $(seq 1 20); do
  xdotool windowfocus --sync "$win" 2>/dev/null || true
  xdotool key ctrl+alt+shift+l
  xdotool search --onlyvisible --name 'bar gone' >/dev/null 2>&1 && break
  xdotool sleep 0.3
done
timeout 30 xdotool search --sync --onlyvisible --name 'bar gone' >/dev/null || fail "Ctrl+Alt+Shift+L left the bar up"
xdotool sleep 0.3
import -window root "$shots/update-bar-gone.png"
kill "$demo"; wait "$demo" || true
grep -qx 'choice later' "$work/out.txt" || fail "the bar answered: $(cat "$work/out.txt")"
echo "Screenshots in $shots"
INNER
