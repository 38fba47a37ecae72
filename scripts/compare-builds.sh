#!/usr/bin/env bash
# Runs two builds of kelvorpw side by side over the same inputs and compares what they give.
#
#   scripts/compare-builds.sh [-j N] [--only REGEX] [--list] [--windows BASE_WIN NEW_WIN | --no-windows]
#                             BASELINE_BUILD NEW_BUILD [WORK_DIR]
#
# BASELINE_BUILD and NEW_BUILD are CMake build folders (kelvorpw, kelvorpw-video, kelvorpw-play,
# player.rom and kelvorpw-fixture are looked up inside them). The inputs are made once in
# WORK_DIR/in (default /tmp/compare-builds-$USER) with the baseline's fixture tool, ffmpeg's lavfi
# sources and the baseline's converter, and kept for the next run; every case then runs in
# WORK_DIR/base/CASE and WORK_DIR/new/CASE, in folders of the same depth, so relative paths in the
# console text are the same for both.
#
# Each case is compared by its kind (the first letter of its name):
#   k  kelvorpw          standard output, standard error, exit status and every file, exactly
#   p  kelvorpw-play     the same
#   f  kelvorpw-fixture  the same
#   r  the player ROM    cmp
#   v  kelvorpw-video    exit status and every file exactly; its messages (standard error) and its
#                        standard output are shown as a diff when they differ but do not fail the run
#   m  inputs whose console text is changed on purpose (and the fixture tool's usage, which grows
#      with its variants): shown, never failing
#   w  kelvorpw.exe, kelvorpw-play.exe and kelvorpw-fixture.exe under wine, as k and p; run when both
#      builds have a Windows build (scripts/build-windows.sh) in build-windows/ beside them, or the
#      folders --windows names
# One line per case, then a summary; exit status 0 only when every compared case is equal.
set -u
SELF=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")

usage() {
  sed -n '2,5p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

JOBS=6
ONLY=
LIST=0
while [ $# -gt 0 ]; do
  case "$1" in
    -j) JOBS=$2; shift 2 ;;
    -j*) JOBS=${1#-j}; shift ;;
    --only) ONLY=$2; shift 2 ;;
    --list) LIST=1; shift ;;
    --windows) WIN_BASE=$2; WIN_NEW=$3; shift 3 ;;
    --no-windows) WIN_BASE=none; WIN_NEW=none; shift ;;
    --run-one|--compare-one) break ;;
    -h|--help) usage ;;
    -*) echo "compare-builds: unknown option $1" >&2; usage ;;
    *) break ;;
  esac
done

# ---------------------------------------------------------------------------------------------
# The cases. c KIND-NAME 'SETUP' 'COMMAND': SETUP and COMMAND are bash, run in the case's folder
# with $K $V $P $F $ROM (this side's kelvorpw, kelvorpw-video, kelvorpw-play, fixture tool, ROM: ../player.rom),
# $IN (the inputs, relative: ../../in), $BF (the baseline's fixture tool) and $PNG (a small PNG
# writer for pictures the fixture tool does not make). SETUP must give the same files on both
# sides: it uses $BF, never $F.
CASE_NAMES=()
declare -A CASE_SETUP CASE_CMD
c() {
  CASE_NAMES+=("$1")
  CASE_SETUP[$1]=$2
  CASE_CMD[$1]=$3
}

