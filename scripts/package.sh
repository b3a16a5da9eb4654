#!/usr/bin/env bash
# Builds the Debian packages into build-pkg/: quorvel-cli_VERSION_ARCH.deb
# (the command line) and, where wxWidgets is installed, quorvel_VERSION_ARCH.deb
# (the desktop program). A release build installed under /usr, stripped, with
# its library dependencies from dpkg-shlibdeps. Assumes scripts/install-deps.sh
# has run. Prints the packages' paths.
#   bash scripts/package.sh
#   sudo apt-get install ./build-pkg/quorvel*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

gui=ON
if ! wx-config --version >/dev/null 2>&1; then gui=OFF; fi

cmake -S . -B build-pkg -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
      -DQUORVEL_GUI=$gui -DQUORVEL_TESTS=OFF -DQUORVEL_BENCH=OFF >/dev/null
ninja -C build-pkg -j "$jobs" >/dev/null
rm -f build-pkg/*.deb
(cd build-pkg && cpack -G DEB >/dev/null)
ls "$PWD"/build-pkg/*.deb
