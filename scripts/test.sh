#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the unit and volume
# tests under AddressSanitizer and UndefinedBehaviorSanitizer, every fuzz
# target for a short fixed time on its seed corpus, and the desktop program's
# smoke test and its GUI tests under Xvfb, and the Debian packages (built,
# unpacked into a clean tree and checked there).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/install-test-deps.sh
bash scripts/build.sh --sanitize

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build-asan && ctest --output-on-failure -j "$(nproc)" --timeout 900)

bash scripts/fuzz-ci.sh

if [ -x build/quorvel ] && [ -f scripts/gui-smoke.sh ]; then
  bash scripts/gui-smoke.sh build/quorvel
fi
if [ -x build/quorvel ] && [ -f scripts/gui-test.sh ]; then
  bash scripts/gui-test.sh build/quorvel build/quorvel-cli
fi

bash scripts/package.sh
bash scripts/check-package.sh build-pkg
