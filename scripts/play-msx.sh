#!/usr/bin/env bash
# Plays a kelvorpw image in openMSX with the player cartridge (build/player/player.rom):
#   scripts/play-msx.sh IMAGE [--nowait | --wait] [--video FILE.avi] [--rom PLAYER.rom] [--sector N]
#   scripts/play-msx.sh --card CARD [--pick N] [--nowait] [--video FILE.avi] [--rom PLAYER.rom]
# The options come in any order, before or after the image; --help tells them.
# In a window where there is a display; headless otherwise (or with --video),
# recording picture and sound to FILE.avi (default: IMAGE with .avi) until the
# end of playback. --sector N puts the image at sector N of the card, for a
# cartridge made by player/set-start-sector.sh for N. --card CARD plays a whole
# card image (a FAT card from scripts/make-card.sh, for one): the player's menu
# comes up, and --pick N chooses its N-th video by typing the keys (down N-1
# times, Return); a headless run picks the first video unless told otherwise.
#
# An image (not a card) is played by kelvorpw-play first: a file that is no
# image, or a stream that cannot be played, stops the script at once. It finds
# the machine the image was made for, and the script plays it there and says
# which: the sound device from the image's first sample instruction (the PSG
# at A1h: the MSX2 without the PCM, whose only sound device is its PSG; the
# PCM at A4h: with the turbo R's PCM; another port: without the PCM, and no
# sound), the VDP wait from kelvorpw-play's verdict with and without it (the
# machine with the T9769's wait, or without). --nowait or --wait chooses the
# wait instead (a broken verdict is then only shown). $KELVORPW_PLAY names the
# kelvorpw-play to use.
#
# Installed (cmake --install) the script is PREFIX/bin/kelvorpw-msx and finds
# the cartridge and openMSX's files in PREFIX/share/kelvorpw, kelvorpw-play
# beside itself.
#
# A headless run stops with exit status 1 when playback has not ended in
# the time the image can last at most: every sound sample takes at least the
# 4 bytes of LD A,n and OUT (n),A, so the stream runs through at least
# 4 x 15750 = 63000 bytes a second, and an image of S bytes plays for at most
# S / 63000 seconds (plus a margin for the start).
set -euo pipefail
name=$(basename "$0")
here=$(dirname "$(readlink -f "$0")")

# Where the files are: installed, or in the source tree with its build/.
if [ -f "$here/../share/kelvorpw/openmsx-run.sh" ]; then
  player_dir=$(cd "$here/../share/kelvorpw" && pwd)
  default_rom="$player_dir/player.rom"
  default_play="$here/kelvorpw-play"
  root=""
else
  root=$(cd "$here/.." && pwd)
  player_dir="$root/player"
  default_rom="$root/build/player/player.rom"
  default_play="$root/build/src/playback/kelvorpw-play"
fi
# shellcheck source=../player/forward-signals.sh
. "$player_dir/forward-signals.sh"

