#!/usr/bin/env bash
# Installs what the tests, the fuzz targets, the benchmarks and the sample
# generators need on Debian 12, beyond what scripts/install-deps.sh installs:
# GoogleTest and Google Benchmark, clang for the fuzz targets, a virtual X
# server and the tools that drive the desktop program, the peers the outputs
# are compared with (The Sleuth Kit, ewfacquire, PhotoRec, mtools, ntfs-3g ...), picture
# and video tools (ffmpeg makes the picture tests' videos), the validators of
# the desktop files, a private D-Bus with a mock of the disk service, and FUSE
# from Python for the failing view of a volume.
set -euo pipefail
packages=(
  clang libclang-rt-14-dev git
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool x11-utils openbox xclip
  sleuthkit ewf-tools testdisk mtools dosfstools ntfs-3g exfatprogs exfat-fuse fuse3 strace time util-linux fdisk e2fsprogs
  imagemagick libimage-exiftool-perl ffmpeg python3 zip unzip xxd
  desktop-file-utils appstream man-db groff-base
  dbus-daemon python3-dbus python3-dbusmock
  nbdkit libnbd-bin
  python3-fusepy libfuse2
)
bash "$(dirname "$0")/apt-install.sh" "${packages[@]}"
