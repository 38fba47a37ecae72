#!/usr/bin/env bash
# Builds everything and runs every test: once in a normal build, once under
# AddressSanitizer and UndefinedBehaviorSanitizer, and once optimised as a
# Release build (whose -O3 brings warnings of its own), each with warnings as
# errors. The player's openMSX tests (label openmsx) and the Windows build's
# tests under wine (label wine) run in the normal build only. Then each fuzz
# target runs for 12 seconds, a minute in all (scripts/fuzz.sh), so that one
# that no longer builds or fails at once is caught.
#
# The builds are folders of the script's own under build-test/ (normal, asan,
# release, windows, fuzz): a build/ of the developer's is left as it is.
#
# What a fresh Debian 12 machine lacks is installed first when run as root
# (scripts/deps.sh, as CI runs it). Otherwise the packages for the builds must
# be there; without clang and its libFuzzer runtime the fuzz targets are
# skipped, and without mingw-w64 and wine64 the Windows build, each said so.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out=$root/build-test
jobs=$(nproc)
export KELVORPW_WERROR=ON
bash scripts/deps.sh
skipped=()
fuzz=yes
if ! bash scripts/deps.sh fuzz; then
  fuzz=
  skipped+=("the fuzz targets")
  echo "test.sh: the fuzz targets are skipped: clang or its libFuzzer runtime is missing (above)" >&2
fi
# The Windows build (scripts/build-windows.sh); the normal build's tests then
# run its programs under wine too (label wine).
windows_bin=
if bash scripts/deps.sh windows; then
  bash scripts/build-windows.sh "$out/windows"
  windows_bin=$out/windows/bin
else
  skipped+=("the Windows build and its tests under wine")
  echo "test.sh: the Windows build and its tests under wine are skipped: mingw-w64 or wine64 is missing (above)" >&2
fi
cmake -S . -B "$out/normal" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVORPW_WERROR=ON \
  -DKELVORPW_WINDOWS_BIN="$windows_bin" >/dev/null
cmake --build "$out/normal" -j "$jobs"
(cd "$out/normal" && ctest --output-on-failure -j "$jobs")
cmake -S . -B "$out/asan" -DCMAKE_BUILD_TYPE=Debug -DKELVORPW_SANITIZE=ON -DKELVORPW_BENCH=OFF \
  -DKELVORPW_WERROR=ON >/dev/null
cmake --build "$out/asan" -j "$jobs"
(cd "$out/asan" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j "$jobs" -LE openmsx)
cmake -S . -B "$out/release" -DCMAKE_BUILD_TYPE=Release -DKELVORPW_BENCH=OFF -DKELVORPW_WERROR=ON >/dev/null
cmake --build "$out/release" -j "$jobs"
(cd "$out/release" && ctest --output-on-failure -j "$jobs" -LE openmsx)
if [ -n "$fuzz" ]; then
  FUZZ_BUILD=$out/fuzz bash scripts/fuzz.sh all 12
fi
if [ ${#skipped[@]} -gt 0 ]; then
  printf -v list '%s; ' "${skipped[@]}"
  echo "test.sh: the tests passed, but these were skipped (see above): ${list%; }" >&2
fi