usage() {
  echo "usage: $name IMAGE [--nowait | --wait] [--video FILE.avi] [--rom PLAYER.rom] [--sector N]" >&2
  echo "       $name --card CARD [--pick N] [--nowait] [--video FILE.avi] [--rom PLAYER.rom]" >&2
  exit 2
}
help() {
  cat <<EOT
usage: $name IMAGE [--nowait | --wait] [--video FILE.avi] [--rom PLAYER.rom] [--sector N]
       $name --card CARD [--pick N] [--nowait] [--video FILE.avi] [--rom PLAYER.rom]
Plays a kelvorpw image, or a whole card image with the player's menu, in openMSX
with the player cartridge. The options may come in any order, before or after
the image; after -- the next argument is the image, even when it starts with -.
  IMAGE          a kelvorpw image: kelvorpw-play checks it first and finds the
                 machine it was made for (the sound device, the VDP wait)
  --card CARD    a card image (from kelvorpw-make-card, for one): the menu comes up
  --pick N       on a card: choose the menu's N-th video (headless: 1 unless given)
  --nowait       the machine without the VDP wait (images made with /N)
  --wait         the machine with the VDP wait (an image only)
  --video FILE   record picture and sound headless to FILE (an AVI); without a
                 display the recording goes to IMAGE (or CARD) with .avi
  --rom ROM      the player cartridge to use (default: the build's or the installed one)
  --sector N     put the image at sector N of the card, for a cartridge made by
                 kelvorpw-set-start-sector for N (an image only)
  -h, --help     this text
Exit status 2 for a bad command line; 1 when the image cannot be played or a
headless recording does not reach the end of playback. \$KELVORPW_PLAY names the
kelvorpw-play to use, \$OPENMSX the emulator.
EOT
  exit 0
}
# A bad command line: what is wrong, then the usage.
refuse() {
  echo "$name: $1" >&2
  usage
}
needs_value() { [ "$2" -ge 2 ] || refuse "$1 needs a value"; }
options=(--nowait --wait --video --rom --sector --card --pick --help)
# An unknown option, with the known one it may be a slip for (the same
# letters in another order, or one letter more, less or other).
letters() { printf '%s' "$1" | fold -w1 | sort | tr -d '\n'; }
unknown_option() {
  local o guess=""
  for o in "${options[@]}"; do
    if [ "$(letters "$1")" = "$(letters "$o")" ] || [ "$(near "$1" "$o")" = 1 ]; then guess=$o; break; fi
  done
  refuse "unknown option $1${guess:+ (did you mean $guess?)}"
}
# 1 when a and b differ by one letter left out, added or changed.
near() {
  local a=$1 b=$2 i
  [ ${#a} -lt ${#b} ] && { a=$2; b=$1; }
  [ $((${#a} - ${#b})) -le 1 ] || { echo 0; return; }
  for ((i = 0; i < ${#a}; i++)); do
    if [ "${a:0:i}${a:i+1}" = "$b" ] || { [ ${#a} -eq ${#b} ] && [ "${a:0:i}${a:i+1}" = "${b:0:i}${b:i+1}" ]; }; then
      echo 1; return
    fi
  done
  echo 0
}

[ $# -ge 1 ] || usage
image="" card="" pick=""
machine="" video="" rom="" sector=()
play_args=()   # what kelvorpw-play needs besides the machine to play the image as the cartridge will
# The options in any order, before or after the image (or --card CARD); after
# "--" the next argument is the image even when it starts with -.
media_given() {  # the image or card named by $1, after any named before
  [ -z "$image$card" ] || refuse "one image only: ${image:-$card}, then $1"
}
while [ $# -gt 0 ]; do
  case $1 in
    --help|-h) help ;;
    --card) needs_value "$1" $#; media_given "$2"; card=$2; shift 2 ;;
    --pick) needs_value "$1" $#; pick=$2; shift 2 ;;
    --nowait) machine=nowait; shift ;;
    --wait) machine=wait; shift ;;
    --video) needs_value "$1" $#; video=$2; shift 2 ;;
    --rom) needs_value "$1" $#; rom=$2; shift 2 ;;
    --sector)
      needs_value "$1" $#
      case $2 in ''|*[!0-9]*) refuse "the sector must be a decimal number: $2" ;; esac
      if [ ${#2} -gt 10 ] || [ "$((10#$2))" -gt 4294967295 ]; then refuse "the sector must be below 4294967296: $2"; fi
      sector=(--sector "$((10#$2))"); shift 2 ;;
    --) [ $# -ge 2 ] || refuse "-- ends the options: the image must follow it"
        media_given "$2"; image=$2; shift 2 ;;
    -*) unknown_option "$1" ;;
    *) media_given "$1"; image=$1; shift ;;
  esac
done
[ -n "$image$card" ] || refuse "no image: name the image, or the card with --card CARD"
[ -z "$pick" ] || [ -n "$card" ] || refuse "--pick is for a card (--card CARD)"
if [ -n "$pick" ]; then
  case $pick in ''|0*|*[!0-9]*) echo "$name: --pick must be a number from 1 on: $pick" >&2; exit 2 ;; esac
fi
media=${card:-$image}
[ -f "$media" ] || { echo "$name: cannot read $media" >&2; exit 1; }
if [ -n "$card" ]; then
  [ ${#sector[@]} -eq 0 ] || { echo "$name: --sector is for an image, not a card" >&2; exit 2; }
  [ "$machine" != wait ] || { echo "$name: --wait is for an image, not a card" >&2; exit 2; }
  source=(--card "$card")
else
  source=(--image "$image")
fi
if [ -n "$rom" ] && [ ! -f "$rom" ]; then
  echo "$name: cannot read $rom" >&2
  exit 1
fi
# What is missing, and how to get it: in the source tree, the build of
# the target named (no build is configured or run here); installed, the
# programs beside this script.
missing() {  # what, file, target
  echo "$name: $1 is missing: $2" >&2
  if [ -n "$root" ]; then
    echo "$name: build it in $root: cmake -S . -B build && cmake --build build --target $3" >&2
    echo "$name: (bash scripts/deps.sh installs the packages the build needs, or names them)" >&2
  else
    echo "$name: it is installed with kelvorpw (cmake --install), beside $name" >&2
  fi
  exit 1
}

# The check: kelvorpw-play on the image, with the wait chosen (wait,
# nowait) or finding it itself (""). Sets verdict to its verdict line ("" when
# it gave none: the file is no image or its stream cannot be played), report
# to its key=value lines and check_out to what it printed otherwise.
play=${KELVORPW_PLAY:-$default_play}
if [ -z "$card" ] && [ ! -x "$play" ]; then
  if [ -n "${KELVORPW_PLAY:-}" ]; then
    echo "$name: kelvorpw-play is missing: $play (named by KELVORPW_PLAY)" >&2
    exit 1
  fi
  missing kelvorpw-play "$play" kelvorpw-play
fi
check_image() {
  local out status=0
  local args=("$image" --report-kv)
  [ -z "$1" ] || args+=("--$1")
  out=$("$play" "${args[@]}" 2>&1) || status=$?
  report=$(printf '%s\n' "$out" | grep '^[a-z_]*=' || true)
  verdict=$(printf '%s\n' "$report" | sed -n 's/^verdict=//p')
  check_out=$(printf '%s\n' "$out" | grep -v '^[a-z_]*=' || true)
  [ "$status" -le 1 ] || verdict=""
}
value() { printf '%s\n' "$report" | sed -n "s/^$1=//p"; }
pcm=()
if [ -n "$card" ]; then
  verdict=card   # a card's videos are its own; the player lists them
else
  check_image "$machine"
fi
if [ -z "$verdict" ]; then
  [ -z "$check_out" ] || printf '%s\n' "$check_out" >&2
  echo "$name: $image cannot be played (kelvorpw-play above): openMSX is not started" >&2
  exit 1
fi
if [ -z "$card" ]; then
  # The machine the image was made for, as openMSX gives it.
  [ "$(value vdp_wait)" = 1 ] && machine=wait || machine=nowait
  if [ "$machine" = wait ]; then where="the MSX2 with the T9769's VDP wait"; else where="the MSX2 without the VDP wait"; fi
  port=$(value sound_port)
  if [ "$(value sound)" = psg ]; then
    pcm=(--no-pcm)
    where="$where and without the PCM (its sound: the PSG)"
  elif [ "$port" = 164 ]; then
    where="$where and the turbo R's PCM"
  else
    pcm=(--no-pcm)
    where="$where and without the PCM"
    echo "$name: the image sends its samples to port $(printf '%02X' "$port")h, which the player does not set up: no sound" >&2
  fi
  echo "made for: $(value made_for)"
  if [ "${verdict#ok}" = "$verdict" ]; then
    if [ "$(value vdp_wait_found)" = given ]; then
      echo "$name: kelvorpw-play finds the timing broken on $where, playing it as chosen: $verdict" >&2
    else
      echo "$name: kelvorpw-play finds the timing broken with and without the VDP wait; playing it on" \
        "$where, where it holds longer: $verdict" >&2
    fi
  fi
  echo "playing it on $where"
fi
nowait=()
[ "$machine" = nowait ] && nowait=(--nowait)

if [ -z "$rom" ]; then
  rom=$default_rom
  [ -f "$rom" ] || missing "the player cartridge" "$rom" player_rom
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
  [ -f "$syms" ] || [ -z "$root" ] || syms="$root/build/player/routines.sym"
  addr=$(awk '$1 == "menu_shown" { print $3 }' "$syms" 2>/dev/null | sed -e 's/^0*//' -e 's/[Hh]$//')
  [ -n "$addr" ] || { echo "$name: no menu_shown in $syms: cannot pick a video" >&2; exit 1; }
  menu=(KELVORPW_PICK="$pick" KELVORPW_MENU="0x$addr")
  # The number of videos listed, so that a pick past the last one is named.
  count=$(awk '$1 == "count" { print $3 }' "$syms" 2>/dev/null | sed -e 's/^0*//' -e 's/[Hh]$//')
  [ -z "$count" ] || menu+=(KELVORPW_COUNT="0x$count")
fi
if [ -n "$video" ]; then
  case $video in /*) ;; *) video="$PWD/$video" ;; esac
  bytes_per_second=63000  # the stream's least bytes a second (src/target/machine_clock.h)
  # A card: the bytes it holds (a sparse file's data), for the longest video.
  if [ -n "$card" ]; then bytes=$(du -B1 "$card" | cut -f1); else bytes=$(stat -c %s "$image"); fi
  limit=$(( (bytes + bytes_per_second - 1) / bytes_per_second + 10 ))
  echo "recording to $video (in real time, until playback ends; at most $limit s)"
  run_forwarding env KELVORPW_RECORD="$video" KELVORPW_TIME_LIMIT="$limit" "${menu[@]}" \
    "$player_dir/openmsx-run.sh" --headless --rom "$rom" "${source[@]}" "${nowait[@]}" "${pcm[@]}" "${sector[@]}" \
    -- -script "$player_dir/play.tcl"
  die_by_forwarded_signal
  if [ "$run_status" -ne 0 ]; then
    echo "$name: openMSX ended with exit status $run_status" >&2
    exit "$run_status"
  fi
  [ -s "$video" ] || { echo "$name: openMSX wrote no video" >&2; exit 1; }
  echo "wrote $video"
else
  exec env "${menu[@]}" "$player_dir/openmsx-run.sh" --rom "$rom" "${source[@]}" "${nowait[@]}" "${pcm[@]}" "${sector[@]}" \
    -- -script "$player_dir/play.tcl"
fi
