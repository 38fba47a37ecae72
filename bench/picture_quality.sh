#!/usr/bin/env bash
# The dither methods judged by what the eye sees and what the stream can
# carry. For three clips it makes itself from ffmpeg's lavfi sources, 30 s
# each at 640x480 (bright: testsrc2, its moving patterns and colour bars;
# fractal: a mandelbrot zoom, detail that changes everywhere; dark: a dark,
# low-contrast film-like picture, testsrc2 through eq and a blur, with grain),
# and for each --dither method of kelvorpw-video: the image, kelvorpw-play's
# video of the screen, and against the source (as kelvorpw-video takes it,
# 512x384 grey) the blurred PSNR and SSIM, the flicker where the source stands
# still, the share of pixels on black, the drops and the image's bytes per
# second of playing time (build/bench/kelvorpw_picture_quality does the
# pictures). Prints a Markdown table.
#
#   bash bench/picture_quality.sh [BUILD_DIR] [SECONDS]   (default: build, 30)
# Not part of the tests: it runs for some minutes.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
seconds="${2:-30}"
video_bin="$PWD/$build/src/video/kelvorpw-video"
play_bin="$PWD/$build/src/playback/kelvorpw-play"
quality_bin="$PWD/$build/bench/kelvorpw_picture_quality"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

declare -A sources=(
  [bright]="testsrc2=s=640x480:r=30"
  [fractal]="mandelbrot=s=640x480:r=30"
  [dark]="testsrc2=s=640x480:r=30,eq=brightness=-0.32:contrast=0.45,gblur=sigma=2,noise=alls=6:allf=t"
)
methods=(classic blue-noise diffusion)

echo "| clip | dither | blurred PSNR (dB) | SSIM | flicker | on black | drops | bytes/s |"
echo "|---|---|---|---|---|---|---|---|"
for clip in bright fractal dark; do
  ffmpeg -nostdin -v error -f lavfi -i "${sources[$clip]}" -f lavfi -i "sine=f=440:r=44100" -t "$seconds" \
    -c:v libx264 -crf 12 -pix_fmt yuv420p -c:a aac "$work/$clip.mp4"
  ffmpeg -nostdin -v error -i "$work/$clip.mp4" -vf "fps=30,scale=512:384:out_range=full:flags=bicubic,format=gray" \
    -f rawvideo "$work/$clip.gray"
  for method in "${methods[@]}"; do
    summary=$("$video_bin" "$work/$clip.mp4" -o "$work/$clip-$method.img" --dither "$method" 2>/dev/null)
    drops=$(sed -n 's/^dropped frames: \([0-9]*\).*/\1/p; s/^dropped frames: none.*/0/p' <<<"$summary")
    size=$(stat -c %s "$work/$clip-$method.img")
    "$play_bin" "$work/$clip-$method.img" --video "$work/$clip-$method.y4m" >/dev/null 2>&1 ||
      "$play_bin" "$work/$clip-$method.img" --sound psg --nowait --video "$work/$clip-$method.y4m" >/dev/null
    read -r _ psnr _ ssim _ flicker _ black _ <<<"$("$quality_bin" "$work/$clip.gray" "$work/$clip-$method.y4m")"
    rm -f "$work/$clip-$method.y4m"
    printf '| %s | %s | %s | %s | %s | %s | %s | %d |\n' "$clip" "$method" "$psnr" "$ssim" "$flicker" "$black" "$drops" \
      $((size / seconds))
  done
done
