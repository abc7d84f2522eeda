#!/usr/bin/env bash
# Time from exec of morvane to its window being mapped, as the X server sees it, under
# Xvfb; median of 10 runs. Run with a Release build:
#   xvfb-run -a bench/startup-xvfb.sh build/bench/bin/morvane
set -euo pipefail
program=$1
times=()
for run in $(seq 1 10); do
  runtime=$(mktemp -d)
  chmod 700 "$runtime"
  start=$(date +%s%N)
  XDG_RUNTIME_DIR=$runtime QT_QPA_PLATFORM=xcb "$program" &
  pid=$!
  # Polled every 5 ms: `xdotool search --sync` sleeps half a second between its looks.
  until xdotool search --onlyvisible --name '^Morvane$' >/dev/null 2>&1; do sleep 0.005; done
  end=$(date +%s%N)
  kill "$pid"; wait "$pid" 2>/dev/null || true
  rm -rf "$runtime"
  times+=($(( (end - start) / 1000000 )))
done
sorted=($(printf '%s\n' "${times[@]}" | sort -n))
echo "exec to mapped window, median of 10: $(( (sorted[4] + sorted[5]) / 2 )) ms (fastest ${sorted[0]}, slowest ${sorted[9]})"
