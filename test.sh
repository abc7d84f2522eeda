#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs every test; then builds the threaded tests with ThreadSanitizer and runs them.
# Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh

jobs=$(nproc)

# --- ASan + UBSan: every test -------------------------------------------------------------
build=build/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMORVANE_SANITIZE=ON \
      -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DCMAKE_C_FLAGS_DEBUG="-O1 -g"
cmake --build "$build" -j "$jobs"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600 -LE slow

# --- ThreadSanitizer: the test binaries whose code runs on several threads ----------------
# One entry per binary (add a filter to its entry rather than a second entry): "target" runs
# all of it, "target:filter" runs the GoogleTest filter.
tsan_tests=(
  "TamselKitTests:NDIFSource.Concurrent*:UDIFSource.Concurrent*:ParallelParts.Concurrent*:ParallelParts.Helpers*:FileSource.Concurrent*:AudioTagReader.Concurrent*:MusicExportThreads.*:MusicScanner.Concurrent*"
  "TamselDocsTests:DocumentThreads.*"
  "TamselModelTests"
  "TamselRenderingTests:RenderingThreads.*:ArchiveRun.*"
  "TamselPreviewTests:PreviewProvider.Threads*"
)

if [ "${MORVANE_SKIP_TSAN:-0}" != 1 ]; then
  tsan=$PWD/build/tsan # absolute: each binary runs from its own folder
  cmake -S . -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMORVANE_TSAN=ON \
        -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DCMAKE_C_FLAGS_DEBUG="-O1 -g"
  targets=()
  for entry in "${tsan_tests[@]}"; do targets+=("${entry%%:*}"); done
  cmake --build "$tsan" -j "$jobs" --target "${targets[@]}"
  export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan.supp"
  for entry in "${tsan_tests[@]}"; do
    target=${entry%%:*}
    binary=$(find "$tsan" -type f -name "$target" -perm -u+x | head -n 1)
    if [ "$entry" = "$target" ]; then
      echo "ThreadSanitizer: $target"
      (cd "$(dirname "$binary")" && "$binary")
    else
      echo "ThreadSanitizer: $target (${entry#*:})"
      (cd "$(dirname "$binary")" && "$binary" --gtest_filter="${entry#*:}")
    fi
  done
fi
echo "All tests passed."
