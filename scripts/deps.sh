#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks for building and testing.
# As root it uses apt-get; otherwise it names the packages to install.
# "deps.sh fuzz" adds clang and its libFuzzer runtime for scripts/fuzz.sh;
# "deps.sh windows" the mingw-w64 cross compiler, Windows zlib, nasm (FFmpeg's
# and x264's assembly), wine64 and zip for scripts/build-windows.sh,
# scripts/package-windows.sh and their tests.
set -euo pipefail
packages=(build-essential cmake pkg-config libpng-dev zlib1g-dev libgtest-dev libgmock-dev
          libbenchmark-dev libz80ex-dev
          libavformat-dev libavcodec-dev libavfilter-dev libswresample-dev libswscale-dev libavutil-dev
          pasmo openmsx cbios ffmpeg    # the MSX player, its openMSX tests and their sound; kelvorpw-video
          dosfstools mtools fdisk)      # FAT cards: make-card.sh and the player's card tests
for extra in "$@"; do
  case $extra in
    fuzz) packages+=(clang libclang-rt-14-dev) ;;
    # scripts/build-windows.sh and the tests under wine
    windows) packages+=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev nasm wine64 dpkg-dev zip unzip) ;;
    *) echo "deps.sh: unknown extra '$extra' (fuzz, windows)" >&2; exit 2 ;;
  esac
done
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}"
else
  echo "Missing packages: ${missing[*]}" >&2
  echo "Install them as root: apt-get install ${missing[*]}" >&2
  echo "(or with sudo: sudo apt-get install ${missing[*]})" >&2
  exit 1
fi
