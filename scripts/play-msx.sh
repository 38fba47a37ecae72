#!/usr/bin/env bash
# Plays a kelvorpw image in openMSX with the player cartridge (build/player/player.rom):
#   scripts/play-msx.sh IMAGE [--nowait] [--video FILE.avi] [--rom PLAYER.rom] [--sector N]
#   scripts/play-msx.sh --card CARD [--pick N] [--nowait] [--video FILE.avi] [--rom PLAYER.rom]
# In a window where there is a display; headless otherwise (or with --video),
# recording picture and sound to FILE.avi (default: IMAGE with .avi) until the
# end of playback. --nowait is for images converted with /N. --sector N puts the
# image at sector N of the card, for a cartridge made by
# player/set-start-sector.sh for N. --card CARD plays a whole card image (a FAT
# card from scripts/make-card.sh, for one): the player's menu comes up, and
# --pick N chooses its N-th video by typing the keys (down N-1 times, Return);
# a headless run picks the first video unless told otherwise.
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
  echo "       $(basename "$0") --card CARD [--pick N] [--nowait] [--video FILE.avi] [--rom PLAYER.rom]" >&2
  exit 2
}
[ $# -ge 1 ] || usage
image="" card="" pick=""
if [ "$1" = --card ]; then
  [ $# -ge 2 ] || usage
  card=$2
  shift 2
else
  image=$1
  shift
fi
nowait=() video="" rom="" sector=()
while [ $# -gt 0 ]; do
  case $1 in
    --pick) [ $# -ge 2 ] && [ -n "$card" ] || usage; pick=$2; shift 2 ;;
    --nowait) nowait=(--nowait); shift ;;
    --video) [ $# -ge 2 ] || usage; video=$2; shift 2 ;;
    --rom) [ $# -ge 2 ] || usage; rom=$2; shift 2 ;;
    --sector) [ $# -ge 2 ] || usage; sector=(--sector "$2"); shift 2 ;;
    *) usage ;;
  esac
done
if [ -n "$pick" ]; then
  case $pick in ''|0*|*[!0-9]*) echo "$(basename "$0"): --pick must be a number from 1 on: $pick" >&2; exit 2 ;; esac
fi
media=${card:-$image}
[ -f "$media" ] || { echo "$(basename "$0"): cannot read $media" >&2; exit 1; }
if [ -n "$card" ]; then
  [ ${#sector[@]} -eq 0 ] || { echo "$(basename "$0"): --sector is for an image, not a card" >&2; exit 2; }
  source=(--card "$card")
else
  source=(--image "$image")
fi
if [ -z "$rom" ]; then
  rom="$root/build/player/player.rom"
  if [ ! -f "$rom" ]; then
    bash "$root/scripts/deps.sh"
    cmake -S "$root" -B "$root/build" >/dev/null
    cmake --build "$root/build" --target player_rom
  fi
fi
if [ -z "$video" ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  video="${media%.*}.avi"
  [ -z "$card" ] || [ -n "$pick" ] || pick=1
fi
menu=()
if [ -n "$pick" ]; then
  # The menu's address, from the routines' symbols beside the cartridge (or
  # the build's).
  syms="$(dirname "$rom")/routines.sym"
  [ -f "$syms" ] || syms="$root/build/player/routines.sym"
  addr=$(awk '$1 == "menu_shown" { print $3 }' "$syms" 2>/dev/null | sed -e 's/^0*//' -e 's/[Hh]$//')
  [ -n "$addr" ] || { echo "$(basename "$0"): no menu_shown in $syms: cannot pick a video" >&2; exit 1; }
  menu=(KELVORPW_PICK="$pick" KELVORPW_MENU="0x$addr")
fi
if [ -n "$video" ]; then
  case $video in /*) ;; *) video="$PWD/$video" ;; esac
  bytes_per_second=$((4 * 15750))
  # A card: the bytes it holds (a sparse file's data), for the longest video.
  if [ -n "$card" ]; then bytes=$(du -B1 "$card" | cut -f1); else bytes=$(stat -c %s "$image"); fi
  limit=$(( (bytes + bytes_per_second - 1) / bytes_per_second + 10 ))
  echo "recording to $video (in real time, until playback ends; at most $limit s)"
  run_forwarding env KELVORPW_RECORD="$video" KELVORPW_TIME_LIMIT="$limit" "${menu[@]}" \
    "$root/player/openmsx-run.sh" --headless --rom "$rom" "${source[@]}" "${nowait[@]}" "${sector[@]}" \
    -- -script "$root/player/play.tcl"
  die_by_forwarded_signal
  if [ "$run_status" -ne 0 ]; then
    echo "$(basename "$0"): openMSX ended with exit status $run_status" >&2
    exit "$run_status"
  fi
  [ -s "$video" ] || { echo "$(basename "$0"): openMSX wrote no video" >&2; exit 1; }
  echo "wrote $video"
else
  exec env "${menu[@]}" "$root/player/openmsx-run.sh" --rom "$rom" "${source[@]}" "${nowait[@]}" "${sector[@]}" \
    -- -script "$root/player/play.tcl"
fi
