#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build-fuzz/, warnings as errors) and
# runs each one for a short fixed time on its committed seed corpus
# fuzz/corpus/<target>/. Every fuzz/<target>.cpp is a target; one without a
# seed corpus is an error (scripts/make-fuzz-corpus.py cuts seeds from the
# samples, scripts/make-fuzz-corpus.sh makes the picture targets' seeds). New
# inputs the fuzzer finds go to a scratch directory, never into the committed
# corpus. A crash, leak, timeout or sanitizer report fails the
# script; the input that caused it is kept under build-fuzz/artifacts/.
#
#   scripts/fuzz-ci.sh [SECONDS]   (per target; default $FUZZ_SECONDS or 20)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-${FUZZ_SECONDS:-20}}

mapfile -t sources < <(ls fuzz/*.cpp | sort)
if [ "${#sources[@]}" -eq 0 ]; then
  echo "fuzz-ci: no fuzz targets in fuzz/" >&2
  exit 1
fi
targets=()
for src in "${sources[@]}"; do
  name=$(basename "$src" .cpp)
  if [ ! -d "fuzz/corpus/$name" ] || [ -z "$(ls -A "fuzz/corpus/$name")" ]; then
    echo "fuzz-ci: fuzz/$name.cpp has no seed corpus in fuzz/corpus/$name/" >&2
    exit 1
  fi
  targets+=("$name")
done

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_FUZZ=ON \
  -DQUORVEL_WERROR=ON -DQUORVEL_GUI=OFF -DQUORVEL_BENCH=OFF >/dev/null
ninja -C build-fuzz -j "$(nproc)" "${targets[@]/#/fuzz_}"

scratch=$(mktemp -d /tmp/quorvel-fuzz.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
artifacts=build-fuzz/artifacts
mkdir -p "$artifacts"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

failed=()
for name in "${targets[@]}"; do
  mkdir -p "$scratch/$name"
  log="$scratch/$name.log"
  echo "fuzz-ci: $name for ${seconds}s on $(ls "fuzz/corpus/$name" | wc -l) seeds"
  if build-fuzz/fuzz_"$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$artifacts/$name-" "$scratch/$name" "fuzz/corpus/$name" >"$log" 2>&1; then
    grep -E "^stat::(number_of_executed_units|peak_rss_mb|new_units_added)" "$log" | sed 's/^/  /'
  else
    failed+=("$name")
    tail -n 60 "$log" >&2
  fi
done

if [ "${#failed[@]}" -gt 0 ]; then
  echo "fuzz-ci: failed: ${failed[*]} (inputs in $artifacts/)" >&2
  exit 1
fi
echo "fuzz-ci: ${#targets[@]} targets ran ${seconds}s each without a finding"