define_cases() {
  local v o
  # a folder i of ten pictures and the wave file of the 600-picture clip, for a picture to be put in
  local pics='mkdir i && cp $IN/mixed600/img_000[0-9].png $IN/mixed600/img.wav i/'
  # --- kelvorpw: the command line -----------------------------------------------------------
  c k-help '' '$K --help'
  c k-help-short '' '$K -h'
  c k-version '' '$K --version'
  c k-help-not-alone '' '$K --help /V'
  c k-no-args-no-img '' '$K'
  for o in /O /I /W /PCMPORT /START /END /DeclaseTest; do
    c "k-usage-${o#/}" '' "\$K /V $o"
  done
  c k-o-takes-v '' '$K /I $IN/mixed600 /O /V'
  c k-o-takes-i '' '$K /I $IN/mixed600 /O /I'
  c k-unknown-ignored '' '$K /I $IN/mixed600 /n /v /o x.img /END 20'
  c k-repeated '' '$K /I $IN/mixed600 /END 5 /END 40 /O a.img /O b.img /START 3 /START 0'
  c k-pcmport-vdp '' '$K /I $IN/mixed600 /PCMPORT 153'
  c k-pcmport-vdp-wrap '' '$K /I $IN/mixed600 /PCMPORT 410'
  c k-pcmport-hex '' '$K /I $IN/mixed600 /END 30 /PCMPORT 0xA4'
  c k-pcmport-wrap '' '$K /I $IN/mixed600 /END 30 /PCMPORT 420'
  c k-pcmport-neg '' '$K /I $IN/mixed600 /END 30 /PCMPORT -1'
  c k-pcmport-161 '' '$K /I $IN/mixed600 /END 300 /PCMPORT 161'
  c k-numbers '' '$K /I $IN/mixed600 /START " +4x" /END 99999999999 /O n.img /V' # ends at the missing picture
  # --- kelvorpw: conversions of long clips ---------------------------------------------------
  c k-default-range 'mkdir img && cp $IN/mixed600/img_000[0-9].png $IN/mixed600/img.wav img/' '$K'
  c k-mixed-598 '' '$K /I $IN/mixed600 /END 598'
  c k-mixed-598-v '' '$K /I $IN/mixed600 /END 598 /V /O m.img'
  c k-mixed-n '' '$K /I $IN/mixed600 /END 598 /N /V'
  c k-mixed-opll '' '$K /I $IN/mixed600 /END 598 /OPLL'
  c k-mixed-all '' '$K /O all.img /I $IN/mixed600 /W img.wav /PCMPORT 170 /START 10 /END 590 /N /V /OPLL'
  c k-mixed-start '' '$K /I $IN/mixed600 /START 101 /END 400 /V'
  c k-mixed-empty-range '' '$K /I $IN/mixed600 /START 500 /END 100 /V'
  c k-mixed-start-past '' '$K /I $IN/mixed600 /START 700 /END 800 /V'
  c k-mixed-end-past '' '$K /I $IN/mixed600 /END 700 /V'
  c k-long-1798 '' '$K /I $IN/long1800 /END 1798 /V /O long.img'
  c k-long-n-opll '' '$K /I $IN/long1800 /END 1798 /N /OPLL /V /PCMPORT 161 /O long.img'
  c k-static '' '$K /I $IN/static300 /END 298 /V'
  c k-noise-15 '' '$K /I $IN/noise17 /END 15 /V'
  c k-noise-16 '' '$K /I $IN/noise17 /END 16 /V'
  c k-noise-17-copies 'mkdir i && cp $IN/noise17/* i/ && cp i/img_0016.png i/img_0017.png && cp i/img_0016.png i/img_0018.png' '$K /I i /END 17 /V'
  c k-other-wave '' '$K /I $IN/otherwave /W sound.wav /END 60 /V'
  c k-wave-short '' '$K /I $IN/shortwave /END 298 /V /OPLL'
  c k-wave-short-pcm '' '$K /I $IN/shortwave /END 298'
  c k-start-before-sound '' '$K /I $IN/mixed600 /START 3 /END 9'
  # --- kelvorpw: the wave file ---------------------------------------------------------------
  c k-wave-missing 'mkdir i && cp $IN/mixed600/img_000[0-3].png i/' '$K /I i'
  c k-wave-missing-preview 'mkdir i p && cp $IN/mixed600/img_000[0-3].png i/' '$K /I i /DeclaseTest p'
  c k-wave-folder 'mkdir -p i/img.wav && cp $IN/mixed600/img_000[0-3].png i/' '$K /I i'
  c k-wave-fifo 'mkdir i && mkfifo i/img.wav && cp $IN/mixed600/img_000[0-3].png i/' '$K /I i'
  c k-wave-huge 'mkdir i && truncate -s 2147418113 i/img.wav && cp $IN/mixed600/img_000[0-3].png i/' '$K /I i; s=$?; rm -f i/img.wav; exit $s'
  c k-wave-empty 'mkdir i && : > i/img.wav && cp $IN/mixed600/img_000[0-3].png i/' '$K /I i'
  c k-wave-link 'mkdir i && cp $IN/mixed600/img_000[0-9].png i/ && ln -s ../$IN/mixed600/img.wav i/img.wav' '$K /I i /V'
  for v in rate-22050:'--rate 22050' stereo:'--channels 2' bits16:'--bits 16' float:'--format 3' \
           fmt18:'--fmt-size 18' extra-odd:'--extra-chunk 7' extra-even:'--extra-chunk 100' \
           extra-far:'--extra-chunk 5000' info-claims:'--info-claims 100000' ramp:'--kind ramp' \
           noise:'--kind noise --seed 3' silence:'--kind silence'; do
    c "k-wave-${v%%:*}" "mkdir i && cp \$IN/mixed600/img_000[0-9].png i/ && \$BF wav i/img.wav --samples 20000 ${v#*:}" '$K /I i /END 8 /V'
  done
  c k-wave-cut-header 'mkdir i && cp $IN/mixed600/img_000[0-3].png i/ && head -c 30 $IN/mixed600/img.wav > i/img.wav' '$K /I i'
  # --- kelvorpw: pictures ----------------------------------------------------------------------
  for v in alpha palette grey 16bit trns truncated badcrc badcrc-text badcrc-end interlaced plte-end \
           critical critical-end text-end idat-split idat-split-text idat-after-text; do
    c "k-png-$v" "$pics && \$BF png i/img_0001.png --kind shape --frame 1 --variant $v" '$K /I i /END 3 /V'
  done
  c k-png-511 "$pics"' && $BF png i/img_0002.png --width 511' '$K /I i /END 3'
  c k-png-383 "$pics"' && $BF png i/img_0002.png --height 383' '$K /I i /END 3'
  c k-png-1024 "$pics"' && $BF png i/img_0002.png --width 1024 --height 768' '$K /I i /END 3'
  c k-png-colour 'mkdir i && cp $IN/mixed600/img.wav i/ && for n in 0 1 2 3; do $BF png i/img_000$n.png --kind colour --value $n; done' '$K /I i /END 3'
  c k-png-not-png "$pics"' && echo text > i/img_0001.png' '$K /I i /END 3'
  c k-png-empty "$pics"' && : > i/img_0001.png' '$K /I i /END 3'
  c k-png-folder "$pics"' && rm i/img_0001.png && mkdir i/img_0001.png' '$K /I i /END 3'
  c k-png-rgb-badfilter "$pics"' && $PNG i/img_0001.png 512 384 rgb8 badfilter' '$K /I i /END 3'
  c k-png-rgb-badzlib "$pics"' && $PNG i/img_0001.png 512 384 rgb8 badzlib' '$K /I i /END 3'
  c k-png-rgb-plte768 "$pics"' && $PNG i/img_0001.png 512 384 rgb8 plte768' '$K /I i /END 3 /V'
  c k-png-grey-ok "$pics"' && $PNG i/img_0001.png 512 384 grey8 ok' '$K /I i /END 3'
  c k-png-511-ok "$pics"' && $PNG i/img_0001.png 511 384 rgb8 ok' '$K /I i /END 3'
  # --- kelvorpw: the output file ---------------------------------------------------------------
  c k-out-no-folder '' '$K /I $IN/mixed600 /END 30 /O nofolder/x.img'
  c k-out-is-folder 'mkdir x.img' '$K /I $IN/mixed600 /END 30 /O x.img'
  c k-out-kept 'printf "old image" > KELVORPW.IMG' '$K /I $IN/noise17 /END 17'
  c k-out-replaced 'printf "old image" > KELVORPW.IMG && chmod 640 KELVORPW.IMG' '$K /I $IN/mixed600 /END 100; s=$?; stat -c %a KELVORPW.IMG; exit $s'
  c k-out-link 'printf "old image" > real.img && ln -s real.img link.img' '$K /I $IN/mixed600 /END 100 /O link.img'
  c k-out-full-big '' '$K /I $IN/mixed600 /END 598 /O /dev/full'
  c k-out-full-small '' '$K /I $IN/mixed600 /END 1 /O /dev/full'
  c k-out-full-mid '' '$K /I $IN/mixed600 /END 20 /O /dev/full'
  c k-out-null '' '$K /I $IN/mixed600 /END 598 /O /dev/null /V'
  c k-out-fifo 'mkfifo f' 'cat f > got & $K /I $IN/mixed600 /END 598 /O f /V; s=$?; wait; exit $s'
  c k-out-is-wave 'mkdir i && cp $IN/mixed600/img_000[0-9].png $IN/mixed600/img.wav i/' '$K /I i /O i/img.wav'
  c k-out-is-picture 'mkdir i && cp $IN/mixed600/img_000[0-9].png $IN/mixed600/img.wav i/' '$K /I i /O ./i/../i/img_0002.png'
  c k-out-is-picture-link "$pics"' && ln -s i/img_0001.png l.png' '$K /I i /O l.png'
  c k-out-before-start 'mkdir i && cp $IN/mixed600/img_000[0-9].png $IN/mixed600/img.wav i/' '$K /I i /START 4 /END 6 /O i/img_0001.png'
  c k-out-long-name '' '$K /I $IN/mixed600 /END 4 /O $(printf "%0250d" 0).img'
  c k-stdout-closed '' '$K /I $IN/long1800 /END 1798 /V /O x.img | head -c 10 > /dev/null'
  # The signal comes after the first progress line, when the conversion is under way however busy the
  # machine (set -m: a background job would ignore SIGINT); the console text depends on the moment, so
  # only the status and the folder count.
  for v in INT TERM HUP; do
    c "k-signal-$v" 'printf "old image" > x.img' 'set -m; mkfifo p; $K /I $IN/long1800 /END 1798 /O x.img > p & k=$!; set +m; exec 3< p; head -c 8 <&3 > /dev/null; { kill -s '"$v"' $k; cat <&3 > /dev/null; wait $k; } 2> /dev/null; echo "exit $?"; exec 3<&-; rm p; ls -A'
  done
  # --- kelvorpw: the preview -----------------------------------------------------------------
  c k-preview 'mkdir p' '$K /I $IN/clip12 /DeclaseTest p'
  c k-preview-range 'mkdir p' '$K /I $IN/clip12 /DeclaseTest p /START 5 /END 9 /N /OPLL /V'
  c k-preview-no-folder '' '$K /I $IN/clip12 /DeclaseTest nofolder'
  c k-preview-full 'mkdir p && ln -s /dev/full p/d_0003.bmp' '$K /I $IN/clip12 /DeclaseTest p'
  c k-preview-bad-png 'mkdir i p && cp $IN/clip12/* i/ && $BF png i/img_0005.png --variant palette' '$K /I i /DeclaseTest p'
  # --- kelvorpw-play ---------------------------------------------------------------------------
  c p-help '' '$P --help'
  c p-version '' '$P --version'
  c p-no-args '' '$P'
  c p-unknown '' '$P $IN/mixed.img --bogus'
  c p-two-images '' '$P $IN/mixed.img $IN/n.img'
  c p-missing-value '' '$P $IN/mixed.img --wav'
  c p-report '' '$P $IN/mixed.img'
  c p-report-kv '' '$P $IN/mixed.img --report-kv'
  c p-events '' '$P $IN/mixed.img --events'
  c p-outputs 'mkdir pics && touch pics/pic_000001.png pics/keep.txt' '$P $IN/mixed.img --wav w.wav --frames pics --sample-log log.txt --video v.y4m'
  c p-video-mp4 '' '$P $IN/short.img --video v.mp4 --report-kv'
  c p-video-mkv '' '$P $IN/short.img --video v.mkv; s=$?; ffmpeg -v error -nostdin -i v.mkv -c copy -f framemd5 v.framemd5; rm -f v.mkv; exit $s' # Matroska holds a random segment id
  c p-long '' '$P $IN/long.img --report-kv'
  c p-n-nowait '' '$P $IN/n.img --nowait'
  c p-n-wait '' '$P $IN/n.img'
  c p-nowait-wrong '' '$P $IN/mixed.img --nowait --report-kv'
  c p-opll '' '$P $IN/opll.img --wav w.wav'
  c p-port161 '' '$P $IN/port161.img --pcmport 161 --wav w.wav'
  c p-port161-hex '' '$P $IN/port161.img --pcmport 0xA1'
  c p-port-wrong '' '$P $IN/port161.img'
  c p-port-vdp '' '$P $IN/mixed.img --pcmport 152'
  c p-port-bad '' '$P $IN/mixed.img --pcmport 300'
  c p-psg '' '$P $IN/psg.img --sound psg --wav w.wav --report-kv'
  c p-psg-as-pcm '' '$P $IN/psg.img'
  c p-psg-port '' '$P $IN/psg.img --sound psg --pcmport 161'
  c p-sound-bad '' '$P $IN/mixed.img --sound opl'
  c p-video-image '' '$P $IN/video.img --events'
  c p-player '' '$P $IN/mixed.img --player $ROM'
  c p-player-kv-outputs '' '$P $IN/mixed.img --player $ROM --report-kv --wav w.wav --frames pics'
  c p-player-gap '' '$P $IN/mixed.img --player $ROM --card-gap 3'
  c p-player-gap-range '' '$P $IN/mixed.img --player $ROM --card-gap 0-40 --card-seed 5 --report-kv'
  c p-player-filler '' '$P $IN/mixed.img --player $ROM --card-filler 3:100,7:5,9:0'
  c p-player-error '' '$P $IN/mixed.img --player $ROM --card-error 3'
  c p-player-error-token '' '$P $IN/mixed.img --player $ROM --card-error 5:0x0B,9'
  c p-player-no-token '' '$P $IN/mixed.img --player $ROM --card-filler 12:2000001'
  c p-player-nowait '' '$P $IN/n.img --player $ROM --nowait'
  c p-player-psg '' '$P $IN/psg.img --player $ROM --sound psg'
  c p-player-long '' '$P $IN/long.img --player $ROM --card-gap 0-3'
  c p-player-missing-rom '' '$P $IN/mixed.img --player nothing.rom'
  c p-player-rom-as-image '' '$P $ROM'
  c p-card-without-player '' '$P $IN/mixed.img --card-gap 3'
  c p-card-bad '' '$P $IN/mixed.img --player $ROM --card-error 3:0x10'
  c p-cut '' '$P $IN/cut.img'
  c p-cut-sector '' '$P $IN/cut512.img'
  c p-damaged '' '$P $IN/damaged.img'
  c p-mp4 '' '$P $IN/t5.mp4'
  c p-text '' '$P $IN/notes.txt'
  c p-wave '' '$P $IN/mixed600/img.wav'
  c p-missing '' '$P nothing.img'
  c p-folder '' '$P $IN'
  c p-empty ': > e.img' '$P e.img'
  c p-fifo 'mkfifo f.img' '$P f.img'
  c p-dash 'cp $IN/short.img ./-clip.img' '$P -- -clip.img'
  c p-frames-no-folder '' '$P $IN/short.img --frames nofolder/pics'
  c p-wav-full '' '$P $IN/short.img --wav /dev/full'
  # --- kelvorpw-fixture and the ROM ------------------------------------------------------------
  c r-player-rom '' 'cp $ROM player.rom'
  c f-clip '' '$F clip c --pictures 12 --kind mixed --seed 9 --samples 7000 --wave s.wav'
  c f-png-variants '' 'for v in alpha palette grey 16bit trns truncated badcrc interlaced critical idat-split-text; do $F png $v.png --kind noise --seed 2 --variant $v; done'
  c f-wav '' '$F wav a.wav --samples 999 --kind noise --seed 4 && $F wav b.wav --rate 8000 --channels 2 --bits 16 --extra-chunk 9'
  c m-fixture-usage '' '$F' # the fixture tool's usage grows with its variants
  # --- kelvorpw-video --------------------------------------------------------------------------
  c v-help '' '$V --help'
  c v-version '' '$V --version'
  c v-no-args '' '$V'
  c v-t60 '' '$V $IN/t60.mp4 -o t60.img'
  c v-t60-all '' '$V $IN/t60.mp4 -o a.img --start 2.5s --end 50s --n --opll --pcmport 0xA1 --no-sync --stretch --brightness 0.1 --contrast 1.5 --gamma 0.8'
  c v-t60-seek '' '$V $IN/t60.mp4 --output s.img --start 40s'
  c v-t60-numbers '' '$V $IN/t60.mp4 -o s.img --start 0.333s --end 16.666s'  # pictures 10 to 500, in a form both readings take
  c v-t60-psg '' '$V $IN/t60.mp4 -o p.img --sound psg --end 20s'
  c v-psg-pcmport '' '$V $IN/t60.mp4 -o p.img --sound psg --pcmport 161'
  c v-psg-opll '' '$V $IN/t60.mp4 -o p.img --sound psg --opll'
  c v-pcmport-vdp '' '$V $IN/t60.mp4 -o p.img --pcmport 153'
  c v-sound-bad '' '$V $IN/t60.mp4 -o p.img --sound opl'
  c v-eq '' '$V $IN/t5.mp4 -o e.img --brightness -0.2 --contrast .8 --gamma 2'
  c v-eq-bad '' '$V $IN/t5.mp4 -o e.img --gamma 11'
  c v-filter '' '$V $IN/t5.mp4 -o f.img --filter "hqdn3d,unsharp"'
  c v-filter-bad '' '$V $IN/t5.mp4 -o f.img --filter "nosuchfilter"'
  c v-filter-crop '' '$V $IN/t5.mp4 -o f.img --filter "crop=9999:9999"'
  c v-mandel-odd '' '$V $IN/mandel.mkv -o m.img'
  c v-odd444 '' '$V $IN/odd.mp4 -o o.img --end 3s'
  c v-rot90 '' '$V $IN/rot90.mp4 -o r.img'
  c v-rot90-no-autorotate '' '$V $IN/rot90.mp4 -o r.img --no-autorotate'
  c v-rot270-stretch '' '$V $IN/rot270.mp4 -o r.img --stretch'
  c v-rot180 '' '$V $IN/rot180.mp4 -o r.img'
  c v-portrait '' '$V $IN/portrait.mp4 -o r.img'
  c v-mkv-aac '' '$V $IN/aac.mkv -o a.img'
  c v-ts '' '$V $IN/t20.ts -o t.img'
  c v-ts-start '' '$V $IN/t20.ts -o t.img --start 12s'
  c v-pipe-ts '' 'cat $IN/t20.ts | $V /dev/stdin -o p.img'
  c v-pipe-ts-default-name '' 'cat $IN/t20.ts | $V /dev/stdin'
  c v-pipe-faststart '' 'cat $IN/fast.mp4 | $V /dev/stdin -o p.img'
  c v-pipe-mp4-index-at-end '' 'cat $IN/t5.mp4 | $V /dev/stdin -o p.img'
  c v-pipe-ts-start '' 'cat $IN/t20.ts | $V /dev/stdin -o p.img --start 12s --end 15s; exit ${PIPESTATUS[1]}' # cat may or may not see the pipe close
  c v-start-early '' '$V $IN/t20.ts -o s.img --start 1s --end 100s'
  c v-end-past '' '$V $IN/t5.mp4 -o s.img --end 100s --stretch'
  c v-start-past '' '$V $IN/t5.mp4 -o s.img --start 10s'
  c v-start-end-empty '' '$V $IN/t5.mp4 -o s.img --start 3s --end 2s'
  c v-pictures-range '' '$V $IN/t20.ts --pictures pics --start 5s --end 7s --opll'
  c v-preview-last '' '$V $IN/t5.mp4 --preview 4.966s -o p.png'  # picture 149
  c v-preview-past '' '$V $IN/t5.mp4 --preview 10s -o p.png'
  c v-stdout-closed '' '$V $IN/t20.ts -o p.img | head -c 1 > /dev/null'
  c v-default-name '' '$V $IN/t5.mp4'
  c v-pictures '' '$V $IN/t5.mp4 --pictures pics'
  c v-pictures-then-kelvorpw '' '$V $IN/t5.mp4 --pictures img --no-sync > /dev/null && $K /END 150 /V'
  c v-pictures-leftover 'mkdir pics && $BF png pics/img_0999.png' '$V $IN/t5.mp4 --pictures pics --sound psg'
  c v-preview '' '$V $IN/t60.mp4 --preview 12.5s -o p.png'
  c v-preview-number '' '$V $IN/rot90.mp4 --preview 1.333s -o p.png --brightness 0.2 --filter hflip'
  c v-preview-default-name '' '$V $IN/t5.mp4 --preview 1s'
  c v-preview-not-png '' '$V $IN/t5.mp4 --preview 1s -o p.jpg'
  c v-damaged '' '$V $IN/damaged.ts -o d.img'
  c v-breaks-off '' '$V $IN/cut.mkv -o c.img'
  c v-breaks-off-end '' '$V $IN/cut.mkv -o c.img --end 2s'
  c v-no-video '' '$V $IN/sine.wav -o x.img'
  c v-not-video '' '$V $IN/notes.txt -o x.img'
  c v-missing '' '$V nothing.mp4 -o x.img'
  c v-folder '' '$V $IN -o x.img'
  c v-out-no-folder '' '$V $IN/t5.mp4 -o nofolder/x.img'
  c v-out-is-input 'cp $IN/t5.mp4 .' '$V t5.mp4 -o ./t5.mp4'
  c v-out-full '' '$V $IN/t5.mp4 -o /dev/full'
  c v-out-kept 'printf "old image" > x.img' '$V $IN/cut.mkv -o x.img --end 100s'
  c v-dash 'cp $IN/t5.mp4 ./-clip.mp4' '$V -- -clip.mp4'
  c v-unknown '' '$V $IN/t5.mp4 --bogus'
  # --- the Windows programs under wine ----------------------------------------------------------
  c w-help '' '$KW --help'
  c w-version '' '$KW --version'
  c w-usage-O '' '$KW /V /O'
  c w-mixed-598-v '' '$KW /I $IN/mixed600 /END 598 /V /O m.img'
  c w-mixed-all '' '$KW /O all.img /I $IN/mixed600 /W img.wav /PCMPORT 170 /START 10 /END 590 /N /V /OPLL'
  c w-pcmport-vdp '' '$KW /I $IN/mixed600 /PCMPORT 153'
  c w-default-missing-picture 'mkdir img && cp $IN/noise17/* img/' '$KW /END 17'
  c w-wave-missing 'mkdir i && cp $IN/mixed600/img_000[0-3].png i/' '$KW /I i'
  c w-wave-bad "$pics"' && $BF wav i/img.wav --samples 2000 --rate 22050' '$KW /I i'
  c w-png-palette "$pics"' && $BF png i/img_0001.png --variant palette' '$KW /I i /END 3'
  c w-out-no-folder '' '$KW /I $IN/mixed600 /END 30 /O nofolder/x.img'
  c w-out-kept 'printf "old image" > KELVORPW.IMG' '$KW /I $IN/noise17 /END 17'
  c w-out-is-wave "$pics" '$KW /I i /O i/img.wav'
  c w-preview 'mkdir p' '$KW /I $IN/clip12 /DeclaseTest p'
  c w-play-report '' '$PW $IN/mixed.img --events'
  c w-play-outputs '' '$PW $IN/mixed.img --report-kv --wav w.wav --frames pics --sample-log log.txt --video v.y4m'
  c w-play-player '' '$PW $IN/short.img --player $ROM --card-gap 0-9'
  c w-play-psg '' '$PW $IN/psg.img --sound psg'
  c w-play-not-image '' '$PW $IN/t5.mp4'
  c w-play-missing '' '$PW nothing.img'
  c w-play-help '' '$PW --help'
  c w-fixture '' '$FW clip c --pictures 6 --kind mixed --seed 2 && $FW png c/v.png --variant 16bit'
  c m-win-out-empty '' '$KW /I $IN/mixed600 /END 100 /O ""'
  # --- inputs whose console text changes on purpose (the mends of issue 20) ---------------------
  c m-png-grey-badfilter "$pics"' && $PNG i/img_0001.png 512 384 grey8 badfilter' '$K /I i /END 3'
  c m-png-rgba-badzlib "$pics"' && $PNG i/img_0001.png 512 384 rgba8 badzlib' '$K /I i /END 3'
  c m-png-511-badzlib "$pics"' && $PNG i/img_0001.png 511 384 rgb8 badzlib' '$K /I i /END 3'
  c m-png-rgb16-badfilter "$pics"' && $PNG i/img_0001.png 512 384 rgb16 badfilter' '$K /I i /END 3'
  c m-png-palette-badfilter "$pics"' && $PNG i/img_0001.png 512 384 pal8 badfilter' '$K /I i /END 3'
  c m-png-grey-truncated "$pics"' && $PNG i/img_0001.png 512 384 grey8 truncated' '$K /I i /END 3'
  c m-png-rgb-plte4 "$pics"' && $PNG i/img_0001.png 512 384 rgb8 plte4' '$K /I i /END 3'
  c m-png-rgb-plte771 "$pics"' && $PNG i/img_0001.png 512 384 rgb8 plte771' '$K /I i /END 3'
  # a tRNS of a length or at a place that may not decode: the format message may go
  for v in trns-short trns-empty trns-huge trns-end trns-end-short; do
    c "m-png-$v" "$pics && \$BF png i/img_0001.png --kind shape --frame 1 --variant $v" '$K /I i /END 3 /V'
  done
  c m-png-rgb-plte0 "$pics"' && $PNG i/img_0001.png 512 384 rgb8 plte0' '$K /I i /END 3'
  c m-png-grey-noiend "$pics"' && $PNG i/img_0001.png 512 384 grey8 noiend' '$K /I i /END 3'
  c m-png-rgba-badcrc "$pics"' && $PNG i/img_0001.png 512 384 rgba8 badcrc' '$K /I i /END 3'
  c m-out-empty '' '$K /I $IN/mixed600 /END 100 /O ""'
  c m-out-dangling 'ln -s target.img link.img' '$K /I $IN/mixed600 /END 100 /O link.img; s=$?; ls -l link.img | cut -c1; exit $s'
}

