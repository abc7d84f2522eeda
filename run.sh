#!/usr/bin/env bash
# Installs what is missing, builds Morvane (Release) and starts it with the arguments given:
#   ./run.sh [disk image or classic file]...
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVANE_TESTS=OFF >/dev/null
cmake --build "$build" --target morvane -j "$(nproc)"
exec "$build/bin/morvane" "$@"
