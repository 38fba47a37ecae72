#!/usr/bin/env bash
# Cross-builds kelvorpw.exe, kelvorpw-play.exe and kelvorpw-fixture.exe for
# 64-bit Windows into build-windows/bin/, linked statically (no DLLs needed).
#
# zlib comes from Debian's libz-mingw-w64-dev; libpng and z80ex are built for
# the target from Debian's own source packages. Those are fetched with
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
prefix=$out/deps/prefix
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$src_dir" "$prefix"

# Debian's sources, as the machine's suite names them.
suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
echo "deb-src http://deb.debian.org/debian $suite main" >"$apt_dir/sources.list"
apt_options=(-o "Dir::Etc::sourcelist=$apt_dir/sources.list" -o "Dir::Etc::sourceparts=-"
             -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
             -o "APT::Get::List-Cleanup=0" -o "APT::Sandbox::User=root")

fetch_source() {  # package, folder
  local package=$1 folder=$2
  [ -d "$src_dir/$folder" ] && return 0
  if [ ! -f "$apt_dir/lists/updated" ]; then
    apt-get "${apt_options[@]}" update -qq
    touch "$apt_dir/lists/updated"
  fi
  (cd "$src_dir" && apt-get "${apt_options[@]}" source --download-only -qq "$package" &&
     dpkg-source -x --no-check "$package"_*.dsc "$folder" >/dev/null)
}

toolchain=$root/cmake/mingw-w64-x86_64.cmake
export KELVORPW_WINDOWS_DEPS=$prefix

# zlib: Debian's static library for the target.
if [ ! -f "$prefix/lib/libpng16.a" ]; then
  fetch_source libpng1.6 libpng
  cmake -S "$src_dir/libpng" -B "$out/deps/build-libpng" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DPNG_SHARED=OFF -DPNG_STATIC=ON \
    -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_FILES=ON \
    -DZLIB_LIBRARY=/usr/$triple/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/$triple/include >/dev/null
  cmake --build "$out/deps/build-libpng" -j "$jobs" >/dev/null
  cmake --install "$out/deps/build-libpng" >/dev/null
fi

if [ ! -f "$prefix/lib/libz80ex.a" ]; then
  fetch_source z80ex z80ex
  cmake -S "$src_dir/z80ex" -B "$out/deps/build-z80ex" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DZ80EX_STATIC_ONLY=1 >/dev/null
  cmake --build "$out/deps/build-z80ex" -j "$jobs" >/dev/null
  mkdir -p "$prefix/lib" "$prefix/include/z80ex"
  cp "$out/deps/build-z80ex/libz80ex.a" "$out/deps/build-z80ex/libz80ex_dasm.a" "$prefix/lib/"
  cp "$src_dir/z80ex/include/"*.h "$prefix/include/z80ex/"
fi

# KELVORPW_WERROR=ON in the environment (scripts/test.sh) makes warnings errors.
cmake -S . -B "$out" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
  ${KELVORPW_WERROR:+"-DKELVORPW_WERROR=$KELVORPW_WERROR"} \
  -DKELVORPW_PLAYER=OFF -DKELVORPW_BENCH=OFF -DKELVORPW_TESTS=OFF -DKELVORPW_VIDEO=OFF \
  -DZLIB_LIBRARY=/usr/$triple/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/$triple/include \
  -DPNG_LIBRARY="$prefix/lib/libpng16.a" -DPNG_PNG_INCLUDE_DIR="$prefix/include" \
  -DCMAKE_RUNTIME_OUTPUT_DIRECTORY="$out/bin" >/dev/null
cmake --build "$out" -j "$jobs" --target kelvorpw kelvorpw-play kelvorpw-fixture
ls -l "$out/bin/"*.exe