# ---------------------------------------------------------------------------------------------
# A small PNG writer: pictures of a given size and kind with the damage the fixture tool has no
# variant for. png.py OUT WIDTH HEIGHT rgb8|rgba8|grey8|rgb16|pal8 ok|badfilter|badzlib|truncated|plte4|plte768|plte771
png_writer() {
  cat <<'EOF'
import struct, sys, zlib
out, w, h, kind, damage = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
colour, depth, channels = {'rgb8': (2, 8, 3), 'rgba8': (6, 8, 4), 'grey8': (0, 8, 1),
                           'rgb16': (2, 16, 3), 'pal8': (3, 8, 1)}[kind]
def chunk(t, d):
    return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
rows = []
for y in range(h):
    line = bytearray()
    for x in range(w):
        v = (x + 2 * y) & 0xff
        line += bytes([v]) * (channels * depth // 8)
    rows.append(bytes([9 if (damage == 'badfilter' and y == 50) else 0]) + bytes(line))
raw = b''.join(rows)
idat = b'this is not zlib data at all' * 100 if damage == 'badzlib' else zlib.compress(raw, 6)
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, depth, colour, 0, 0, 0))
if kind == 'pal8':
    png += chunk(b'PLTE', bytes(i for i in range(256) for _ in range(3)))
