#!/usr/bin/env bash
# Runs openMSX as the player's machine: C-BIOS MSX2 (with the T9769's VDP wait
# state, or without it for images made with /N), the turbo R PCM, and the
# MegaFlashROM SCC+ SD with the player cartridge in its flash and the image on
# its first card.
#
#   openmsx-run.sh --rom PLAYER.rom (--image IMAGE | --card CARD) [--nowait]
#                  [--no-pcm] [--machine NAME] [--home DIR] [--headless] [--sector N]
#                  [-- OPENMSX-ARGUMENTS...]
#
# --machine NAME runs one of player/machines/ (kelvorpw_msx2, kelvorpw_msx2_n,
# kelvorpw_msx2plus: C-BIOS MSX2+ with the T9769's wait, as the FS-A1WSX), or
# the machine configuration in the file NAME.xml; --nowait is --machine
# kelvorpw_msx2_n.
# --no-pcm leaves the PCM out: the plain MSX2, whose only sound device is its
# PSG (for images made for the PSG).
# --card CARD uses a whole card image as it is (a FAT card made by
# scripts/make-card.sh, for example) instead of one image.
# The card is a copy of the image padded to whole 512-byte sectors, placed at
# sector N (default 0; the ROM must then be one made by set-start-sector.sh for
# N). openMSX keeps its settings and the flash contents under $HOME, so it runs
# with a HOME of its own: DIR when given (kept), else a temporary folder that
# is removed afterwards. --headless uses SDL's dummy video and sound drivers.
# $OPENMSX names the emulator (default: openmsx from PATH). A SIGINT or SIGTERM
# to this script stops openMSX, and the HOME goes only once it has ended.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=forward-signals.sh
. "$here/forward-signals.sh"
name=$(basename "$0")
rom="" image="" card_in="" machine=kelvorpw_msx2 home="" headless=0 sector=0 pcm=(-ext kelvorpw_pcm)
while [ $# -gt 0 ]; do
  case $1 in
    --rom) rom=${2:?}; shift 2 ;;
    --image) image=${2:?}; shift 2 ;;
    --card) card_in=${2:?}; shift 2 ;;
    --nowait) machine=kelvorpw_msx2_n; shift ;;
    --machine) machine=${2:?}; shift 2 ;;
    --no-pcm) pcm=(); shift ;;
    --home) home=${2:?}; shift 2 ;;
    --headless) headless=1; shift ;;
    --sector) sector=${2:?}; shift 2 ;;
    --) shift; break ;;
    *) echo "$name: unexpected argument $1" >&2; exit 2 ;;
  esac
done
if [ -z "$rom" ] || { [ -z "$image" ] && [ -z "$card_in" ]; } || { [ -n "$image" ] && [ -n "$card_in" ]; }; then
  echo "usage: $name --rom PLAYER.rom (--image IMAGE | --card CARD) [--nowait] [--no-pcm] [--machine NAME] [--home DIR] [--headless] [--sector N] [-- ARGS...]" >&2
  exit 2
fi
machine_file=""
case $machine in
  *.xml) machine_file=$machine; machine=$(basename "$machine" .xml) ;;
esac
if [ -n "$machine_file" ]; then
  [ -f "$machine_file" ] || { echo "$name: cannot read $machine_file" >&2; exit 1; }
elif [ ! -f "$here/machines/$machine.xml" ]; then
  echo "$name: no machine $machine: the machines are $(cd "$here/machines" && ls *.xml | sed 's/\.xml$//' | paste -sd ' ')" >&2
  exit 2
fi
case $sector in ''|*[!0-9]*) echo "$name: the sector must be a decimal number: $sector" >&2; exit 2 ;; esac
for f in "$rom" ${image:+"$image"} ${card_in:+"$card_in"}; do
  [ -f "$f" ] || { echo "$name: cannot read $f" >&2; exit 1; }
done
openmsx=${OPENMSX:-openmsx}
if ! command -v "$openmsx" >/dev/null 2>&1; then
  echo "$name: openmsx is not installed (Debian: apt-get install openmsx cbios)" >&2
  exit 3
fi
if [ -z "$home" ]; then
  home=$(mktemp -d "${TMPDIR:-/tmp}/kelvorpw-openmsx.XXXXXX")
  trap 'rm -rf "$home"' EXIT
fi
mkdir -p "$home/.openMSX/share/machines" "$home/.openMSX/share/extensions"
rm -rf "$home/.openMSX/persistent"   # the flash and the card come afresh every run
cp "$here"/machines/*.xml "$home/.openMSX/share/machines/"
[ -z "$machine_file" ] || cp "$machine_file" "$home/.openMSX/share/machines/"
cp "$here/extensions/kelvorpw_pcm.xml" "$home/.openMSX/share/extensions/"
card="$home/card.sdc"
romcopy="$home/player.rom"
cp "$rom" "$romcopy"
rm -f "$card"
if [ -n "$card_in" ]; then
  cp --sparse=always "$card_in" "$card"
else
  # Sectors before the image hold zeros; the image's short last sector is padded.
  size=$(stat -c %s "$image")
  if [ "$sector" -gt 0 ]; then
    dd if=/dev/zero of="$card" bs=512 count="$sector" status=none
  fi
  cat "$image" >> "$card"
  pad=$(( (512 - size % 512) % 512 ))
  if [ "$pad" -gt 0 ]; then
    head -c "$pad" /dev/zero >> "$card"
  fi
fi
# The two paths go into the configuration XML-escaped, then escaped for sed.
esc() { printf '%s' "$1" | sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g' | sed -e 's/[\\&|]/\\&/g'; }
sed -e "s|@PLAYER_ROM@|$(esc "$romcopy")|" -e "s|@CARD@|$(esc "$card")|" \
  "$here/extensions/kelvorpw_sd.xml" > "$home/.openMSX/share/extensions/kelvorpw_sd.xml"
if [ "$headless" -eq 1 ]; then
  export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
fi
run_forwarding env HOME="$home" "$openmsx" -machine "$machine" "${pcm[@]}" -ext kelvorpw_sd "$@"
die_by_forwarded_signal
exit "$run_status"
