#!/usr/bin/env bash
# The program's command line on a terminal without a display: --help lines up every option's
# description in one column; an unknown option, or an option used wrongly, is named on stderr
# with the usage, and the program exits with status 2 before it looks for a display or a
# running Morvane.
#   command-line-test.sh <morvane>
set -euo pipefail
program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
fail() { echo "FAIL: $*" >&2; exit 1; }

# Help: every line of the options block starts its description in the same column, and a
# description that goes on to another line continues in that column.
for option in --help -h; do
  "$program" "$option" >"$work/help" || fail "$option exited with $?"
  columns=$(awk '
    /^Options:/ { inside = 1; next }
    inside && /^$/ { exit }
    inside && match($0, /^ +-[^ ]*(, -[^ ]*)?  +/) { print RLENGTH; next }
    inside && match($0, /^ +/) { print RLENGTH }' "$work/help" | sort -u)
  [ -n "$columns" ] || fail "$option printed no options"
  [ "$(wc -l <<<"$columns")" = 1 ] || fail "$option starts descriptions in columns $(tr '\n' ' ' <<<"$columns")"
  for name in --help --version --list-samples; do
    grep -qE "^ +(-[a-z], )?$name  " "$work/help" || fail "$option does not list $name"
  done
  grep -qE '^ +--  ' "$work/help" || fail "$option does not list --"
done

# Mistakes, each with what stderr names. A file whose name starts with "-" is an unknown
# option too, and stderr says how to give it.
cd "$work"
: >./-x.dmg
while IFS='|' read -r arguments named; do
  read -ra args <<<"$arguments"
  status=0
  "$program" "${args[@]}" >"$work/out" 2>"$work/err" || status=$?
  [ "$status" = 2 ] || fail "morvane $arguments exited with $status, not 2"
  [ ! -s "$work/out" ] || fail "morvane $arguments printed to stdout: $(cat "$work/out")"
  head -n 1 "$work/err" | grep -qF -- "morvane: $named" || fail "morvane $arguments said: $(head -n 1 "$work/err")"
  grep -q '^Usage: morvane ' "$work/err" || fail "morvane $arguments showed no usage"
  grep -qE '^ +-h, --help  ' "$work/err" || fail "morvane $arguments showed no options"
  if grep -qi 'display\|qt\.qpa' "$work/err"; then fail "morvane $arguments looked for a display"; fi
done <<'CASES'
--bogus|unknown option '--bogus'
-x.dmg|unknown option '-x.dmg'
--bogus=1 Sample.image|unknown option '--bogus=1'
Sample.image -q|unknown option '-q'
-hv|unknown option '-hv'
--version=2|unexpected value after '--version'
CASES
grep -qF 'give it as ./-x.dmg or after --' <(cd "$work" && "$program" -x.dmg 2>&1 || true) ||
  fail "nothing says how to open the file -x.dmg"
echo "The command line is answered as it should be."