if damage.startswith('plte'):
    png += chunk(b'PLTE', bytes(i % 256 for i in range(int(damage[4:]))))
png += chunk(b'IDAT', idat)
if damage == 'badcrc':
    png = png[:-1] + bytes([png[-1] ^ 0xff])
if damage == 'truncated':
    png = png[:len(png) // 2]
elif damage != 'noiend':
    png += chunk(b'IEND', b'')
open(out, 'wb').write(png)
EOF
}

# ---------------------------------------------------------------------------------------------
find_bin() { # BUILD NAME: the file NAME inside BUILD, preferring the usual places
  local b=$1 n=$2 p
  for p in "$b/src/driver/$n" "$b/src/video/$n" "$b/src/playback/$n" "$b/tools/fixture/$n" "$b/player/$n" "$b/bin/$n"; do
    [ -f "$p" ] && { echo "$p"; return; }
  done
  find "$b" -name "$n" -type f -not -path '*/CMakeFiles/*' 2>/dev/null | head -1
}

side_env() { # SIDE: exports the side's binaries
  local b
  if [ "$1" = base ]; then b=$BASE_BUILD; else b=$NEW_BUILD; fi
  K=$(find_bin "$b" kelvorpw); V=$(find_bin "$b" kelvorpw-video); P=$(find_bin "$b" kelvorpw-play)
  F=$(find_bin "$b" kelvorpw-fixture); ROM=$(find_bin "$b" player.rom)
  export K V P F ROM
  if [ "${WIN_ON:-0}" = 1 ]; then
    if [ "$1" = base ]; then b=$WIN_BASE; else b=$WIN_NEW; fi
    KW="wine $b/bin/kelvorpw.exe" PW="wine $b/bin/kelvorpw-play.exe" FW="wine $b/bin/kelvorpw-fixture.exe"
    export KW PW FW
  fi
}

