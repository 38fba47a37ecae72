#!/usr/bin/env bash
# Builds everything and runs every test: once in a normal build, once under
# AddressSanitizer and UndefinedBehaviorSanitizer, and once optimised as a
# Release build (whose -O3 brings warnings of its own). The player's openMSX
# tests (label openmsx) and the Windows build's tests under wine (label wine)
# run in the normal build only. Then each fuzz target
# runs for 12 seconds, a minute in all (scripts/fuzz.sh), so that one that no
# longer builds or fails at once is caught.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh fuzz
jobs=$(nproc)
# The Windows build (scripts/build-windows.sh); the normal build's tests then
# run its programs under wine too (label wine).
windows_bin=
if bash scripts/deps.sh windows; then
  bash scripts/build-windows.sh build-windows
  windows_bin=$(pwd)/build-windows/bin
else
  echo "test.sh: the Windows build and its tests under wine are skipped: mingw-w64 or wine64 is missing" >&2
fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVORPW_WINDOWS_BIN="$windows_bin" >/dev/null
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs")
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DKELVORPW_SANITIZE=ON -DKELVORPW_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j "$jobs" -LE openmsx)
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DKELVORPW_BENCH=OFF >/dev/null
cmake --build build-release -j "$jobs"
(cd build-release && ctest --output-on-failure -j "$jobs" -LE openmsx)
bash scripts/fuzz.sh all 12
