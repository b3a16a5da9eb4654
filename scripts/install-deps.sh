#!/usr/bin/env bash
# Installs what building and running the program needs on Debian 12: the
# compiler and build tools, wxWidgets, libblkid, libewf (E01 images), libjpeg
# (libjpeg-turbo: the JPEG data check), GLib's D-Bus library, and what scripts/package.sh needs to make the Debian
# packages. The tests need more: scripts/install-test-deps.sh.
set -euo pipefail
packages=(
  build-essential g++ cmake ninja-build pkg-config
  libwxgtk3.2-dev libblkid-dev libewf-dev libjpeg62-turbo-dev libglib2.0-dev
  dpkg-dev file gzip
)
bash "$(dirname "$0")/apt-install.sh" "${packages[@]}"