uses_wine() { [[ ${CASE_CMD[$1]} == *'$KW'* || ${CASE_CMD[$1]} == *'$PW'* || ${CASE_CMD[$1]} == *'$FW'* ]]; }

run_one() { # SIDE NAME
  local side=$1 name=$2 d=$WORK/$1/$2
  rm -rf "$d" "$d.meta"
  mkdir -p "$d" "$d.meta"
  side_env "$side"
  ROM=../player.rom # a copy of this side's ROM, named alike on both sides
  export IN=../../in BF PNG
  cd "$d" || exit 1
  local try
  for try in 1 2; do
    bash -c "${CASE_SETUP[$name]}" > "$d.meta/setup" 2>&1 < /dev/null || echo "setup failed: $?" >> "$d.meta/setup"
    timeout -k 5 180 bash -o pipefail -c "${CASE_CMD[$name]}" > "$d.meta/stdout" 2> "$d.meta/stderr" < /dev/null
    echo $? > "$d.meta/rc"
    # wine now and then fails to start a program: a failure without a word on standard output is run again
    if [ $try = 2 ] || ! uses_wine "$name" || [ "$(cat "$d.meta/rc")" = 0 ] || [ -s "$d.meta/stdout" ]; then break; fi
    cd / && rm -rf "$d" && mkdir -p "$d" && cd "$d" || exit 1
  done
  find "$d" -type p -delete 2>/dev/null
}

