#!/usr/bin/env bash
# Makes a card for the player that holds kelvorpw videos as files:
#   scripts/make-card.sh [--size SIZE] CARD VIDEO.img...
#   scripts/make-card.sh --add CARD VIDEO.img...
# CARD is a card's block device (/dev/sdX, /dev/mmcblkN) or a card image file.
# Without --add the card is made anew: one FAT partition that fills it, FAT16
# where FAT32 would have too few clusters, FAT32 from where it is valid, with
# the cluster size a freshly formatted card of that size has (16 KiB up to
# 1 GiB, 32 KiB above; smaller where FAT16 needs more clusters), the videos
# copied into its root folder. A device, or an existing image, is written only
# after a confirmation on a terminal; a new image is sized to the videos (or
# to --size). --add copies the videos onto a card that has a FAT file system
# already, keeping what is on it.
#
# Everything is checked before the question and before anything is written:
# the card (not a folder, not mounted or in use, not a partition, not one of
# the videos), each video (a regular file that kelvorpw-play recognises as a
# kelvorpw image, at most 4 GiB - 1 bytes, a name that FAT and the player's
# menu take), and the room the videos take with the file system's own. Each
# video must lie in one piece on the card for the player to play it: the
# script checks that, and removes a video that did not land so. At the end it
# prints each new video's first sector and what the card holds, in the order
# of the player's menu (the order play-msx.sh --pick counts).
#
# Uses sfdisk, lsblk, blockdev (util-linux), mkfs.fat (dosfstools), mtools and
# kelvorpw-play ($KELVORPW_PLAY; installed, the one beside this script; in the
# source tree the one in build/).
set -euo pipefail
name=$(basename "$0")
here=$(dirname "$(readlink -f "$0")")
export LC_ALL=C.UTF-8   # mtools turns the names to and from UTF-16 by the locale
die() { echo "$name: $*" >&2; exit "${status:-1}"; }
usage() {
  echo "usage: $name [--size SIZE] CARD VIDEO.img..." >&2
  echo "       $name --add CARD VIDEO.img..." >&2
  exit 2
}
refuse() { echo "$name: $1" >&2; usage; }
help() {
  cat <<EOT
usage: $name [--size SIZE] CARD VIDEO.img...
       $name --add CARD VIDEO.img...
Puts kelvorpw videos onto a card for the player cartridge, each in one piece.
CARD is the card's device (/dev/sdX, /dev/mmcblkN; the whole card, not a
partition) or a card image file for openMSX (scripts/play-msx.sh --card).
Without --add the card is made anew: everything on it is lost, so a device or
an existing image is written only after you type yes on a terminal. It gets
one FAT partition: FAT16 up to about 2 GiB, FAT32 above, with the clusters a
freshly formatted card of its size has. A new image is as large as the videos
need, with room to spare.
  --add        copy the videos onto a card that holds a FAT file system,
               keeping what is on it (no question: nothing is lost)
  --size SIZE  the size of a new card image: 256M, 2G, 32GB (K, M, G, T are
               powers of 1024, KB, MB, GB, TB of 1000)
  -h, --help   this text
The options come in any order; after -- every argument is a file.
Everything is checked before the question and before any write: each video is
a kelvorpw image (as kelvorpw-play recognises one), of at most 4 GiB - 1 bytes,
with a name ending in .img that FAT and the player's menu take (the menu leaves
out names that begin with a dot and shows characters beyond ASCII as ?); the
videos fit; the card is no folder, not mounted, not one of the videos.
At the end: each new video's first sector, what the card holds in the menu's
order (the order play-msx.sh --pick counts) and the space left.
Exit status 0 when every video is on the card in one piece, 1 when something
could not be done (the reason is given), 2 for a bad command line or name.
EOT
  exit 0
}

add=0 size_text="" args=()
while [ $# -gt 0 ]; do
  case $1 in
    -h|--help) help ;;
    --add) add=1 ;;
    --size) [ $# -ge 2 ] || refuse "--size needs a value"; size_text=$2; shift ;;
    --) shift; args+=("$@"); break ;;
    -*) refuse "unknown option $1" ;;
    *) args+=("$1") ;;
  esac
  shift
