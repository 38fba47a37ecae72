#!/usr/bin/env bash
# Speed of kelvorpw-video beside ffmpeg only decoding the same file
# (`ffmpeg -i in.mp4 -f null -`, all its threads), on two H.264 videos made
# from ffmpeg's test sources (testsrc2 at 25 pictures per second, a 440 Hz
# sine at 44.1 kHz): 60 s of 640x480 and 30 s of 1920x1080. Both programs run
# pinned to the same processors (two by default), in turn, three rounds each;
# the least processor time (user + system, every thread) and the least wall
# time of each count (kelvorpw-video with its defaults, --no-sync apart).
# Then the two-step route, ffmpeg writing the PNG pictures and the wave file
# with the documented filter chains followed by kelvorpw, whose image must be
# that of kelvorpw-video --machine turbo-r --dither classic, byte for byte.
#
# Prints for each video the processor and wall times, their ratios to the
# decoding alone, the real-time factor, and the peak memory of kelvorpw-video
# and of the decoding ffmpeg: resident (VmHWM), and its make-up, the highest
# file pages (RssFile: the libraries' code and data as read from their files)
# and anonymous pages (RssAnon: its own memory and the libraries' relocated
# data, about 7.5 MiB of the FFmpeg libraries and those they load).
#
#   bash bench/video_bench.sh [BUILD_DIR] [--cpus LIST] [--rounds N] [--only 480|1080]
#     BUILD_DIR  default build
#     --cpus     the processors to pin both programs to, as taskset -c takes
#                them ("2,3", "0-7"), or "all" for no pinning; default: the
#                last two processors this shell may use
#     --rounds   rounds of each program per video (default 3)
#     --only     one of the two videos
# Not part of the tests: run it by hand, on an otherwise idle machine if you
# can (other work on the same processors lengthens the wall times, and, less,
# the processor times).
set -euo pipefail
cd "$(dirname "$0")/.."
build=build cpus="" rounds=3 only=""
while [ $# -gt 0 ]; do
  case "$1" in
    --cpus) cpus="$2"; shift 2 ;;
    --rounds) rounds="$2"; shift 2 ;;
    --only) only="$2"; shift 2 ;;
    -*) echo "video_bench.sh: unknown option $1" >&2; exit 2 ;;
    *) build="$1"; shift ;;
  esac
