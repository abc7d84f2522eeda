# Sourced by the Xvfb runs of the program.
#
# Outside the X server, private_session gives the run a folder of its own, $work (removed on
# exit), and puts the runtime folder, home, settings, cache and data there, so that runs side by
# side never meet; the program is to use X.
#
# Inside it, with $shots, $run_name (the screenshots' prefix) and $shot_delay set: fail, shot
# and the helpers that find windows and press keys in them.

private_session() {
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  export XDG_RUNTIME_DIR="$work/runtime"
  mkdir -m 700 "$XDG_RUNTIME_DIR"
  export HOME="$work" # hfsutils keeps its current volume there; the program its settings
  export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" XDG_DATA_HOME="$work/data"
  export QT_QPA_PLATFORM=xcb
  unset WAYLAND_DISPLAY
}

fail() { echo "FAIL: $*" >&2; import -window root "$shots/$run_name-failure.png" || true; exit 1; }
shot() { xdotool sleep "$shot_delay"; import -window root "$shots/$run_name-$1.png"; }
window_named() { xdotool search --sync --onlyvisible --name "$1" 2>/dev/null | head -n 1; }
wait_window() { timeout "${2:-30}" bash -c "$(declare -f window_named); window_named '$1'"; }
activate() { xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowfocus --sync "$1" 2>/dev/null || true; }
# Presses a key in the window named $1 until that window is gone (at most 20 tries). The id
# is looked up afresh each time: Qt may replace a dialog's X window while it is being shown,
# and a key sent to the old id fails. A completion list may also take the first Return.
press_until_gone() {
  for _ in $(seq 1 20); do
    local id
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1) || true
    [ -n "$id" ] || return 0
    activate "$id"
    xdotool key "$2" 2>/dev/null || true
    xdotool sleep 0.3
  done
  return 1
}
