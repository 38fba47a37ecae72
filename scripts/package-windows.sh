#!/usr/bin/env bash
# Makes the Windows package: kelvorpw-VERSION-windows-x86_64.zip with the four
# programs, the player cartridge (player.rom), README-windows.txt (from
# scripts/README-windows.txt), the documents and the licence texts of every
# library linked into the programs, all in one folder
# kelvorpw-VERSION-windows-x86_64/ to unzip anywhere.
#
# Usage: scripts/package-windows.sh [WINDOWS_BUILD [OUT_FOLDER]]
#   WINDOWS_BUILD  the folder of scripts/build-windows.sh (default build-windows); built
#                  first when its programs are not there
#   OUT_FOLDER     where the zip goes (default: WINDOWS_BUILD)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-build-windows}
case $build in /*) ;; *) build=$root/$build ;; esac
out=${2:-$build}
case $out in /*) ;; *) out=$root/$out ;; esac
command -v zip >/dev/null || { echo "package-windows.sh: zip is missing: run scripts/deps.sh windows (as root) first" >&2; exit 1; }

programs=(kelvorpw.exe kelvorpw-video.exe kelvorpw-play.exe kelvorpw-fixture.exe)
for p in "${programs[@]}" ../player/player.rom; do
  if [ ! -f "$build/bin/$p" ]; then
    bash scripts/build-windows.sh "$build"
    break
  fi
done
version=$(sed -n 's/^#define KELVORPW_VERSION "\(.*\)"$/\1/p' "$build/generated/kelvorpw_version.h")
[ -n "$version" ] || { echo "package-windows.sh: no version in $build/generated/kelvorpw_version.h" >&2; exit 1; }
name=kelvorpw-$version-windows-x86_64

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
dir=$stage/$name
mkdir -p "$dir/licenses"
# Without their symbol tables (a third of kelvorpw.exe's size).
for p in "${programs[@]}"; do x86_64-w64-mingw32-strip -o "$dir/$p" "$build/bin/$p"; done
cp "$build/player/player.rom" "$dir/"
sed "s/@VERSION@/$version/g" scripts/README-windows.txt | sed 's/$/\r/' >"$dir/README-windows.txt"
# The documents, as in the source tree.
mkdir -p "$dir/docs"
cp docs/*.md docs/*.png "$dir/docs/"
cp README.md "$dir/docs/README.md"

# The libraries inside the programs: those built from Debian's sources (their
# texts kept beside their builds), zlib and the MinGW-w64 runtime (the C
# runtime's start-up code, winpthreads) and GCC's runtime libraries as Debian
# states their terms.
licences=$build/deps/prefix/share/licenses
for lib in ffmpeg x264 libpng z80ex; do
  [ -d "$licences/$lib" ] || { echo "package-windows.sh: the licence texts of $lib are missing ($licences)" >&2; exit 1; }
  cp -rL "$licences/$lib" "$dir/licenses/"
done
mkdir -p "$dir/licenses/zlib" "$dir/licenses/mingw-w64" "$dir/licenses/gcc-runtime"
cp /usr/share/doc/libz-mingw-w64-dev/copyright "$dir/licenses/zlib/copyright"
cp /usr/share/doc/mingw-w64-x86-64-dev/copyright "$dir/licenses/mingw-w64/copyright"
cp /usr/share/doc/gcc-mingw-w64-base/copyright "$dir/licenses/gcc-runtime/copyright"

mkdir -p "$out"
rm -f "$out/$name.zip"
(cd "$stage" && zip -qrX "$out/$name.zip" "$name")
echo "$out/$name.zip"
