#!/usr/bin/env bash
# The dither methods judged by what the eye sees and what the stream can
# carry. For three clips it makes itself from ffmpeg's lavfi sources, 30 s
# each at 640x480 (bright: testsrc2, its moving patterns and colour bars;
# fractal: a mandelbrot zoom, detail that changes everywhere; dark: a dark,
# low-contrast film-like picture, testsrc2 through eq and a blur, with grain),
# and a 1280x720 one with bars (wide: testsrc2), and for each --dither method
# of kelvorpw-video: the image, kelvorpw-play's video of the screen, and
# against the source the blurred PSNR and SSIM, the flicker where the source stands
# still, the share of pixels on black, the drops and the image's bytes per
# second of playing time (build/bench/kelvorpw_picture_quality does the
# pictures); and the same for the tone options (--tone auto on every clip,
# --levels on the dark one), judged against the source with the same tones.
# Prints a Markdown table.
#
#   bash bench/picture_quality.sh [BUILD_DIR] [SECONDS] [CLIPS]
#     (default: build, 30, "bright fractal dark wide")
# Not part of the tests: it runs for some minutes.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
seconds="${2:-30}"
clips="${3:-bright fractal dark wide}"
video_bin="$PWD/$build/src/video/kelvorpw-video"
play_bin="$PWD/$build/src/playback/kelvorpw-play"
quality_bin="$PWD/$build/bench/kelvorpw_picture_quality"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

declare -A sources=(
  [bright]="testsrc2=s=640x480:r=30"
  [fractal]="mandelbrot=s=640x480:r=30"
  [dark]="testsrc2=s=640x480:r=30,eq=brightness=-0.32:contrast=0.45,gblur=sigma=2,noise=alls=6:allf=t"
  [wide]="testsrc2=s=1280x720:r=30"
)
# The source as 512x384 full-range grey, scaled by a filter that
# kelvorpw-video does not use (lanczos, rounded accurately), the bars added
# after (black 0, as a conversion shows them): a conversion is not judged
# against its own rounding of the pictures
# (measured against its own greys, a conversion would show no flicker at all
# where they stand still, since its dither follows its greys alone).
reference="fps=30,scale=w='if(gt(dar,4/3),512,2*round(192*dar))':h='if(gt(dar,4/3),2*round(256/dar),384)'"
reference+=":out_range=full:flags=lanczos+accurate_rnd,format=gray,format=yuvj420p,pad=512:384:-1:-1:color=black,format=gray"
# Each variant: the dither, kelvorpw-video's tone options ("-": none) and
# the clips it runs on. A variant with tone options is judged against the
# source with the same tones (kelvorpw-video --pictures with them gives the
# 512x384 grey pictures the conversion dithers).
variants=(
  "classic|-|bright fractal dark wide"
  "blue-noise|-|bright fractal dark wide"
  "diffusion|-|bright fractal dark"
  "blue-noise|--tone auto|bright fractal dark"
  "blue-noise|--levels 0:100|dark"
)

echo "| clip | dither | tone | blurred PSNR (dB) | SSIM | flicker | on black | drops | bytes/s |"
echo "|---|---|---|---|---|---|---|---|---|"
for clip in $clips; do
  ffmpeg -nostdin -v error -f lavfi -i "${sources[$clip]}" -f lavfi -i "sine=f=440:r=44100" -t "$seconds" \
    -c:v libx264 -crf 12 -pix_fmt yuv420p -c:a aac "$work/$clip.mp4"
  ffmpeg -nostdin -v error -i "$work/$clip.mp4" -vf "$reference" -f rawvideo "$work/$clip.gray"
  for variant in "${variants[@]}"; do
    IFS='|' read -r method tone clips <<<"$variant"
    [[ " $clips " == *" $clip "* ]] || continue
    tone_args=()
    source="$work/$clip.gray"
    if [[ "$tone" != "-" ]]; then
      read -r -a tone_args <<<"$tone"
      rm -rf "$work/pics"
      "$video_bin" "$work/$clip.mp4" --pictures "$work/pics" "${tone_args[@]}" >/dev/null 2>&1
      source="$work/$clip-toned.gray"
      ffmpeg -nostdin -v error -y -i "$work/pics/img_%04d.png" -pix_fmt gray -f rawvideo "$source"
      rm -rf "$work/pics"
    fi
    label="$tone"
    [[ "$tone" == "-" ]] && label=none
    name="$clip-$method-${tone// /}"
    summary=$("$video_bin" "$work/$clip.mp4" -o "$work/$name.img" --dither "$method" "${tone_args[@]}" 2>/dev/null)
    drops=$(sed -n 's/^dropped frames: \([0-9]*\).*/\1/p; s/^dropped frames: none.*/0/p' <<<"$summary")
    size=$(stat -c %s "$work/$name.img")
    "$play_bin" "$work/$name.img" --video "$work/$name.y4m" >/dev/null
    read -r _ psnr _ ssim _ flicker _ black _ <<<"$("$quality_bin" "$source" "$work/$name.y4m")"
    rm -f "$work/$name.y4m" "$work/$name.img"
    printf '| %s | %s | %s | %s | %s | %s | %s | %s | %d |\n' "$clip" "$method" "$label" "$psnr" "$ssim" \
      "$flicker" "$black" "$drops" $((size / seconds))
  done
done