# The inputs: made once, by the baseline, kept in WORK/in.
INPUT_VERSION=3
input_jobs() {
  cat <<'EOF'
$BF clip mixed600 --pictures 600 --kind mixed --seed 1
$BF clip long1800 --pictures 1800 --kind moving --seed 2
$BF clip static300 --pictures 300 --kind static --seed 3
$BF clip noise17 --pictures 17 --kind noise --seed 7
$BF clip clip12 --pictures 12 --kind mixed --seed 4
$BF clip otherwave --pictures 64 --kind moving --seed 5 --wave sound.wav
$BF clip shortwave --pictures 300 --kind mixed --seed 6 --samples 40000
ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=s=640x480:r=25 -f lavfi -i sine=f=440:r=44100 -t 60 -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac t60.mp4
ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=s=320x240:r=30 -f lavfi -i sine=f=660:r=22050 -t 5 -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac t5.mp4 && ffmpeg -v error -nostdin -y -i t5.mp4 -c copy -movflags +faststart fast.mp4
ffmpeg -v error -nostdin -y -f lavfi -i mandelbrot=s=333x198:r=30 -t 10 -c:v ffv1 mandel.mkv
ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=s=321x241:r=24 -f lavfi -i sine=f=300:r=48000 -t 6 -c:v libx264 -preset veryfast -pix_fmt yuv444p -c:a aac odd.mp4
ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=s=640x360:r=30 -f lavfi -i sine=f=500:r=44100 -t 8 -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -metadata:s:v:0 rotate=90 rot90.mp4
ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=s=400x300:r=30 -t 4 -c:v libx264 -preset veryfast -pix_fmt yuv420p -metadata:s:v:0 rotate=270 rot270.mp4
ffmpeg -v error -nostdin -y -f lavfi -i mandelbrot=s=320x240:r=30 -t 4 -c:v libx264 -preset veryfast -pix_fmt yuv420p -metadata:s:v:0 rotate=180 rot180.mp4
ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=s=360x640:r=30 -f lavfi -i sine=f=800:r=44100 -t 5 -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac portrait.mp4
ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=s=320x240:r=30 -f lavfi -i sine=f=440:r=44100 -t 0.45 -c:v ffv1 -c:a aac aac.mkv
ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=s=640x480:r=30 -f lavfi -i sine=f=440:r=44100 -t 20 -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -f mpegts t20.ts && cp t20.ts damaged.ts && for o in 800000 2000000 3500000; do printf 'damaged data here' | dd of=damaged.ts bs=1 seek=$o conv=notrunc status=none; done
ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=s=320x240:r=30 -f lavfi -i sine=f=440:r=44100 -t 6 -c:v ffv1 -c:a pcm_s16le full.mkv && head -c $(( $(stat -c %s full.mkv) * 6 / 10 )) full.mkv > cut.mkv && rm full.mkv
ffmpeg -v error -nostdin -y -f lavfi -i sine=f=440:r=44100 -t 3 sine.wav
echo "these are notes, not an image" > notes.txt
$BK /I mixed600 /END 598 /O mixed.img > /dev/null && head -c 1000 mixed.img > cut.img && head -c 1536 mixed.img > cut512.img && cp mixed.img damaged.img && printf '\x76\x76\x76\x76' | dd of=damaged.img bs=1 seek=70000 conv=notrunc status=none
$BK /I mixed600 /END 598 /N /O n.img > /dev/null
$BK /I mixed600 /END 298 /OPLL /O opll.img > /dev/null
$BK /I mixed600 /END 298 /PCMPORT 161 /O port161.img > /dev/null
$BK /I clip12 /END 10 /O short.img > /dev/null
$BK /I long1800 /END 1798 /O long.img > /dev/null
$BV t5.mp4 -o psg.img --sound psg > /dev/null 2>&1; ls psg.img
$BV t5.mp4 -o video.img > /dev/null 2>&1; ls video.img
EOF
}

