#!/usr/bin/env bash
# Plays a kelvorpw image in openMSX with the player cartridge (build/player/player.rom):
#   scripts/play-msx.sh IMAGE [--nowait] [--video FILE.avi] [--rom PLAYER.rom]
# In a window where there is a display; headless otherwise (or with --video),
# recording picture and sound to FILE.avi (default: IMAGE with .avi) until the
# end of playback. --nowait is for images converted with /N.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
usage() {
  echo "usage: $(basename "$0") IMAGE [--nowait] [--video FILE.avi] [--rom PLAYER.rom]" >&2
  exit 2
}
[ $# -ge 1 ] || usage
image=$1
shift
nowait=() video="" rom=""
while [ $# -gt 0 ]; do
  case $1 in
    --nowait) nowait=(--nowait); shift ;;
    --video) [ $# -ge 2 ] || usage; video=$2; shift 2 ;;
    --rom) [ $# -ge 2 ] || usage; rom=$2; shift 2 ;;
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
  echo "recording to $video (in real time, until playback ends)"
  KELVORPW_RECORD="$video" "$root/player/openmsx-run.sh" --headless --rom "$rom" --image "$image" "${nowait[@]}" \
    -- -script "$root/player/play.tcl"
  [ -s "$video" ] || { echo "$(basename "$0"): openMSX wrote no video" >&2; exit 1; }
  echo "wrote $video"
else
  "$root/player/openmsx-run.sh" --rom "$rom" --image "$image" "${nowait[@]}" -- -script "$root/player/play.tcl"
fi
