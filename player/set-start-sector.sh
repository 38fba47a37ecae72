#!/usr/bin/env bash
# Writes a copy of the player cartridge that reads its image from another
# place on the card: set-start-sector.sh IN.rom SECTOR OUT.rom [--card 1|2]
# SECTOR is the image's first 512-byte sector on the card (decimal, 0 to
# 4294967295); --card picks the cartridge's SD slot (default 1).
set -euo pipefail
usage() {
  echo "usage: $(basename "$0") IN.rom SECTOR OUT.rom [--card 1|2]" >&2
  exit 2
}
help() {
  cat <<EOT
usage: $(basename "$0") IN.rom SECTOR OUT.rom [--card 1|2]
Writes OUT.rom: a copy of the player cartridge IN.rom that plays the image
starting at 512-byte sector SECTOR of the card (decimal, 0 to 4294967295),
from the cartridge's first SD slot or, with --card 2, its second. IN.rom is
left as it is; OUT.rom is written beside its place and renamed over it.
A card made by kelvorpw-make-card needs no such copy: the player finds the
videos in its file system.
  -h, --help   this text
Exit status 0 when OUT.rom is written, 1 when a file cannot be read or
written, 2 for a bad command line.
EOT
  exit 0
}
for a in "$@"; do
  case $a in --help|-h) help ;; esac
done
[ $# -eq 3 ] || [ $# -eq 5 ] || usage
in=$1 sector=$2 out=$3 card=1
if [ $# -eq 5 ]; then
  [ "$4" = "--card" ] || usage
  card=$5
fi
case $sector in
  ''|*[!0-9]*) echo "$(basename "$0"): the sector must be a decimal number: $sector" >&2; exit 2 ;;
esac
if [ ${#sector} -gt 10 ] || [ "$sector" -gt 4294967295 ]; then
  echo "$(basename "$0"): the sector must be below 4294967296: $sector" >&2
  exit 2
fi
case $card in
  1|2) ;;
  *) echo "$(basename "$0"): the card must be 1 or 2: $card" >&2; exit 2 ;;
esac
if [ ! -e "$in" ]; then
  echo "$(basename "$0"): cannot read $in: no such file" >&2
  exit 1
fi
if [ ! -f "$in" ] || [ "$(stat -c %s "$in")" -ne 16384 ]; then
  echo "$(basename "$0"): $in is not a 16384-byte player cartridge" >&2
  exit 1
fi
# The field sits behind the mark "KELVORPW SECTOR:" at offset 10h.
if ! dd if="$in" bs=1 skip=16 count=16 status=none | cmp -s - <(printf 'KELVORPW SECTOR:'); then
  echo "$(basename "$0"): $in is not the kelvorpw player (no KELVORPW SECTOR: mark at 10h)" >&2
  exit 1
fi
# The copy is written beside OUT.rom and renamed over it, so the folder must be there.
outdir=$(dirname "$out")
if [ -d "$out" ]; then
  echo "$(basename "$0"): $out is a folder; name the cartridge file to write" >&2
  exit 1
fi
if [ ! -d "$outdir" ]; then
  echo "$(basename "$0"): cannot write $out: the folder $outdir does not exist" >&2
  exit 1
fi
if [ ! -w "$outdir" ]; then
  echo "$(basename "$0"): cannot write $out: the folder $outdir is not writable" >&2
  exit 1
fi
sector=$((10#$sector))
field=$(printf '\\%03o\\%03o\\%03o\\%03o\\%03o' \
  $((sector & 255)) $(((sector >> 8) & 255)) $(((sector >> 16) & 255)) $(((sector >> 24) & 255)) $((card - 1)))
tmp=$(mktemp "${out}.XXXXXX")
trap 'rm -f "$tmp"' EXIT
cp "$in" "$tmp"
chmod "$(printf '%o' $((0666 & ~$(umask))))" "$tmp"   # mktemp's 0600 becomes a new file's mode
printf "$field" | dd of="$tmp" bs=1 seek=32 conv=notrunc status=none
mv "$tmp" "$out"
trap - EXIT
