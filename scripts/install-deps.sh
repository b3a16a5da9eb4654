#!/usr/bin/env bash
# Installs everything the build, the tests, the benchmarks and the sample
# generators need on Debian 12. Safe to run again: apt-get skips what is there.
set -euo pipefail

packages=(
  build-essential g++ clang libclang-rt-14-dev cmake ninja-build pkg-config git
  libwxgtk3.2-dev libblkid-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool x11-utils openbox xclip
  sleuthkit testdisk mtools dosfstools ntfs-3g fuse3 strace time
  imagemagick libimage-exiftool-perl python3 zip unzip gzip xxd
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
