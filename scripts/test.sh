#!/usr/bin/env bash
# Builds everything and runs every test: once in a normal build, once under
# AddressSanitizer and UndefinedBehaviorSanitizer, and once optimised as a
# Release build (whose -O3 brings warnings of its own). The player's openMSX
# tests (label openmsx) run in the normal build only. Then each fuzz target
# runs for 12 seconds, a minute in all (scripts/fuzz.sh), so that one that no
# longer builds or fails at once is caught.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh fuzz
jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs")
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DKELVORPW_SANITIZE=ON -DKELVORPW_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j "$jobs" -LE openmsx)
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DKELVORPW_BENCH=OFF >/dev/null
cmake --build build-release -j "$jobs"
(cd build-release && ctest --output-on-failure -j "$jobs" -LE openmsx)
bash scripts/fuzz.sh all 12