done
video_bin="$PWD/$build/src/video/kelvorpw-video"
conv_bin="$PWD/$build/src/driver/kelvorpw"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The last two processors of this shell's affinity list ("0-3,8,10-11").
if [ -z "$cpus" ]; then
  list=$(taskset -cp $$ | sed 's/.*: //')
  all=()
  IFS=, read -ra parts <<< "$list"
  for p in "${parts[@]}"; do
    if [[ "$p" == *-* ]]; then for ((c = ${p%-*}; c <= ${p#*-}; c++)); do all+=("$c"); done
    else all+=("$p"); fi
  done
  n=${#all[@]}
  cpus=$([ "$n" -ge 2 ] && echo "${all[n-2]},${all[n-1]}" || echo "${all[0]}")
fi
pin=()
[ "$cpus" != all ] && pin=(taskset -c "$cpus")

# A pipe held open for reading and writing: `read -t` on it waits without a
# process of its own, so the sampling below adds no child to time.
mkfifo "$work/tick"
exec 3<> "$work/tick"

# children_ms: the processor time of the children waited for so far (user +
# system, milliseconds), from the shell's own `times`, in this shell (a
# subshell's count starts from nothing) and with builtins only (a child
# started here, a $(...) too, would count).
children() {
  local user system
  times > "$work/times.txt"
  { read -r _; read -r user system; } < "$work/times.txt"
  ms_of "$user"
  children_ms=$ms
  ms_of "$system"
  children_ms=$((children_ms + ms))
}
# ms: "1m2.345s" as 62345.
ms_of() {
  ms=0
  [[ "$1" =~ ^([0-9]+)m([0-9]+)\.([0-9]{3})s$ ]] || return 0
  ms=$((10#${BASH_REMATCH[1]} * 60000 + 10#${BASH_REMATCH[2]} * 1000 + 10#${BASH_REMATCH[3]}))
}

# Runs "$@" pinned and samples its peak resident memory (VmHWM), file pages
# (RssFile) and anonymous memory (RssAnon) until it ends; sets peak_rss,
# peak_file, peak_anon (KiB), cpu (processor seconds) and wall (seconds).
# Between the two counts of `times` nothing but the program runs as a child:
# the clock is bash's EPOCHREALTIME and the sampling uses builtins only.
measure() {
  local before after t u pid key value rest
  children
  before=$children_ms
  t=$EPOCHREALTIME
  "${pin[@]}" "$@" > "$work/out.txt" &
  pid=$!
  peak_rss=0 peak_file=0 peak_anon=0
  while [ -e "/proc/$pid/status" ]; do
    while read -r key value rest; do
      case "$key" in
        VmHWM:) [ "$value" -gt "$peak_rss" ] && peak_rss=$value ;;
        RssAnon:) [ "$value" -gt "$peak_anon" ] && peak_anon=$value ;;
        RssFile:) [ "$value" -gt "$peak_file" ] && peak_file=$value ;;
      esac
    done < "/proc/$pid/status" 2>/dev/null || true
    read -r -t 0.02 -u 3 || true
  done
  wait "$pid"
  u=$EPOCHREALTIME
  children
  after=$children_ms
  cpu=$(awk -v a="$before" -v b="$after" 'BEGIN { print (b - a) / 1000 }')
  wall=$(awk -v a="$t" -v b="$u" 'BEGIN { print b - a }')
}

least() { awk -v a="$1" -v b="$2" 'BEGIN { print (a < b ? a : b) }'; }

# bench NAME SIZE SECONDS
bench() {
  local name=$1 size=$2 seconds=$3 in="$work/$1.mp4"
  ffmpeg -nostdin -v error -f lavfi -i "testsrc2=s=$size:r=25" -f lavfi -i "sine=f=440:r=44100" \
    -t "$seconds" -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac "$in"
  local cpu_video=999 wall_video=999 cpu_floor=999 wall_floor=999 floor_rss=0 round
  for ((round = 1; round <= rounds; round++)); do
    measure ffmpeg -nostdin -v error -i "$in" -f null -
    cpu_floor=$(least "$cpu" "$cpu_floor") wall_floor=$(least "$wall" "$wall_floor") floor_rss=$peak_rss
    measure "$video_bin" "$in" -o "$work/video.img" --no-sync
    cpu_video=$(least "$cpu" "$cpu_video") wall_video=$(least "$wall" "$wall_video")
  done

  # The documented chain (docs/kelvorpw-video.md) and kelvorpw, unpinned.
  local chain="fps=30,scale=w='if(gt(dar,4/3),512,2*round(192*dar))':h='if(gt(dar,4/3),2*round(256/dar),384)'"
  chain+=":out_range=full:flags=bicubic,format=gray,format=yuvj420p,pad=512:384:-1:-1:color=black,format=gray,tpad=stop=1:stop_mode=clone"
  rm -rf "$work/img" && mkdir -p "$work/img"
  local t2 t3 end
  t2=$EPOCHREALTIME
  ffmpeg -nostdin -v error -i "$in" -vf "$chain" -pix_fmt rgb24 -start_number 0 "$work/img/img_%04d.png"
  ffmpeg -nostdin -v error -i "$in" -vn -af aformat=sample_fmts=u8:sample_rates=15750:channel_layouts=mono \
    -c:a pcm_u8 "$work/img/img.wav"
  end=$(grep -o '[0-9]* pictures (' "$work/out.txt" | cut -d' ' -f1)
  end=$(awk -v m="$end" 'BEGIN { e = 1; while (int(((e - 2) * 0.5 * 0.06675205927010276) / 0.03333333333333333) + 1 < m - 1) e++; print e }')
  (cd "$work" && "$conv_bin" /END "$end" /O route.img > /dev/null)
  t3=$EPOCHREALTIME
  # kelvorpw's dither and machine (the turbo R's PCM, the VDP wait), unpinned.
  "$video_bin" "$in" -o "$work/same.img" --no-sync --machine turbo-r --dither classic > /dev/null
  cmp -s "$work/same.img" "$work/route.img" || { echo "$name: the images differ" >&2; exit 1; }

  awk -v name="$name" -v size="$size" -v s="$seconds" -v cv="$cpu_video" -v wv="$wall_video" -v cf="$cpu_floor" \
    -v wf="$wall_floor" -v route="$(awk -v a="$t2" -v b="$t3" 'BEGIN { print b - a }')" -v rss="$peak_rss" \
    -v file="$peak_file" -v anon="$peak_anon" -v floor_rss="$floor_rss" 'BEGIN {
    printf "%s: %s, %d s\n", name, size, s;
    printf "  ffmpeg -i in.mp4 -f null -:  processor %.2f s, wall %.2f s, peak memory %.1f MiB resident\n", cf, wf, floor_rss / 1024;
    printf "  kelvorpw-video:              processor %.2f s, wall %.2f s (%.1f x real time)\n", cv, wv, s / wv;
    printf "  kelvorpw-video / decoding:   processor %.2f x, wall %.2f x\n", cv / cf, wv / wf;
    printf "  ffmpeg PNG/WAV + kelvorpw:   wall %.2f s, unpinned; the images are the same\n", route;
    printf "  kelvorpw-video peak memory:  %.1f MiB resident (at most %.1f MiB file pages, %.1f MiB anonymous)\n",
      rss / 1024, file / 1024, anon / 1024;
  }'
}

echo "processors: $cpus; the least of $rounds rounds"
[ "$only" = 1080 ] || bench 480p 640x480 60
[ "$only" = 480 ] || bench 1080p 1920x1080 30