make_inputs() {
  local in=$WORK/in stamp="v$INPUT_VERSION $(cksum < "$BF" | cut -d' ' -f1) $(cksum < "$BK" | cut -d' ' -f1) $(cksum < "$BV" | cut -d' ' -f1)"
  if [ -f "$in/.stamp" ] && [ "$(cat "$in/.stamp")" = "$stamp" ]; then return 0; fi
  echo "making the inputs in $in ..."
  rm -rf "$in"; mkdir -p "$in"
  # first the clips and videos, then the images made from them
  local phase rc=0
  for phase in '^[^$]|^\$BF' '^\$B[KV]'; do
    input_jobs | grep -E "$phase" | tr '\n' '\0' |
      (cd "$in" && xargs -0 -P "$JOBS" -n1 bash -c 'eval "$0" > /dev/null 2> .err.$$ || { echo "input failed: $0" >&2; cat .err.$$ >&2; exit 1; }; rm -f .err.$$') || rc=1
  done
  [ $rc -eq 0 ] || { echo "compare-builds: the inputs could not be made" >&2; exit 2; }
  echo "$stamp" > "$in/.stamp"
}

# ---------------------------------------------------------------------------------------------
tree_list() { # DIR: every entry with its type (and a link's target), sorted
  (cd "$1" && find . -mindepth 1 \( -type l -printf '%y %P -> %l\n' \) -o \( -not -type l -printf '%y %P\n' \) | LC_ALL=C sort)
}

show_diff() { # A B: a short diff, carriage returns shown as line ends
  diff <(tr '\r' '\n' < "$1") <(tr '\r' '\n' < "$2") | head -n "${DIFF_LINES:-12}" | sed 's/^/      /'
}

