#!/usr/bin/env bash
# The thumbnail grid over 10,000 pictures in a real window, under a virtual X
# server: first paint, first screen complete, a page of scrolling with its
# thumbnails decoded, a page back from the cache (target: under 50 ms).
#
#   bench/thumbnail_grid_bench.sh [BUILD-DIR] [PICTURES [WIDTH HEIGHT [PAGES]]]
set -euo pipefail
build=${1:-build}
shift || true
bench=$build/bench_thumbnail_grid
[ -x "$bench" ] || { echo "thumbnail_grid_bench: build with -DQUORVEL_BENCH=ON first ($bench)" >&2; exit 1; }
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
for size in "640 480" "1600 1200"; do
  # shellcheck disable=SC2086
  xvfb-run -a -s "-screen 0 1600x1200x24" "$bench" "${1:-10000}" ${2:-${size% *}} ${3:-${size#* }} "${4:-20}"
done
