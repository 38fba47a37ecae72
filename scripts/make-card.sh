#!/usr/bin/env bash
# Makes a card for the player that holds kelvorpw videos as files:
#   scripts/make-card.sh CARD VIDEO.img...
# One FAT32 partition from sector 8192 (as cards come from the shop), the videos
# copied into its root folder under their own names. CARD is an image file
# (made, or replaced, sized to the videos plus room) or a card's block device
# (the partition fills it; written only after a confirmation on a terminal, and
# refused while it is mounted). Each video must be contiguous on the card for
# the player to play it; the script checks that and prints each video's name
# and first sector.
#
# Uses sfdisk (util-linux), mkfs.fat (dosfstools) and mtools.
set -euo pipefail
name=$(basename "$0")
die() { echo "$name: $*" >&2; exit "${status:-1}"; }
usage() { echo "usage: $name CARD VIDEO.img..." >&2; exit 2; }
[ $# -ge 2 ] || usage
card=$1
shift
# In the source tree scripts/deps.sh installs them; installed, there is none.
deps=""
[ ! -f "$(dirname "$(readlink -f "$0")")/deps.sh" ] || deps=" (bash scripts/deps.sh)"
for tool in sfdisk mkfs.fat mcopy mshowfat; do
  PATH=$PATH:/sbin:/usr/sbin command -v "$tool" >/dev/null 2>&1 ||
    status=3 die "$tool is missing: install util-linux, dosfstools and mtools$deps"
done
export PATH=$PATH:/sbin:/usr/sbin
start=8192
total=0
declare -A seen=()
for v in "$@"; do
  [ -f "$v" ] || die "cannot read $v"
  [ ! "$card" -ef "$v" ] || status=2 die "the card $card is one of the videos: give the card another name"
  base=$(basename "$v")
  case ${base,,} in
    *.img) ;;
    *) status=2 die "$base does not end in .img: the player lists only .img files" ;;
  esac
  [ -z "${seen[${base,,}]:-}" ] || status=2 die "two videos are named $base"
  seen[${base,,}]=1
  size=$(stat -c %s "$v")
  [ "$size" -gt 0 ] || die "$v is empty"
  total=$(( total + (size + 32767) / 32768 * 32768 ))
done

# The cluster size: as large as 32 KiB while the partition keeps the 65525
# clusters that make it FAT32 for every system; at least 4 KiB.
cluster_for() {
  local bytes=$1 c=32768
  while [ "$c" -gt 4096 ] && [ $(( bytes / c )) -lt 65600 ]; do c=$(( c / 2 )); done
  echo "$c"
}

if [ -b "$card" ]; then
  mounted=$(lsblk -nro MOUNTPOINTS "$card" 2>/dev/null | grep -v '^$' || true)
  [ -z "$mounted" ] || die "$card is mounted ($mounted): unmount it first"
  [ -t 0 ] || die "$card is a device: run this on a terminal to confirm overwriting it"
  bytes=$(blockdev --getsize64 "$card")
  printf '%s' "Everything on $card ($(( bytes / 1000000 )) MB) will be lost. Type yes to go on: "
  read -r answer
  [ "$answer" = yes ] || die "nothing written"
  part_sectors=$(( bytes / 512 - start ))
  [ "$part_sectors" -gt 0 ] || die "$card is too small"
  target=$card
else
  # Videos plus an eighth and 16 MiB, at least the 65525 clusters of 4 KiB
  # FAT32 needs; the FATs take their share of the room.
  part_bytes=$(( total + total / 8 + 16 * 1048576 ))
  min_bytes=$(( 66000 * 4096 + 4 * 1048576 ))
  [ "$part_bytes" -ge "$min_bytes" ] || part_bytes=$min_bytes
  part_sectors=$(( (part_bytes + 1048575) / 1048576 * 2048 ))
  tmp="$card.tmp$$"
  trap 'rm -f "$tmp"' EXIT
  rm -f "$tmp"
  truncate -s $(( (start + part_sectors) * 512 )) "$tmp" || die "cannot write $tmp"
  target=$tmp
fi
cluster=$(cluster_for $(( part_sectors * 512 )))
[ "$part_sectors" -ge $(( total / 512 + 8192 )) ] || die "the videos ($(( total / 1048576 )) MiB) do not fit on $card"

printf 'label: dos\nstart=%d, size=%d, type=c\n' "$start" "$part_sectors" |
  sfdisk --quiet --no-reread --no-tell-kernel "$target" >/dev/null || die "sfdisk failed on $target"
mkfs.fat -F 32 -s $(( cluster / 512 )) -n KELVORPW --offset "$start" "$target" $(( part_sectors / 2 )) >/dev/null ||
  die "mkfs.fat failed on $target"
export MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=0
fs="$target@@$(( start * 512 ))"
for v in "$@"; do
  mcopy -i "$fs" "$v" "::/$(basename "$v")" || die "mcopy could not copy $v"
done

# The data region's first sector, from the boot sector.
u16() { od -An -tu2 -j "$1" -N 2 "$target" | tr -d ' '; }
u32() { od -An -tu4 -j "$1" -N 4 "$target" | tr -d ' '; }
boot=$(( start * 512 ))
spc=$(od -An -tu1 -j $(( boot + 13 )) -N 1 "$target" | tr -d ' ')
data=$(( start + $(u16 $(( boot + 14 ))) + $(od -An -tu1 -j $(( boot + 16 )) -N 1 "$target" | tr -d ' ') * $(u32 $(( boot + 36 ))) ))
for v in "$@"; do
  base=$(basename "$v")
  chain=$(mshowfat -i "$fs" "::/$base") || die "mshowfat could not read $base"
  # "::/NAME <first-last>" for a contiguous file, several <...> otherwise.
  runs=$(printf '%s\n' "$chain" | grep -o '<[^>]*>' | wc -l)
  [ "$runs" -eq 1 ] || die "$base came out fragmented on the card ($chain)"
  first=$(printf '%s\n' "$chain" | grep -o '<[0-9]*' | tr -d '<')
  echo "$base: first sector $(( data + (first - 2) * spc ))"
done
if [ "$target" != "$card" ]; then
  mv "$target" "$card"
  trap - EXIT
fi
echo "wrote $card"