done
[ ${#args[@]} -ge 2 ] || usage
card=${args[0]}
videos=("${args[@]:1}")

# In the source tree scripts/deps.sh installs them; installed, there is none.
deps=""
[ ! -f "$here/deps.sh" ] || deps=" (bash scripts/deps.sh)"
export PATH=$PATH:/sbin:/usr/sbin
for tool in sfdisk lsblk blockdev mkfs.fat mcopy mdir mdel mshowfat; do
  command -v "$tool" >/dev/null 2>&1 ||
    status=3 die "$tool is missing: install util-linux, fdisk, dosfstools and mtools$deps"
done
if [ -n "${KELVORPW_PLAY:-}" ]; then
  play=$KELVORPW_PLAY
elif [ -x "$here/kelvorpw-play" ]; then
  play=$here/kelvorpw-play
else
  play=$here/../build/src/playback/kelvorpw-play
fi
if [ ! -x "$play" ]; then
  if [ -f "$here/deps.sh" ]; then
    status=3 die "kelvorpw-play is missing: $play (it checks the videos; build it: cmake -S . -B build && cmake --build build --target kelvorpw-play)"
  fi
  status=3 die "kelvorpw-play is missing: $play (it checks the videos; it is installed with kelvorpw, beside $name)"
fi
export MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=0

# A name as an mtools pattern matches only itself: [ starts a set there (the
# names cannot hold * ? or \).
pat() { printf '%s' "${1//\[/\\[}"; }
# The characters of a name the menu shows (NAME_COLS in player/menu.asm).
menu_cols=29
# Sizes as the menu shows them: MB of 2^20 bytes, rounded up to a tenth.
mb() { local t=$(( ($1 * 10 + 1048575) / 1048576 )); echo "$(( t / 10 )).$(( t % 10 )) MB"; }
mib() { echo "$(( ($1 + 524288) / 1048576 )) MiB"; }
plural() { if [ "$1" = 1 ]; then echo "1 $2"; else echo "$1 $2s"; fi; }
csize() { if [ "$1" -ge 1024 ]; then echo "$(( $1 / 1024 )) KiB"; else echo "$1 bytes"; fi; }

# ---------------------------------------------------------------------------
# The card.
[ ! -d "$card" ] || status=2 die "$card is a folder: name the card image file to write (card.img) or the card's device"
if [ -b "$card" ]; then
  kind=device
  [ -z "$size_text" ] || status=2 die "--size is for a new card image: a device has the size of its card"
  type=$(lsblk -ndo TYPE "$card" 2>/dev/null || true)
  if [ "$type" = part ]; then
    whole=$(lsblk -ndo PKNAME "$card" 2>/dev/null || true)
    status=2 die "$card is a partition${whole:+ of /dev/$whole}: give the whole card${whole:+ (/dev/$whole)}; the partition table is made anew"
  fi
  # Mounted: the card or any partition on it, by lsblk and by the kernel's list.
  mounted=$(lsblk -nro MOUNTPOINTS "$card" 2>/dev/null | grep -v '^$' | tr '\n' ' ' | sed 's/ $//' || true)
  real=$(readlink -f -- "$card")
  [ -n "$mounted" ] || mounted=$(awk -v d="$real" 'index($1, d) == 1 { printf "%s%s", sep, $2; sep = " " }' /proc/mounts)
  [ -z "$mounted" ] || die "$card is mounted ($mounted): unmount it first"
  [ -r "$card" ] && [ -w "$card" ] || die "cannot write $card: it takes root (sudo) or the disk group"
  bytes=$(blockdev --getsize64 "$card") || die "cannot read the size of $card"
  [ "$bytes" -gt 0 ] || die "$card has no card in it (0 bytes)"
elif [ -e "$card" ] && [ ! -f "$card" ]; then
  status=2 die "$card is neither a card image file nor a block device"
elif [ -e "$card" ]; then
  kind=image
  [ -r "$card" ] && [ -w "$card" ] || die "cannot write $card: no permission"
  if command -v losetup >/dev/null 2>&1; then
    used=$(losetup -nO NAME -j "$card" 2>/dev/null | tr '\n' ' ' | sed 's/ $//' || true)
    [ -z "$used" ] || die "$card is in use as the loop device $used: detach it first (losetup -d)"
  fi
  bytes=$(stat -c %s "$card")
else
  kind=new
  case $(readlink -f -- "$card" 2>/dev/null || echo "$card") in
    /dev/*) die "there is no device $card: is the card in its reader? (lsblk lists the devices)" ;;
  esac
  [ "$add" = 0 ] || die "there is no card $card to add to: make it without --add"
  folder=$(dirname "$card")
  [ -d "$folder" ] || die "cannot write $card: the folder $folder does not exist"
  [ -w "$folder" ] || die "cannot write $card: the folder $folder is not writable"
fi
[ "$add" = 0 ] || [ -z "$size_text" ] || status=2 die "--size is for a new card image, not with --add"
size_bytes=""
if [ -n "$size_text" ]; then
  [ "$kind" != device ] || status=2 die "--size is for a card image"
  if [[ $size_text =~ ^([0-9]+)([KMGT]?)(B|iB)?$ ]]; then
    n=$((10#${BASH_REMATCH[1]})) unit=${BASH_REMATCH[2]} suffix=${BASH_REMATCH[3]}
    base=1024
    [ "$suffix" != B ] || base=1000
    [ -n "$unit" ] || [ -z "$suffix" ] || status=2 die "--size: $size_text is no size (256M, 2G, 32GB)"
    case $unit in '') f=1 ;; K) f=$base ;; M) f=$((base ** 2)) ;; G) f=$((base ** 3)) ;; T) f=$((base ** 4)) ;; esac
    [ ${#BASH_REMATCH[1]} -le 7 ] || status=2 die "--size: $size_text is larger than any card"
    size_bytes=$(( n * f ))
  else
    status=2 die "--size: $size_text is no size (256M, 2G, 32GB)"
  fi
fi

# ---------------------------------------------------------------------------
# The videos: each one checked, its name as the menu shows it.

# Characters of a name as the player's menu shows them: ASCII as it is, every
# UTF-16 unit of the others as ?. Sets shown and units (UTF-16 units).
shown_name() {
  local s=$1 i c code
  shown="" units=0
  for ((i = 0; i < ${#s}; i++)); do
    c=${s:i:1}
    printf -v code '%d' "'$c"
    if [ "$code" -lt 128 ]; then shown+=$c; units=$((units + 1))
    elif [ "$code" -ge 65536 ]; then shown+='??'; units=$((units + 2))
    else shown+='?'; units=$((units + 1)); fi
  done
}
# A reason when FAT or the menu cannot take the name, else nothing.
name_problem() {
  local s=$1 i c code
  if ! printf '%s' "$s" | iconv -f UTF-8 -t UTF-16LE >/dev/null 2>&1; then
    echo "its name is not valid UTF-8 text: rename it"; return
  fi
  case ${s,,} in *.img) ;; *) echo "does not end in .img: the player lists only .img files"; return ;; esac
  case $s in .*) echo "begins with a dot: the player's menu leaves such names out (as the ._ files of macOS)"; return ;; esac
  for ((i = 0; i < ${#s}; i++)); do
    c=${s:i:1}
    printf -v code '%d' "'$c"
    if [ "$code" -lt 32 ] || [ "$code" -eq 127 ]; then
      printf 'holds a control character (%02Xh), which a FAT name cannot hold: rename it\n' "$code"; return
    fi
    case $c in '"'|'*'|':'|'<'|'>'|'?'|'\'|'|')
      echo "holds the character $c, which a FAT name cannot hold: rename it"; return ;;
    esac
  done
}

sizes=() shown_names=() name_units=()
declare -A seen=() seen_shown=()
for v in "${videos[@]}"; do
  [ -e "$v" ] || die "cannot read $v"
  [ -f "$v" ] || status=2 die "$v is not a file"
  [ -r "$v" ] || die "cannot read $v: no permission"
  [ ! "$card" -ef "$v" ] || status=2 die "the card $card is one of the videos: give the card another name"
  file=$(basename "$v")
  problem=$(name_problem "$file")
  [ -z "$problem" ] || status=2 die "$file $problem"
  [ -z "${seen[${file,,}]:-}" ] || status=2 die "two videos are named $file"
  seen[${file,,}]=1
  shown_name "$file"
  cut=${shown:0:menu_cols}
  [ -z "${seen_shown[$cut]:-}" ] ||
    status=2 die "$file and ${seen_shown[$cut]} look the same in the player's menu ($cut): rename one"
  seen_shown[$cut]=$file
  size=$(stat -c %s "$v")
  [ "$size" -gt 0 ] || die "$v is empty"
  [ "$size" -le 4294967295 ] ||
    die "$v has $size bytes: a FAT file holds at most 4294967295 (4 GiB - 1); make it in parts (kelvorpw-video --split 4G) or shorter (--end)"
  status_play=0
  said=$("$play" --recognize -- "$v" 2>&1 >/dev/null) || status_play=$?
  if [ "$status_play" -ne 0 ]; then
    [ "$status_play" -eq 1 ] && [ -n "$said" ] || die "kelvorpw-play could not check $v: ${said:-exit status $status_play}"
    die "${said#kelvorpw-play: }"
  fi
  sizes+=("$size") shown_names+=("$shown") name_units+=("$units")
done
[ ${#videos[@]} -le 64 ] || status=2 die "${#videos[@]} videos: the player's menu lists at most 64"
for ((i = 0; i < ${#videos[@]}; i++)); do
  file=$(basename "${videos[i]}")
  if [ "${shown_names[i]}" != "$file" ]; then
    echo "$file: the menu shows it as ${shown_names[i]:0:menu_cols} (characters beyond ASCII as ?)"
  elif [ ${#file} -gt "$menu_cols" ]; then
    echo "$file: the menu shows its first $menu_cols characters, ${file:0:menu_cols}"
  fi
done

# ---------------------------------------------------------------------------
# File systems.
u8() { od -An -tu1 -j "$2" -N 1 "$1" | tr -d ' '; }
u16() { od -An -tu2 -j "$2" -N 2 "$1" | tr -d ' '; }
u32() { od -An -tu4 -j "$2" -N 4 "$1" | tr -d ' '; }

# The boot sector at byte AT of FILE, read as the player reads it: sets spc,
# cluster (bytes), fat_bits (12, 16 or 32), clusters, data (the data region's
# first sector from the boot sector's), root_entries (FAT16), root_sector.
# Status 1 when it is no FAT boot sector that makes sense.
read_boot() {
  local f=$1 at=$2 jump res nfats fat16 fatsz total root_sectors
  jump=$(u8 "$f" "$at")
  [ "$jump" = 235 ] || [ "$jump" = 233 ] || return 1
  [ "$(u16 "$f" $((at + 11)))" = 512 ] || return 1
  spc=$(u8 "$f" $((at + 13)))
  case $spc in 1|2|4|8|16|32|64|128) ;; *) return 1 ;; esac
  res=$(u16 "$f" $((at + 14)))
  nfats=$(u8 "$f" $((at + 16)))
  root_entries=$(u16 "$f" $((at + 17)))
  total=$(u16 "$f" $((at + 19)))
  [ "$total" != 0 ] || total=$(u32 "$f" $((at + 32)))
  fat16=$(u16 "$f" $((at + 22)))
  [ "$res" -gt 0 ] && [ "$nfats" -ge 1 ] && [ "$nfats" -le 2 ] || return 1
  if [ "$fat16" = 0 ]; then
    fatsz=$(u32 "$f" $((at + 36)))
    [ "$fatsz" -gt 0 ] && [ "$root_entries" = 0 ] || return 1
    root_sectors=0
  else
    fatsz=$fat16
    root_sectors=$(( (root_entries * 32 + 511) / 512 ))
    [ "$root_sectors" -gt 0 ] || return 1
  fi
  root_sector=$(( res + nfats * fatsz ))
  data=$(( root_sector + root_sectors ))
  [ "$total" -gt "$data" ] || return 1
  clusters=$(( (total - data) / spc ))
  cluster=$(( spc * 512 ))
  if [ "$fat16" = 0 ]; then fat_bits=32
  elif [ "$clusters" -lt 4085 ]; then fat_bits=12
  else fat_bits=16; fi
  [ "$fat_bits" != 16 ] || [ "$clusters" -le 65524 ] || return 1
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/make-card.XXXXXX")
target="" copying="" fs="" disk=""
cleanup() {
  if [ -n "$copying" ]; then mdel -i "$fs" "::/$(pat "$copying")" >/dev/null 2>&1 || true; fi
  if [ -n "$target" ] && [ "$target" != "$card" ]; then rm -f "$target"; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The layout mkfs.fat gives a partition of SECTORS with FAT BITS and SPC
# sectors a cluster, formatted on a sparse file in the scratch folder (so that
# the counts are mkfs.fat's own): read_boot's values, status 1 when mkfs.fat
# refuses it for its number of clusters. Any other failure (the scratch
# folder full) ends the run: it says nothing about the card.
try_format() {
  local said
  rm -f "$scratch/fs"
  truncate -s $(( $1 * 512 )) "$scratch/fs" || die "cannot make a scratch file in $scratch"
  if ! said=$(mkfs.fat -F "$2" -s "$3" -n KELVORPW -h "$start" "$scratch/fs" 2>&1 >/dev/null); then
    case $said in *clusters*) return 1 ;; esac
    die "mkfs.fat could not try the layout on a scratch file in ${TMPDIR:-/tmp}: $said"
  fi
  read_boot "$scratch/fs" 0 && [ "$fat_bits" = "$2" ]
}
# The card's layout for BYTES: start (the partition's first sector),
# part_sectors, part_type, and read_boot's values. Cards of 2 GiB and more
# start at 4 MiB, as SDHC cards come; smaller ones at 1 MiB.
choose_layout() {
  local bytes=$1 s
  start=2048
  [ "$bytes" -lt $(( 2 * 1073741824 )) ] || start=8192
  part_sectors=$(( bytes / 512 - start ))
  [ "$part_sectors" -gt 0 ] || return 1
  # A partition table entry counts at most 2^32 - 1 sectors (2 TiB).
  [ "$part_sectors" -le $(( 4294967295 - start )) ] || part_sectors=$(( 4294967295 - start ))
  s=32
  [ "$bytes" -le 1073741824 ] || s=64
  while [ "$s" -ge 1 ]; do
    if [ $(( part_sectors / s )) -gt 65600 ] && try_format "$part_sectors" 32 "$s" && [ "$clusters" -ge 65525 ]; then
      part_type=c; return 0
    fi
    if try_format "$part_sectors" 16 "$s"; then part_type=6; return 0; fi
    s=$(( s / 2 ))   # too few clusters for FAT16 (or too many and too few for FAT32): smaller ones
  done
  return 1
}
# Status 0 when the videos fit a fresh layout (read_boot's values); need and
# free in bytes. A FAT32 root folder grows by whole clusters, one holds the
# label; a FAT16 one has its fixed entries.
fits_fresh() {
  local i entries=1 n=0
  for ((i = 0; i < ${#sizes[@]}; i++)); do
    n=$(( n + (sizes[i] + cluster - 1) / cluster ))
    entries=$(( entries + 1 + (name_units[i] + 12) / 13 ))
  done
  if [ "$fat_bits" = 32 ]; then
    n=$(( n + (entries * 32 + cluster - 1) / cluster ))
  elif [ "$entries" -gt "$root_entries" ]; then
    return 1
  fi
  need=$(( n * cluster )) free=$(( clusters * cluster ))
  [ "$n" -le "$clusters" ]
}

videos_bytes=0
for s in "${sizes[@]}"; do videos_bytes=$(( videos_bytes + s )); done

# ---------------------------------------------------------------------------
# --add: the card's file system as the player finds it.
# The FAT file system on FILE as the player finds it: a boot sector in sector
# 0, else the first FAT partition of the partition table. Sets at (its first
# sector) and read_boot's values; status 1 when there is none.
find_fs() {
  local e t
  at=""
  if read_boot "$1" 0; then
    at=0
  elif [ "$(u16 "$1" 510)" = 43605 ]; then
    for e in 0 1 2 3; do
      t=$(u8 "$1" $(( 446 + e * 16 + 4 )))
      case $t in 1|4|6|11|12|14) at=$(u32 "$1" $(( 446 + e * 16 + 8 ))); break ;; esac
    done
  fi
  [ -n "$at" ] && read_boot "$1" $(( at * 512 ))
}
if [ "$add" = 1 ]; then
  find_fs "$card" ||
    die "$card holds no FAT file system the player reads: make the card anew (without --add)"
  [ "$fat_bits" != 12 ] || die "$card holds FAT12, which the player does not read: make the card anew (without --add)"
  [ "$fat_bits" != 32 ] || [ "$clusters" -ge 65525 ] ||
    die "$card holds a FAT32 file system of $clusters clusters, fewer than FAT32 has (65525): make the card anew (without --add)"
  start=$at
  fs="$card@@$(( start * 512 ))" disk=$card
  mdir -i "$fs" -b ::/ >/dev/null 2>&1 </dev/null || die "mtools cannot read the file system on $card"
fi

# The videos the player's menu lists on the card at fs, in its order, as
# lines "shown name<TAB>path": the root folder's .img files, then those of
# its first 16 folders, 64 at most, neither hidden nor named with a dot
# first, sorted without regard to case on the first 39 characters (the
# folder's name and / first).
menu_list() {
  local entry path folders=() records=() shown_path i
  while IFS= read -r entry; do
    path=${entry#::/}
    case $path in .*) continue ;; esac
    case $path in
      */) [ ${#folders[@]} -ge 16 ] || folders+=("${path%/}") ;;
      *) case ${path,,} in *.img) records+=("$path") ;; esac ;;
    esac
  done < <(mdir -i "$fs" -b ::/ 2>/dev/null </dev/null)
  for f in "${folders[@]}"; do
    while IFS= read -r entry; do
      path=${entry#::/"$f"/}
      case $path in .*|*/) continue ;; esac
      case ${path,,} in *.img) records+=("$f/$path") ;; esac
    done < <(mdir -i "$fs" -b "::/$(pat "$f")/" 2>/dev/null </dev/null)
  done
  for ((i = 0; i < ${#records[@]} && i < 64; i++)); do
    shown_name "${records[i]%%/*}"
    shown_path=${shown:0:39}
    if [ "${records[i]}" != "${records[i]%%/*}" ]; then
      shown_name "${records[i]#*/}"
      shown_path="${shown_path}/$shown"
    fi
    shown_path=${shown_path:0:39}
    printf '%s\t%06d\t%s\n' "$(printf '%s' "$shown_path" | tr 'A-Z' 'a-z')" "$i" "${records[i]}"
  done | LC_ALL=C sort -t "$(printf '\t')" -k1,1 -k2,2n | cut -f3
}
# The sound device of ::/PATH as the menu names it, from its first sector on
# the card: the port of the sample instruction it begins with (LD A,n ;
# OUT (n),A): PCM (A4h), PSG (A1h), another port in hex, ? for none.
device_of() {
  local chain first b
  chain=$(mshowfat -i "$fs" "::/$(pat "$1")" 2>/dev/null </dev/null) || { echo "?"; return; }
  first=$(printf '%s\n' "$chain" | grep -o '<[0-9]*' | head -1 | tr -d '<')
  [ -n "$first" ] || { echo "?"; return; }
  read -r -a b < <(od -An -tx1 -N 4 -j $(( (start + data + (first - 2) * spc) * 512 )) "$disk")
  if [ "${b[0]:-}" != 3e ] || [ "${b[2]:-}" != d3 ] || [[ ${b[3]:-} == 9[89ab] ]]; then echo "?"
  elif [ "${b[3]}" = a4 ]; then echo PCM
  elif [ "${b[3]}" = a1 ]; then echo PSG
  else echo "${b[3]^^}h"; fi
}
file_size() {  # the size of ::/PATH on fs, from mdir's count of one file
  mdir -i "$fs" "::/$(pat "$1")" 2>/dev/null </dev/null | sed -n 's/^ *1 file *\([0-9 ]*\) bytes$/\1/p' | tr -d ' '
}
free_bytes() {
  mdir -i "$fs" ::/ 2>/dev/null </dev/null | sed -n 's/^ *\([0-9 ]*\) bytes free$/\1/p' | tr -d ' '
}

if [ "$add" = 1 ]; then
  existing=()
  while IFS= read -r p; do existing+=("$p"); done < <(menu_list)
  declare -A on_card=()
  while IFS= read -r entry; do key=${entry#::/}; on_card[${key,,}]=1; done < <(mdir -i "$fs" -b -a ::/ 2>/dev/null </dev/null)
  for v in "${videos[@]}"; do
    file=$(basename "$v")
    lower=${file,,}
    [ -z "${on_card[$lower]:-}" ] && [ -z "${on_card[$lower/]:-}" ] ||
      status=2 die "the card already holds $file: remove it there first, or give the video another name"
  done
  for p in "${existing[@]}"; do
    shown_name "$p"
    cut=${shown:0:menu_cols}
    [ -z "${seen_shown[$cut]:-}" ] ||
      status=2 die "${seen_shown[$cut]} would look the same in the player's menu as $p, which the card holds ($cut): rename it"
  done
  [ $(( ${#existing[@]} + ${#videos[@]} )) -le 64 ] ||
    status=2 die "the card's menu lists ${#existing[@]} videos; with ${#videos[@]} more it would pass the 64 it can list"
  free=$(free_bytes)
  [ -n "$free" ] || die "mtools cannot tell the free space on $card"
  need=0 entries=0
  for ((i = 0; i < ${#sizes[@]}; i++)); do
    need=$(( need + (sizes[i] + cluster - 1) / cluster * cluster ))
    entries=$(( entries + 1 + (name_units[i] + 12) / 13 ))
  done
  if [ "$fat_bits" = 32 ]; then
    need=$(( need + (entries * 32 + cluster - 1) / cluster * cluster ))   # room for the root folder to grow
  else
    used=$(od -An -tu1 -w32 -v -j $(( (start + root_sector) * 512 )) -N $(( root_entries * 32 )) "$card" |
      awk '$1 != 0 && $1 != 229' | wc -l)
    [ $(( root_entries - used )) -ge "$entries" ] ||
      die "the root folder of $card has $(( root_entries - used )) free entries of its $root_entries; the names take $entries"
  fi
  [ "$need" -le "$free" ] ||
    die "the videos ($(mib "$videos_bytes")) do not fit on $card: $(mib "$free") are free"
  echo "$card: FAT$fat_bits with $(csize "$cluster") clusters, $(plural ${#existing[@]} video) in its menu, $(mb "$free") free; adding ${#videos[@]}"
else
  if [ -n "$size_bytes" ] || [ "$kind" = device ]; then
    [ "$kind" = device ] || bytes=$size_bytes
    choose_layout "$bytes" ||
      die "$card has $(mib "$bytes"): too small for a FAT16 file system the player reads"
    fits_fresh ||
      die "the videos ($(mib "$videos_bytes")) do not fit on $card ($(mib "$bytes")): FAT$fat_bits with $(csize "$cluster") clusters leaves $(mib "$free") for them"
  else
    # A new image: the videos, an eighth more and 16 MiB, at least 32 MiB,
    # grown until they fit.
    bytes=$(( (videos_bytes + videos_bytes / 8 + 16 * 1048576 + 1048575) / 1048576 * 1048576 ))
    [ "$bytes" -ge $(( 32 * 1048576 )) ] || bytes=$(( 32 * 1048576 ))
    for _ in 1 2 3 4 5 6 7 8; do
      choose_layout "$bytes" && fits_fresh && break
      bytes=$(( (bytes + bytes / 8 + 1048575) / 1048576 * 1048576 ))
    done
    fits_fresh || die "no card size found for the videos ($(mib "$videos_bytes"))"
  fi
  echo "$card: $(mib "$bytes"), FAT$fat_bits with $(csize "$cluster") clusters from sector $start;" \
    "the videos take $(mb "$need") of its $(mb "$free")"
fi

# ---------------------------------------------------------------------------
# The question: a card made anew loses what it holds.
if [ "$add" = 0 ] && [ "$kind" != new ]; then
  # What the card holds now, read in a subshell that keeps the new layout's values.
  what=$(if find_fs "$card" 2>/dev/null; then
      n=$(mdir -i "$card@@$(( at * 512 ))" -b -a ::/ 2>/dev/null </dev/null | wc -l || true)
      echo "; now FAT$fat_bits with $(plural "$n" name) in its root folder"
    fi)
  what_card="$card exists"
  [ "$kind" != device ] || what_card="$card is a device"
  [ -t 0 ] || die "$what_card: run this on a terminal to confirm overwriting it, or add to it with --add; nothing written"
  printf '%s' "Everything on $card ($(mib "$bytes")$what) will be lost. Type yes to go on: "
  read -r answer || answer=""
  [ "$answer" = yes ] || die "nothing written"
fi

# ---------------------------------------------------------------------------
# Writing.
if [ "$add" = 0 ]; then
  if [ "$kind" = device ]; then
    target=$card
  else
    # Written beside the card image (through a symbolic link, beside the file
    # it names) and renamed over it at the end.
    dest=$(readlink -f -- "$card" 2>/dev/null || echo "$card")
    target=$(mktemp "$dest.XXXXXX") || die "cannot write beside $card"
    chmod "$(printf '%o' $((0666 & ~$(umask))))" "$target"
    truncate -s "$bytes" "$target" || die "cannot write $target"
  fi
  printf 'label: dos\nstart=%d, size=%d, type=%s\n' "$start" "$part_sectors" "$part_type" |
    sfdisk --quiet --no-reread --no-tell-kernel --wipe always --wipe-partitions always "$target" >/dev/null 2>&1 ||
    die "sfdisk could not write the partition table on $target"
  mkfs.fat -F "$fat_bits" -s "$spc" -n KELVORPW -h "$start" --offset "$start" "$target" $(( part_sectors / 2 )) >/dev/null 2>&1 ||
    die "mkfs.fat could not format $target"
  expect="$fat_bits $spc $clusters $data"
  read_boot "$target" $(( start * 512 )) && [ "$fat_bits $spc $clusters $data" = "$expect" ] ||
    die "the file system on $target is not the one planned ($expect)"
  fs="$target@@$(( start * 512 ))" disk=$target
fi

# Each video copied, then checked to lie in one piece: mshowfat gives
# "::/NAME <first-last>" for a contiguous file, several <...> otherwise.
failed=()
for ((i = 0; i < ${#videos[@]}; i++)); do
  v=${videos[i]}
  file=$(basename "$v")
  copying=$file
  if ! said=$(mcopy -i "$fs" -D s "$v" "::/$file" 2>&1 </dev/null); then
    die "mcopy could not copy $file onto the card: ${said:-no reason given}"
  fi
  chain=$(mshowfat -i "$fs" "::/$(pat "$file")" 2>/dev/null </dev/null) || die "mshowfat could not read $file on the card"
  runs=$(printf '%s\n' "$chain" | grep -o '<[^>]*>' | wc -l)
  if [ "$runs" -ne 1 ]; then
    mdel -i "$fs" "::/$(pat "$file")" </dev/null >/dev/null 2>&1 || die "$file came out in $runs pieces and could not be removed"
    copying=""
    echo "$name: $file came out in $runs pieces on the card (its free space is broken up), which the player cannot play: removed it" >&2
    failed+=("$file")
    continue
  fi
  copying=""
  first=$(printf '%s\n' "$chain" | grep -o '<[0-9]*' | head -1 | tr -d '<')
  echo "$file: first sector $(( start + data + (first - 2) * spc ))"
done
if [ "$kind" = device ]; then
  sync "$card" 2>/dev/null || sync
  blockdev --rereadpt "$card" >/dev/null 2>&1 || true
fi

# The summary: what the menu lists, in its order, and the space left.
declare -A new=()
for v in "${videos[@]}"; do new[$(basename "$v")]=1; done
n=0
echo "The player's menu lists, in the order play-msx.sh --pick counts (with the sound device and size it shows):"
while IFS= read -r p; do
  n=$((n + 1))
  pad=$(( 40 - ${#p} ))
  [ "$pad" -gt 0 ] || pad=1
  printf '%3d  %s%*s%-4s%10s%s\n' "$n" "$p" "$pad" "" "$(device_of "$p")" "$(mb "$(file_size "$p")")" "${new[$p]:+  (new)}"
done < <(menu_list)
[ "$n" -gt 0 ] || echo "  nothing"
others=$(( $(mdir -i "$fs" -b -a -/ ::/ 2>/dev/null </dev/null | grep -vc '/$' || true) - n ))
[ "$others" -le 0 ] ||
  echo "Besides: $others other $([ "$others" = 1 ] && echo file || echo files), which the menu does not list (not .img, hidden, named with a dot first, or deeper in folders)"
echo "Space left: $(mb "$(free_bytes)")"
if [ -n "$target" ] && [ "$target" != "$card" ]; then
  mv "$target" "$dest" || die "cannot rename $target to $dest"
  target=""
fi
[ ${#failed[@]} -eq 0 ] || die "not on the card: ${failed[*]}"
echo "wrote $card"
