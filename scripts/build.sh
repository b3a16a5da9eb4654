#!/usr/bin/env bash
# Builds the program (build/) and, with --sanitize, the sanitizer build of the
# tests (build-asan/), both with warnings as errors. Assumes
# scripts/install-deps.sh has run; the tests and benchmarks are built when
# GoogleTest and Google Benchmark are installed (scripts/install-test-deps.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${QUORVEL_JOBS:-$(nproc)}  # QUORVEL_JOBS limits the build on a shared machine

gui=ON
if ! wx-config --version >/dev/null 2>&1; then gui=OFF; fi
tests=ON
if ! pkg-config --exists gtest; then tests=OFF; fi
bench=ON
if ! pkg-config --exists benchmark; then bench=OFF; fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_GUI=$gui -DQUORVEL_TESTS=$tests \
      -DQUORVEL_BENCH=$bench -DQUORVEL_WERROR=ON >/dev/null
ninja -C build -j "$jobs"

if [ "${1:-}" = "--sanitize" ]; then
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORVEL_SANITIZE=ON \
        -DQUORVEL_GUI=OFF -DQUORVEL_BENCH=OFF -DQUORVEL_WERROR=ON >/dev/null
  ninja -C build-asan -j "$jobs"
fi
