#!/usr/bin/env bash
# Cross-builds kelvorpw.exe, kelvorpw-video.exe, kelvorpw-play.exe and
# kelvorpw-fixture.exe for 64-bit Windows into build-windows/bin/, linked
# statically (no DLLs needed), and the player cartridge (player/player.rom)
# for the Windows package (scripts/package-windows.sh).
#
# zlib comes from Debian's libz-mingw-w64-dev; libpng, z80ex, x264 and FFmpeg
# are built for the target from Debian's own source packages. Those are fetched with
# `apt-get source` through a deb-src entry of this script's own (its lists and
# cache live in build-windows/apt), so the machine's apt configuration is not
# touched. `scripts/deps.sh windows` installs the cross compiler and wine64.
#
# Usage: scripts/build-windows.sh [BUILD_FOLDER]   (default build-windows)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out=${1:-build-windows}
case $out in /*) ;; *) out=$root/$out ;; esac
triple=x86_64-w64-mingw32
jobs=$(nproc)

for tool in $triple-g++-posix $triple-gcc-posix dpkg-source; do
  if ! command -v "$tool" >/dev/null; then
    echo "build-windows.sh: $tool is missing: run scripts/deps.sh windows (as root) first" >&2
    exit 1
  fi
done
if [ ! -f /usr/$triple/lib/libz.a ]; then
  echo "build-windows.sh: zlib for Windows is missing (libz-mingw-w64-dev): run scripts/deps.sh windows (as root) first" >&2
  exit 1
fi

apt_dir=$out/apt
src_dir=$out/deps/src
work_dir=$out/deps/build
prefix=$out/deps/prefix
# The dependencies' builds, each in a folder of its own named after its source
# package's version and a key of how it is built, so that a second run takes
# them as they are. KELVORPW_WINDOWS_DEPS_CACHE names a folder for them shared
# by several build folders (the landing gate's); by default they stay in this
# build folder.
cache=${KELVORPW_WINDOWS_DEPS_CACHE:-$out/deps/cache}
case $cache in /*) ;; *) cache=$root/$cache ;; esac
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$src_dir" "$work_dir" "$cache"

# Debian's sources, as the machine's suite names them (security updates
# included, as the machine's own FFmpeg has them).
suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
printf '%s\n' "deb-src http://deb.debian.org/debian $suite main" \
  "deb-src http://deb.debian.org/debian-security $suite-security main" >"$apt_dir/sources.list"
apt_options=(-o "Dir::Etc::sourcelist=$apt_dir/sources.list" -o "Dir::Etc::sourceparts=-"
             -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
             -o "APT::Get::List-Cleanup=0" -o "APT::Sandbox::User=root")

# The source lists, fetched once a day; lists fetched before are used when
# the archive cannot be reached.
update_lists() {
  local stamp=$apt_dir/lists/updated
  if [ -f "$stamp" ] && [ -z "$(find "$stamp" -mmin +1440)" ]; then return 0; fi
  if ! grep -qs "$suite-security" "$stamp" && [ -f "$stamp" ]; then rm -f "$stamp"; fi
  if apt-get "${apt_options[@]}" update -qq; then
    echo "$suite $suite-security" >"$stamp"
  elif [ ! -f "$stamp" ]; then
    echo "build-windows.sh: cannot fetch Debian's source lists" >&2
    exit 1
  fi
}

# The newest version of a source package the lists know.
source_version() {
  apt-cache "${apt_options[@]}" showsrc --only-source "$1" | sed -n 's/^Version: //p' | sort -V | tail -n 1
}

fetch_source() {  # package, version, folder (under $src_dir)
  local package=$1 version=$2 folder=$3
  [ -f "$src_dir/$folder/.version" ] && [ "$(cat "$src_dir/$folder/.version")" = "$version" ] && return 0
  rm -rf "${src_dir:?}/$folder" "$src_dir/$package"_*
  (cd "$src_dir" && apt-get "${apt_options[@]}" source --download-only -qq "$package=$version" &&
     dpkg-source -x --no-check "$package"_*.dsc "$folder" >/dev/null)
  echo "$version" >"$src_dir/$folder/.version"
}

# cached NAME PACKAGE RECIPE...: sets `entry` to the cache folder of NAME
# built from source package PACKAGE as RECIPE says (the text that decides
# what is built: configure options, the compiler, the libraries it takes), and
# `stage` to where the build installs it (empty when the cache has it). Once
# installed under $stage$entry, `store` moves it into place in one rename.
update_lists
compiler=$($triple-gcc-posix --version | head -n 1)
cached() {
  local name=$1 package=$2
  shift 2
  version=$(source_version "$package")
  if [ -z "$version" ]; then
    echo "build-windows.sh: Debian's source lists have no $package" >&2
    exit 1
  fi
  local key
  key=$(printf '%s\n' "$version" "$compiler" "$@" | sha256sum | cut -c 1-12)
  entry=$cache/$name-${version//[:~]/_}-$key
  stage=
  if [ -f "$entry/.complete" ]; then
    echo "build-windows.sh: $name $version from the cache ($entry)"
    return 0
  fi
  echo "build-windows.sh: building $name $version for Windows (cached in $entry)"
  stage=$(mktemp -d "$cache/.stage-$name.XXXXXX")
  rm -f "$work_dir/$name.log"
}
store() {
  touch "$stage$entry/.complete"
  # A build that finished first meanwhile (the same cache, another build
  # folder) is kept.
  mv -T "$stage$entry" "$entry" 2>/dev/null || [ -f "$entry/.complete" ]
  rm -rf "$stage"
}

# logged NAME COMMAND...: runs a step of a dependency's build with its output
# in $work_dir/NAME.log, shown (its end) when the step fails.
logged() {
  local name=$1
  shift
  if ! "$@" >>"$work_dir/$name.log" 2>&1; then
    tail -n 40 "$work_dir/$name.log" >&2
    echo "build-windows.sh: $name did not build: $* failed (the whole log: $work_dir/$name.log)" >&2
    exit 1
  fi
}

# licence NAME FILE...: the licence texts of a dependency beside its build
# (share/licenses/NAME), for the Windows package.
licence() {
  local name=$1
  shift
  mkdir -p "$stage$entry/share/licenses/$name"
  cp "$@" "$stage$entry/share/licenses/$name/"
}

toolchain=$root/cmake/mingw-w64-x86_64.cmake
zlib=(-DZLIB_LIBRARY=/usr/$triple/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/$triple/include)
zlib_version=$(dpkg-query -W -f='${Version}' libz-mingw-w64-dev)

# zlib: Debian's static library for the target (libz-mingw-w64-dev).

png_options=(-DCMAKE_BUILD_TYPE=Release -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
             -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_FILES=ON "${zlib[@]}")
cached libpng libpng1.6 "${png_options[*]}" "zlib $zlib_version"
png=$entry
if [ -n "$stage" ]; then
  fetch_source libpng1.6 "$version" libpng
  rm -rf "$work_dir/libpng"
  logged libpng cmake -S "$src_dir/libpng" -B "$work_dir/libpng" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_INSTALL_PREFIX="$entry" "${png_options[@]}"
  logged libpng cmake --build "$work_dir/libpng" -j "$jobs"
  DESTDIR=$stage logged libpng cmake --install "$work_dir/libpng"
  licence libpng "$src_dir/libpng/LICENSE"
  store
fi

cached z80ex z80ex -DCMAKE_BUILD_TYPE=Release -DZ80EX_STATIC_ONLY=1
z80ex=$entry
if [ -n "$stage" ]; then
  fetch_source z80ex "$version" z80ex
  rm -rf "$work_dir/z80ex"
  logged z80ex cmake -S "$src_dir/z80ex" -B "$work_dir/z80ex" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DZ80EX_STATIC_ONLY=1
  logged z80ex cmake --build "$work_dir/z80ex" -j "$jobs"
  mkdir -p "$stage$entry/lib" "$stage$entry/include/z80ex"
  cp "$work_dir/z80ex/libz80ex.a" "$work_dir/z80ex/libz80ex_dasm.a" "$stage$entry/lib/"
  cp "$src_dir/z80ex/include/"*.h "$stage$entry/include/z80ex/"
  licence z80ex "$src_dir/z80ex/COPYING"
  store
fi

# x264, the H.264 encoder of kelvorpw-play's --video OUT.mp4 (the one the
# Linux build takes from Debian's libx264), 8 bits per sample as the Linux
# build's pictures are. Its assembly needs nasm.
x264_options=(--host=$triple --cross-prefix=$triple- --enable-static --disable-cli --disable-opencl
              --bit-depth=8 --chroma-format=all --enable-strip)
cached x264 x264 "${x264_options[*]}"
x264=$entry
if [ -n "$stage" ]; then
  fetch_source x264 "$version" x264
  rm -rf "$work_dir/x264" && mkdir -p "$work_dir/x264"
  (cd "$work_dir/x264" && logged x264 "$src_dir/x264/configure" --prefix="$entry" "${x264_options[@]}" &&
     logged x264 make -j "$jobs" && logged x264 make install DESTDIR="$stage")
  licence x264 "$src_dir/x264/COPYING"
  store
fi

# FFmpeg's six libraries that kelvorpw-video and kelvorpw-play take, static,
# with only the formats, codecs and filters they need (docs/windows.md lists
# them and what is left out).
ffmpeg_options=(
  --target-os=mingw32 --arch=x86_64 --cross-prefix=$triple- --enable-cross-compile
  --pkg-config=pkg-config --pkg-config-flags=--static
  --enable-static --disable-shared --disable-programs --disable-doc --disable-debug
  --disable-autodetect --disable-network --disable-avdevice --disable-postproc --disable-everything
  --enable-gpl --enable-libx264 --enable-zlib --enable-w32threads
  --enable-protocol=file,pipe
  --enable-demuxer=mov,matroska,avi,mpegts,mpegps,mpegvideo,flv,gif,wav,mp3,aac,ac3,eac3,flac,ogg,m4v,h264,hevc,ivf,yuv4mpegpipe
  --enable-decoder=h264,hevc,vp8,vp9,mpeg1video,mpeg2video,mpeg4,h263,flv,msmpeg4v3,mjpeg,gif,png,rawvideo,ffv1
  --enable-decoder=aac,aac_latm,mp1,mp2,mp3,mp3float,ac3,eac3,opus,vorbis,flac
  --enable-decoder=pcm_u8,pcm_s16le,pcm_s16be,pcm_s24le,pcm_s32le,pcm_f32le,pcm_f64le,pcm_alaw,pcm_mulaw
  --enable-parser=h264,hevc,vp8,vp9,mpegvideo,mpeg4video,h263,mjpeg,png,gif,aac,aac_latm,mpegaudio,ac3,opus,vorbis,flac
  --enable-filter=buffer,buffersink,abuffer,abuffersink,null,anull,format,aformat,aresample,scale,fps,trim,atrim
  --enable-filter=setpts,asetpts,pad,tpad,eq,transpose,hflip,vflip,rotate,crop,hqdn3d,unsharp,yadif,setsar,setdar
  --enable-filter=split,asplit
  --enable-encoder=png,libx264,aac
  --enable-muxer=mp4,matroska)
cached ffmpeg ffmpeg "${ffmpeg_options[*]}" "x264 ${x264##*/}" "zlib $zlib_version"
ffmpeg=$entry
if [ -n "$stage" ]; then
  command -v nasm >/dev/null || { echo "build-windows.sh: nasm is missing: run scripts/deps.sh windows (as root) first" >&2; exit 1; }
  fetch_source ffmpeg "$version" ffmpeg
  rm -rf "$work_dir/ffmpeg" && mkdir -p "$work_dir/ffmpeg"
  (cd "$work_dir/ffmpeg" &&
     PKG_CONFIG_LIBDIR=$x264/lib/pkgconfig logged ffmpeg "$src_dir/ffmpeg/configure" --prefix="$entry" \
       "${ffmpeg_options[@]}" &&
     logged ffmpeg make -j "$jobs" && logged ffmpeg make install DESTDIR="$stage")
  licence ffmpeg "$src_dir/ffmpeg/LICENSE.md" "$src_dir/ffmpeg/COPYING.GPLv2" "$src_dir/ffmpeg/COPYING.LGPLv2.1"
  store
