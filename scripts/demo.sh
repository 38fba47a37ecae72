#!/usr/bin/env bash
# Builds kelvorpw and shows it at work, each run in a folder of its own under
# out/demo: the command line, the check of the soundtrack wave file, the
# conversion of a sample clip, and the image played by kelvorpw-play.
# The programs and the player cartridge are built in build/ (target
# programs), which is configured only when it is not yet (a build/ of the
# developer's keeps its settings).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build build -j "$(nproc)" --target programs
bin="$PWD/build/src/driver/kelvorpw"
fixture="$PWD/build/tools/fixture/kelvorpw-fixture"
player="$PWD/build/src/playback/kelvorpw-play"
demo="$PWD/out/demo"
rm -rf "$demo"
mkdir -p "$demo"

# Runs kelvorpw in folder $1 with the remaining arguments and shows its exit status.
show() {
  local dir="$1"; shift
  echo "\$ kelvorpw $*    (in out/demo/$(basename "$dir"))"
  local status=0
  (cd "$dir" && "$bin" "$@") || status=$?
  echo "[exit status $status]"
  echo
}

echo "The first five runs are meant to fail: they show kelvorpw's messages for bad input"
echo "(no wave file, a stray argument, a stereo and a 44.1 kHz wave file, no pictures)."
echo
mkdir -p "$demo/empty"
show "$demo/empty"

mkdir -p "$demo/usage"
show "$demo/usage" /O

mkdir -p "$demo/stereo/img"
"$fixture" wav "$demo/stereo/img/img.wav" --channels 2
show "$demo/stereo"

mkdir -p "$demo/44k/img"
"$fixture" wav "$demo/44k/img/img.wav" --rate 44100
show "$demo/44k"

# A wave file that passes; without pictures the conversion stops at the first one.
mkdir -p "$demo/wave-only/img"
"$fixture" wav "$demo/wave-only/img/img.wav"
show "$demo/wave-only"

# The conversion: a 10-second sample clip (300 pictures of mixed content with
# its sound track) in the default input folder ./img, converted as a whole with
# /V. A dropped last pair takes the picture after the range, so /END stays two
# pictures below the clip's length.
clip="$demo/clip"
mkdir -p "$clip"
"$fixture" clip "$clip/img" --pictures 300 --kind mixed --seed 1
echo "Now the conversion of a 10-second sample clip, which is meant to succeed."
echo
echo "\$ kelvorpw /END 298 /V    (in out/demo/clip)"
status=0
(cd "$clip" && "$bin" /END 298 /V > console.txt) || status=$?
# The progress lines end in \r; show the last one (without the blanks that
# overwrite a longer line) and what follows it.
tr '\r' '\n' < "$clip/console.txt" | sed 's/ *$//' | tail -n 4
echo "[exit status $status]"
if [ "$status" -eq 0 ]; then
  dropped=$(grep -ao '[0-9]* frame(s) drop' "$clip/console.txt" | cut -d' ' -f1)
  echo "image file: out/demo/clip/KELVORPW.IMG, $(stat -c %s "$clip/KELVORPW.IMG") bytes, $dropped frames dropped"
fi

# The image played on the simulated machine: its sound, every picture it
# shows and a video of the screen, next to the image file.
if [ "$status" -eq 0 ]; then
  echo
  echo "\$ kelvorpw-play KELVORPW.IMG --wav play.wav --frames pics --video play.y4m    (in out/demo/clip)"
  (cd "$clip" && "$player" KELVORPW.IMG --wav play.wav --frames pics --video play.y4m > play-report.txt)
  head -n 4 "$clip/play-report.txt"
  tail -n 1 "$clip/play-report.txt"
  echo "sound: out/demo/clip/play.wav, pictures: out/demo/clip/pics/ ($(ls "$clip/pics" | grep -c png) files), video: out/demo/clip/play.y4m"
  echo "full report: out/demo/clip/play-report.txt"
fi