compare_one() { # NAME: prints one line (and details), returns 0 equal, 1 different, 3 changed but not counted
  local name=$1 kind=${1%%-*} a=$WORK/base/$1 b=$WORK/new/$1 strict_text=1 strict_files=1 bad=() info=() f bytes=0 files=0
  case $kind in v) strict_text=0 ;; m) strict_text=0; strict_files=0 ;; esac
  if ! cmp -s "$a.meta/rc" "$b.meta/rc"; then
    if [ $kind = m ]; then info+=("exit status $(cat "$a.meta/rc") -> $(cat "$b.meta/rc")"); else bad+=("exit status $(cat "$a.meta/rc") -> $(cat "$b.meta/rc")"); fi
  fi
  case "$(cat "$a.meta/rc") $(cat "$b.meta/rc")" in *124*|*137*) bad+=("timed out (exit status 124 or 137)") ;; esac
  for f in setup stdout stderr; do
    bytes=$((bytes + $(stat -c %s "$a.meta/$f")))
    if [ $kind = v ]; then # the progress lines hold times and, from a pipe, estimates
      for x in "$a" "$b"; do
        grep -Ev '^[0-9]+/~?[0-9]+ pictures, [0-9]+:[0-9]+ elapsed' "$x.meta/$f" > "$x.meta/$f.cmp"
      done
    else
      cp "$a.meta/$f" "$a.meta/$f.cmp"; cp "$b.meta/$f" "$b.meta/$f.cmp"
    fi
    if ! cmp -s "$a.meta/$f.cmp" "$b.meta/$f.cmp"; then
      if [ $f = setup ] || [ $strict_text = 1 ]; then bad+=("$f"); else info+=("$f"); fi
    fi
  done
  local la lb
  la=$(tree_list "$a"); lb=$(tree_list "$b")
  if [ "$la" != "$lb" ]; then
    if [ $strict_files = 1 ]; then bad+=("files"); else info+=("files"); fi
  fi
  while IFS= read -r f; do
    [ -n "$f" ] || continue
    files=$((files + 1))
    if ! cmp -s "$a/$f" "$b/$f"; then
      if [ $strict_files = 1 ]; then bad+=("$f"); else info+=("$f"); fi
    fi
  done < <(comm -12 <(echo "$la" | sed -n 's/^f //p') <(echo "$lb" | sed -n 's/^f //p'))
  bytes=$((bytes + $(cd "$a" && find . -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')))
  echo "$bytes" > "$WORK/new/$name.meta/bytes"
  if [ ${#bad[@]} -eq 0 ] && [ ${#info[@]} -eq 0 ]; then
    printf 'equal     %-34s exit %s, %d files, %d bytes\n' "$name" "$(cat "$a.meta/rc")" "$files" "$bytes"
    return 0
  fi
  if [ ${#bad[@]} -gt 0 ]; then
    printf 'DIFFERENT %-34s %s\n' "$name" "${bad[*]} ${info[*]}"
  elif [ $kind = m ]; then
    printf 'changed   %-34s (on purpose, not counted) %s\n' "$name" "${info[*]}"
  else
    printf 'equal     %-34s exit %s, %d files, %d bytes; messages differ (not counted): %s\n' "$name" "$(cat "$a.meta/rc")" "$files" "$bytes" "${info[*]}"
  fi
  for f in "${bad[@]}" "${info[@]}"; do
    case "$f" in
      exit*) ;;
      setup|stdout|stderr) echo "    $f (< baseline, > new):"; show_diff "$a.meta/$f.cmp" "$b.meta/$f.cmp" ;;
      files) echo "    files (< baseline, > new):"; diff <(echo "$la") <(echo "$lb") | grep '^[<>]' | head -n 12 | sed 's/^/      /' ;;
      *) echo "    $f: $(cmp "$a/$f" "$b/$f" 2>&1 | head -1)"
         case "$f" in *.txt|*.log) show_diff "$a/$f" "$b/$f" ;; esac ;;
    esac
  done
  [ ${#bad[@]} -gt 0 ] && return 1
  [ $kind = m ] && return 3
  return 0
}

# ---------------------------------------------------------------------------------------------
define_cases

if [ "${1:-}" = --run-one ]; then
  BASE_BUILD=$2 NEW_BUILD=$3 WORK=$4 BF=$5 PNG=$6
  run_one "$7" "$8"
  exit 0
fi
if [ "${1:-}" = --compare-one ]; then
  WORK=$2
  compare_one "$3" > "$WORK/new/$3.meta/result" 2>&1
  echo $? > "$WORK/new/$3.meta/status"
  exit 0
fi

if [ $LIST = 1 ]; then printf '%s\n' "${CASE_NAMES[@]}" | grep -E -- "${ONLY:-.}"; exit 0; fi
[ $# -ge 2 ] && [ $# -le 3 ] || usage
BASE_BUILD=$(cd "$1" && pwd) || exit 2
NEW_BUILD=$(cd "$2" && pwd) || exit 2
WORK=${3:-/tmp/compare-builds-${USER:-$(id -un)}}
mkdir -p "$WORK" && WORK=$(cd "$WORK" && pwd) || exit 2
export PATH

for s in base new; do
  side_env $s
  for n in K V P F ROM; do
    [ -n "${!n}" ] || { echo "compare-builds: no ${n} binary in the $s build (build every target first)" >&2; exit 2; }
  done
  echo "$s: $K $V $P $F $ROM"
done
# the Windows builds, when both have one
WIN_BASE=${WIN_BASE:-$BASE_BUILD/../build-windows} WIN_NEW=${WIN_NEW:-$NEW_BUILD/../build-windows}
WIN_ON=0
if [ -f "$WIN_BASE/bin/kelvorpw.exe" ] && [ -f "$WIN_NEW/bin/kelvorpw.exe" ] && command -v wine > /dev/null; then
  WIN_BASE=$(cd "$WIN_BASE" && pwd) WIN_NEW=$(cd "$WIN_NEW" && pwd) WIN_ON=1
  export WINEPREFIX=$WORK/wine WINEDEBUG=-all DISPLAY= WINEDLLOVERRIDES='mscoree,mshtml='
  wine "$WIN_BASE/bin/kelvorpw.exe" --version > /dev/null 2>&1 # makes the prefix
  echo "Windows: $WIN_BASE/bin and $WIN_NEW/bin under wine (prefix $WINEPREFIX)"
fi
export WIN_BASE WIN_NEW WIN_ON
side_env base
BF=$F BK=$K BV=$V
export BF BK BV
PNG="python3 $WORK/png.py"
png_writer > "$WORK/png.py"
START=$(date +%s)
make_inputs
INPUTS_DONE=$(date +%s)

SELECTED=()
skipped=0
for n in "${CASE_NAMES[@]}"; do
  if [ -n "$ONLY" ] && ! [[ $n =~ $ONLY ]]; then continue; fi
  if [ "$WIN_ON" != 1 ] && uses_wine "$n"; then skipped=$((skipped + 1)); continue; fi
  SELECTED+=("$n")
done
for s in base new; do
  side_env $s
  mkdir -p "$WORK/$s" && cp "$ROM" "$WORK/$s/player.rom" || exit 2
done
echo "running ${#SELECTED[@]} cases on both builds with $JOBS jobs ..."
# the long cases first, so that the parallel runs end together
for n in "${SELECTED[@]}"; do
  case $n in *long*|*t60*|*mixed*) echo "0 $n" ;; *) echo "1 $n" ;; esac
done | sort -s -k1,1 | while read -r _ n; do printf '%s\0%s\0' base "$n" new "$n"; done |
  xargs -0 -P "$JOBS" -n2 bash "$SELF" --run-one "$BASE_BUILD" "$NEW_BUILD" "$WORK" "$BF" "$PNG"
RUNS_DONE=$(date +%s)

equal=0 different=0 changed=0 bytes=0 failed=()
printf '%s\0' "${SELECTED[@]}" | xargs -0 -P "$JOBS" -n1 bash "$SELF" --compare-one "$WORK"
for n in "${SELECTED[@]}"; do
  cat "$WORK/new/$n.meta/result"
  case $(cat "$WORK/new/$n.meta/status" 2>/dev/null) in 0) equal=$((equal + 1)) ;; 1) different=$((different + 1)); failed+=("$n") ;; 3) changed=$((changed + 1)) ;; *) different=$((different + 1)); failed+=("$n(not compared)") ;; esac
  bytes=$((bytes + $(cat "$WORK/new/$n.meta/bytes" 2>/dev/null || echo 0)))
done
END=$(date +%s)
echo
inventory="not run (no scripts/test-inventory.sh beside this script)"
if [ -x "$(dirname "$SELF")/test-inventory.sh" ]; then
  echo "test inventory (scripts/test-inventory.sh $BASE_BUILD $NEW_BUILD):"
  "$(dirname "$SELF")/test-inventory.sh" "$BASE_BUILD" "$NEW_BUILD" > "$WORK/inventory.txt" 2>&1
  case $? in
    0) inventory="nothing removed, renamed or changed" ;;
    1) inventory="TESTS REMOVED OR RENAMED, OR GOLDEN CASES CHANGED: see above (not counted in the exit status; say so in your notes)" ;;
    *) inventory="could not be made (see above)" ;;
  esac
  grep -v '^    .* ->  *[0-9]*$' "$WORK/inventory.txt" | sed 's/^/  /'
  echo
fi
[ $skipped = 0 ] || echo "left out: $skipped Windows cases (no build-windows/bin/kelvorpw.exe beside both builds, or no wine)"
echo "summary: ${#SELECTED[@]} cases: $equal equal, $different different, $changed changed on purpose (m-, not counted);" \
  "$bytes bytes compared per side; inputs $((INPUTS_DONE - START)) s, runs $((RUNS_DONE - INPUTS_DONE)) s, comparison $((END - RUNS_DONE)) s, total $((END - START)) s"
echo "test inventory: $inventory"
echo "baseline: $BASE_BUILD"
echo "new:      $NEW_BUILD"
if [ $different -gt 0 ] || [ $((equal + changed)) -ne ${#SELECTED[@]} ]; then
  echo "DIFFERENT: ${failed[*]}"
  echo "(the runs are in $WORK/base and $WORK/new: CASE/ holds the files, CASE.meta/ stdout, stderr and rc)"
  exit 1
fi
echo "ALL EQUAL"
exit 0
