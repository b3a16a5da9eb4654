#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build-fuzz/) and runs each for a
# short, fixed time, starting from its committed seed corpus
# (fuzz/corpus/<target>/) when it has one. The corpus is copied first, so the
# committed seeds stay as they are. A crash fails the script and leaves the
# input that caused it in build-fuzz/crashes/.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]     (default 20 seconds, every target)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
shift || true

if [ "$#" -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for src in fuzz/*.cpp; do targets+=("$(basename "${src%.cpp}")"); done
fi

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_FUZZ=ON \
  -DQUORVEL_GUI=OFF -DQUORVEL_BENCH=OFF >/dev/null
ninja -C build-fuzz -j "$(nproc)" "${targets[@]/#/fuzz_}"

mkdir -p build-fuzz/crashes
for target in "${targets[@]}"; do
  corpus=$(mktemp -d)
  if [ -d "fuzz/corpus/$target" ]; then cp -r "fuzz/corpus/$target/." "$corpus/"; fi
  echo "== $target: ${seconds}s"
  if ! "build-fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
      -artifact_prefix="build-fuzz/crashes/$target-" "$corpus" 2>"build-fuzz/$target.log"; then
    tail -n 40 "build-fuzz/$target.log"
    rm -rf "$corpus"
    echo "fuzz target $target failed" >&2
    exit 1
  fi
  grep -E "^#[0-9]+.*DONE" "build-fuzz/$target.log" | tail -n 1 || true
  rm -rf "$corpus"
done