fi

# One prefix for the project's build, linked to the cached folders.
rm -rf "$prefix" && mkdir -p "$prefix"
for dep in "$png" "$z80ex" "$x264" "$ffmpeg"; do
  for part in include lib share; do
    [ -d "$dep/$part" ] && cp -rs "$dep/$part" "$prefix/"
  done
done
export KELVORPW_WINDOWS_DEPS=$prefix

# KELVORPW_WERROR=ON in the environment (scripts/test.sh) makes warnings errors.
cmake -S . -B "$out" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
  ${KELVORPW_WERROR:+"-DKELVORPW_WERROR=$KELVORPW_WERROR"} \
  -DKELVORPW_PLAYER=ON -DKELVORPW_BENCH=OFF -DKELVORPW_TESTS=OFF -DKELVORPW_VIDEO=ON \
  "${zlib[@]}" -DPNG_LIBRARY="$prefix/lib/libpng16.a" -DPNG_PNG_INCLUDE_DIR="$prefix/include" \
  -DCMAKE_RUNTIME_OUTPUT_DIRECTORY="$out/bin" >/dev/null
cmake --build "$out" -j "$jobs" --target kelvorpw kelvorpw-play kelvorpw-fixture kelvorpw-video player_rom
ls -l "$out/bin/"*.exe
