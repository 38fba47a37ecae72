#!/usr/bin/env bash
# Plays a kelvorpw image in openMSX with the player cartridge (build/player/player.rom):
#   scripts/play-msx.sh IMAGE [--nowait] [--video FILE.avi] [--rom PLAYER.rom] [--sector N]
# In a window where there is a display; headless otherwise (or with --video),
# recording picture and sound to FILE.avi (default: IMAGE with .avi) until the
# end of playback. --nowait is for images converted with /N. --sector N puts the
# image at sector N of the card, for a cartridge made by
# player/set-start-sector.sh for N.
#
# A headless run stops with exit status 1 when playback has not ended in
# the time the image can last at most: every sound sample takes at least the
# 4 bytes of LD A,n and OUT (n),A, so the stream runs through at least
# 4 x 15750 = 63000 bytes a second, and an image of S bytes plays for at most
# S / 63000 seconds (plus a margin for the start).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=../player/forward-signals.sh
. "$root/player/forward-signals.sh"
usage() {
  echo "usage: $(basename "$0") IMAGE [--nowait] [--video FILE.avi] [--rom PLAYER.rom] [--sector N]" >&2
  exit 2
}
[ $# -ge 1 ] || usage
image=$1
shift
nowait=() video="" rom="" sector=()
while [ $# -gt 0 ]; do
  case $1 in
    --nowait) nowait=(--nowait); shift ;;
    --video) [ $# -ge 2 ] || usage; video=$2; shift 2 ;;
    --rom) [ $# -ge 2 ] || usage; rom=$2; shift 2 ;;
    --sector) [ $# -ge 2 ] || usage; sector=(--sector "$2"); shift 2 ;;
    *) usage ;;
  esac
done
[ -f "$image" ] || { echo "$(basename "$0"): cannot read $image" >&2; exit 1; }
if [ -z "$rom" ]; then
  rom="$root/build/player/player.rom"
  if [ ! -f "$rom" ]; then
    bash "$root/scripts/deps.sh"
    cmake -S "$root" -B "$root/build" >/dev/null
    cmake --build "$root/build" --target player_rom
  fi
fi
if [ -z "$video" ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  video="${image%.*}.avi"
fi
if [ -n "$video" ]; then
  case $video in /*) ;; *) video="$PWD/$video" ;; esac
  bytes_per_second=$((4 * 15750))
  limit=$(( ($(stat -c %s "$image") + bytes_per_second - 1) / bytes_per_second + 10 ))
  echo "recording to $video (in real time, until playback ends; at most $limit s)"
  run_forwarding env KELVORPW_RECORD="$video" KELVORPW_TIME_LIMIT="$limit" \
    "$root/player/openmsx-run.sh" --headless --rom "$rom" --image "$image" "${nowait[@]}" "${sector[@]}" \
    -- -script "$root/player/play.tcl"
  die_by_forwarded_signal
  if [ "$run_status" -ne 0 ]; then
    echo "$(basename "$0"): openMSX ended with exit status $run_status" >&2
    exit "$run_status"
  fi
  [ -s "$video" ] || { echo "$(basename "$0"): openMSX wrote no video" >&2; exit 1; }
  echo "wrote $video"
else
  exec "$root/player/openmsx-run.sh" --rom "$rom" --image "$image" "${nowait[@]}" "${sector[@]}" \
    -- -script "$root/player/play.tcl"
fi
