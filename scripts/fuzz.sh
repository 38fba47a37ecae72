#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz/ (clang, ASan, UBSan) and runs one
# or all of them:
#
#   scripts/fuzz.sh [TARGET] [SECONDS]
#
# TARGET is wave, options, png, image, video or all (the default); SECONDS is the
# time per target (default 60). Every run starts from seeds that the fixture
# tool (and, for images, the converter) make afresh, plus the corpus kept in
# build-fuzz/fuzz/corpus/TARGET/ from earlier runs. An input that breaks a
# property or crashes is written to build-fuzz/fuzz/findings/TARGET/ and the
# script fails. FUZZ_FLAGS adds libFuzzer flags (e.g. FUZZ_FLAGS="-jobs=2
# -workers=2"); FUZZ_BUILD names another build folder (relative to the source
# folder, or absolute); KELVORPW_WERROR=ON builds it with warnings as errors.
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:-all}
seconds=${2:-60}
root=$(pwd)
build=${FUZZ_BUILD:-build-fuzz}
# Relative to the source folder, or absolute.
case "$build" in /*) ;; *) build=$root/$build ;; esac
case "$target" in
  wave|options|png|image|video) targets=("$target") ;;
  all) targets=(wave options png image video) ;;
  *) echo "usage: scripts/fuzz.sh [wave|options|png|image|video|all] [SECONDS]" >&2; exit 2 ;;
esac

bash scripts/deps.sh fuzz
cc=clang-14 cxx=clang++-14
command -v "$cxx" >/dev/null || { cc=clang; cxx=clang++; }
# KELVORPW_WERROR=ON in the environment (scripts/test.sh) makes warnings errors.
werror=(${KELVORPW_WERROR:+"-DKELVORPW_WERROR=$KELVORPW_WERROR"})
if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=$cc CXX=$cxx cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVORPW_FUZZ=ON "${werror[@]}" >/dev/null
elif [ ${#werror[@]} -gt 0 ]; then
  cmake -S . -B "$build" "${werror[@]}" >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target kelvorpw-fixture kelvorpw "${targets[@]/#/fuzz_}"

work=$build/fuzz
fixture=$build/tools/fixture/kelvorpw-fixture
export KELVORPW_FUZZ_TMP
KELVORPW_FUZZ_TMP=$(mktemp -d "$( [ -w /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")/kelvorpw-fuzz.XXXXXX")
trap 'rm -rf "$KELVORPW_FUZZ_TMP"' EXIT

seeds_wave() {
  local d=$1 i=0
  for args in "--samples 600" "--samples 600 --kind ramp --fmt-size 18" "--samples 40 --extra-chunk 10" \
              "--samples 40 --extra-chunk 3" "--samples 0" "--samples 600 --kind noise --channels 2" \
              "--samples 300 --bits 16" "--samples 40 --rate 44100" "--samples 40 --format 3" \
              "--samples 40 --extra-chunk 4040" "--samples 40 --extra-chunk 4041"; do
    # shellcheck disable=SC2086
    "$fixture" wav "$d/seed_$((i++)).wav" $args
  done
}

seeds_png() {
  local d=$1 i=0
  for args in "--kind grey" "--kind gradient" "--kind shape --frame 3" "--kind colour" \
              "--kind shape --variant interlaced" "--variant alpha" "--variant palette" "--variant grey" \
              "--variant 16bit" "--variant trns" "--variant truncated" "--variant badcrc" \
              "--variant badcrc-text" "--variant badcrc-end" "--width 513" "--width 16 --height 16"; do
    # shellcheck disable=SC2086
    "$fixture" png "$d/seed_$((i++)).png" $args
  done
}

seeds_options() {
  local d=$1
  printf '/O\0out.img\0/I\0clips/a\0/W\0s.wav\0/PCMPORT\0420\0/START\0 -5\0/END\0002147483648\0/N\0/V\0/OPLL' >"$d/all"
  printf '/O\0/V' >"$d/retest"
  printf '/O\0/I' >"$d/usage"
  printf '/DeclaseTest\0prev\0/PCMPORT\0000xA4' >"$d/preview"
  printf '/END\00010\0/START\0+7x\0/PCMPORT\0-9999999999' >"$d/numbers"
  printf '/PCMPORT\0408' >"$d/vdp_port"
  printf -- '--version' >"$d/version"
}

# Images the converter makes from fixture pictures: black pairs (samples,
# delays, palette rewrites and page flips only) and a pair with a shape and a
# gradient (VRAM writes). The two option bytes in front choose kelvorpw-play's
# outputs (all but --frames, or all of them) and the PCM port.
seeds_image() {
  local d=$1 clip=$work/clip i=0
  rm -rf "$clip" && mkdir -p "$clip"
  for p in 0 1 2 3 4 5; do "$fixture" png "$clip/img_000$p.png" --kind grey --value 0; done
  "$fixture" png "$clip/img_0002.png" --kind shape --frame 2
  "$fixture" png "$clip/img_0003.png" --kind gradient
  "$fixture" wav "$clip/img.wav" --samples 4000
  for conv in "/END 1|\x17\xa4" "/END 1 /N /OPLL|\xff\xa4" "/END 1 /PCMPORT 170|\x13\xaa" \
              "/START 2 /END 3|\x1f\xa4"; do
    local args=${conv%|*} prefix=${conv#*|}
    # shellcheck disable=SC2086
    (cd "$clip" && "$build/src/driver/kelvorpw" /I . /O seed.img $args >/dev/null)
    { printf "$prefix"; cat "$clip/seed.img"; } >"$d/seed_$((i++))"
  done
  printf '\x17\xa4\xc3\x03\x90' >"$d/end_only"
}

# Short videos from ffmpeg's own test sources, in a few containers and codecs,
# one of them cut short.
seeds_video() {
  local d=$1
  local src=(-f lavfi -i testsrc=size=64x48:rate=30:duration=0.4 -f lavfi -i sine=sample_rate=11025:duration=0.4)
  ffmpeg -nostdin -v error -y "${src[@]}" -c:v mpeg4 -c:a pcm_u8 "$d/seed.avi"
  ffmpeg -nostdin -v error -y "${src[@]}" -c:v mjpeg -c:a flac "$d/seed.mkv"
  ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=25:duration=0.4 -c:v mpeg1video "$d/seed.mpg"
  ffmpeg -nostdin -v error -y -f lavfi -i sine=sample_rate=8000:duration=0.2 -c:a pcm_s16le "$d/seed.wav"
  head -c 9000 "$d/seed.avi" >"$d/cut.avi"
  # Earlier findings, kept as regression cases: a WAV whose LIST chunk claims
  # 0x6800001A bytes (1.7 GB taken by the demuxer without a bound on single
  # allocations), and 5 bytes probed as JPEG XL on which libjxl prints its own
  # debug lines.
  "$fixture" wav "$d/list_claims.wav" --info-claims 0x6800001A
  printf '\xff\x0a\xff\x0a\x55' >"$d/jxl_padding"
}

declare -A max_len=([wave]=4096 [options]=512 [png]=16384 [image]=32768 [video]=32768)
status=0
for t in "${targets[@]}"; do
  seeds=$work/seeds/$t corpus=$work/corpus/$t findings=$work/findings/$t
  rm -rf "$seeds" && mkdir -p "$seeds" "$corpus" "$findings" "$work/$t"
  "seeds_$t" "$seeds"
  echo "== fuzz_$t: $seconds s"
  # In the target's own folder: with -jobs, libFuzzer writes fuzz-N.log there.
  # shellcheck disable=SC2086
  if ! (cd "$work/$t" && "$build/tests/fuzz/fuzz_$t" "$corpus" "$seeds" -dict="$root/tests/fuzz/$t.dict" \
          -max_len="${max_len[$t]}" -max_total_time="$seconds" -artifact_prefix="$findings/" \
          -print_final_stats=1 ${FUZZ_FLAGS:-} 2>"$work/$t/run.log"); then
    status=1
    echo "fuzz_$t FAILED; input and log: $findings/, $work/$t/run.log" >&2
    tail -n 30 "$work/$t/run.log" >&2
  else
    grep -E '^#[0-9]+.*DONE|stat::number_of_executed_units|stat::average_exec_per_sec' "$work/$t/run.log" || true
  fi
done
exit $status
