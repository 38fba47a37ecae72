#!/usr/bin/env bash
# Speed of kelvorpw-video on a 60 s 640x480 H.264 video made from ffmpeg's
# test sources (testsrc2 at 25 pictures per second, a 440 Hz sine at 44.1
# kHz), side by side in one run with the floor, ffmpeg only decoding the same
# file (`ffmpeg -i in.mp4 -f null -`, all its threads), and with the two-step
# route, ffmpeg writing the PNG pictures and the wave file with the same
# filter chains followed by kelvorpw. Both images must be the same. Prints
# the times, the ratios, the real-time factor and the peak memory of
# kelvorpw-video and of the decoding ffmpeg: resident (VmHWM), and
# its make-up, the highest file pages (RssFile: the libraries' code and
# data as read from their files) and anonymous pages (RssAnon: its own
# memory and the libraries' relocated data, about 7.5 MiB of the FFmpeg
# libraries and those they load).
#
#   bash bench/video_bench.sh [BUILD_DIR]      (default: build)
# Not part of the tests: run it by hand on an otherwise idle machine.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
video_bin="$PWD/$build/src/video/kelvorpw-video"
conv_bin="$PWD/$build/src/driver/kelvorpw"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
seconds=60

ffmpeg -nostdin -v error -f lavfi -i "testsrc2=s=640x480:r=25" -f lavfi -i "sine=f=440:r=44100" \
  -t "$seconds" -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac "$work/in.mp4"

now() { date +%s.%N; }

# Runs "$@" and samples its peak resident memory (VmHWM), file pages
# (RssFile) and anonymous memory (RssAnon) until it ends; sets peak_rss,
# peak_file and peak_anon in KiB.
measure() {
  "$@" > "$work/out.txt" &
  local pid=$! key value rest
  peak_rss=0 peak_file=0 peak_anon=0
  # Shell builtins only, so that the sampling takes next to no processor time.
  while [ -e "/proc/$pid/status" ]; do
    while read -r key value rest; do
      case "$key" in
        VmHWM:) [ "$value" -gt "$peak_rss" ] && peak_rss=$value ;;
        RssAnon:) [ "$value" -gt "$peak_anon" ] && peak_anon=$value ;;
        RssFile:) [ "$value" -gt "$peak_file" ] && peak_file=$value ;;
      esac
    done < "/proc/$pid/status" 2>/dev/null || true
    read -r -t 0.02 <> <(:) || true
  done
  wait "$pid"
}

# The floor first and then kelvorpw-video, three times each in turn; the
# fastest of each counts.
best_video=999 best_floor=999
for round in 1 2 3; do
  t=$(now)
  measure ffmpeg -nostdin -v error -i "$work/in.mp4" -f null -
  u=$(now)
  floor_rss=$peak_rss
  best_floor=$(awk -v a="$t" -v b="$u" -v m="$best_floor" 'BEGIN { d = b - a; print (d < m ? d : m) }')
  t=$(now)
  measure "$video_bin" "$work/in.mp4" -o "$work/video.img" --no-sync
  u=$(now)
  best_video=$(awk -v a="$t" -v b="$u" -v m="$best_video" 'BEGIN { d = b - a; print (d < m ? d : m) }')
done
t0=0 t1=$best_video

chain="fps=30,pad=w='if(gt(dar,4/3),iw,ceil(ih*4/3/sar/2)*2)':h='if(gt(dar,4/3),ceil(iw*sar*3/4/2)*2,ih)'"
chain+=":x=-1:y=-1:color=black,scale=512:384:out_range=full:flags=bicubic,format=gray,tpad=stop=1:stop_mode=clone"
mkdir -p "$work/img"
t2=$(now)
ffmpeg -nostdin -v error -i "$work/in.mp4" -vf "$chain" -pix_fmt rgb24 -start_number 0 "$work/img/img_%04d.png"
ffmpeg -nostdin -v error -i "$work/in.mp4" -vn -af aformat=sample_fmts=u8:sample_rates=15750:channel_layouts=mono \
  -c:a pcm_u8 "$work/img/img.wav"
end=$(grep -o '[0-9]* pictures (' "$work/out.txt" | cut -d' ' -f1)
end=$(awk -v m="$end" 'BEGIN { e = 1; while (int(((e - 2) * 0.5 * 0.06675205927010276) / 0.03333333333333333) + 1 < m - 1) e++; print e }')
(cd "$work" && "$conv_bin" /END "$end" /O route.img > /dev/null)
t3=$(now)

cmp -s "$work/video.img" "$work/route.img" || { echo "the images differ" >&2; exit 1; }
awk -v a="$t0" -v b="$t1" -v c="$t2" -v d="$t3" -v s="$seconds" -v rss="$peak_rss" -v file="$peak_file" \
  -v anon="$peak_anon" -v floor="$best_floor" -v floor_rss="$floor_rss" 'BEGIN {
  v = b - a; r = d - c;
  printf "ffmpeg -i in.mp4 -f null -: %.2f s, peak memory %.1f MiB resident\n", floor, floor_rss / 1024;
  printf "kelvorpw-video:           %.2f s (%.1f x real time), %.2f x the decoding alone\n", v, s / v, v / floor;
  printf "ffmpeg PNG/WAV + kelvorpw: %.2f s\n", r;
  printf "kelvorpw-video is %.1f x faster; the images are the same\n", r / v;
  printf "kelvorpw-video peak memory: %.1f MiB resident (at most %.1f MiB file pages, %.1f MiB anonymous)\n",
    rss / 1024, file / 1024, anon / 1024;
}'
