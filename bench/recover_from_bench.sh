#!/usr/bin/env bash
# Recovering from a saved scan: `recover --from LIST --entry N` against what
# it replaces, `scan` once and `recover --entry N` (which scans again), on a
# 1 GiB FAT32 image holding deleted files, for the cluster scan (every
# cluster read) and the deleted-file scan. Each command runs after one
# warm-up, then the median of N rounds is taken.
#
#   bench/recover_from_bench.sh [--size MiB] [--rounds N] [--cli PATH] [--keep]
#
# Prints the medians and the share of `recover --from` in `scan` + `recover`;
# the target is under 5 % for the cluster scan (the deleted-file scan's share
# is printed too: that scan reads little more than the volume's load does).
# Exit status 1 when the target is missed or the file recovered from the list
# differs from the one `recover` gives.
set -euo pipefail

SIZE_MB=1024
ROUNDS=5
KEEP=0
ROOT=$(cd "$(dirname "$0")/.." && pwd)
CLI=""
while [ $# -gt 0 ]; do
  case "$1" in
    --size) SIZE_MB=$2; shift 2 ;;
    --rounds) ROUNDS=$2; shift 2 ;;
    --cli) CLI=$2; shift 2 ;;
    --keep) KEEP=1; shift ;;
    *) echo "usage: $0 [--size MiB] [--rounds N] [--cli PATH] [--keep]" >&2; exit 2 ;;
  esac
done
# shellcheck source=bench/find_cli.sh
. "$ROOT/bench/find_cli.sh"
CLI=$(find_cli "$ROOT" "$CLI") || exit 2
export PATH="$PATH:/usr/sbin:/sbin" MTOOLS_SKIP_CHECK=1 LC_ALL=C TZ=UTC
for tool in mkfs.fat mcopy mdel; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 2; }
done

WORK=$(mktemp -d /tmp/quorvel-recover-from-bench.XXXXXX)
cleanup() { [ "$KEEP" = 1 ] || rm -rf "$WORK"; }
trap cleanup EXIT

# The volume: 4 KiB clusters, filled to 85 % with files of 1 MiB in ten
# folders, every other file deleted.
IMAGE="$WORK/volume.img"
FILES=$((SIZE_MB * 85 / 100))
mkfs.fat -C -F 32 -s 8 -n BENCH "$IMAGE" $((SIZE_MB * 1024)) >/dev/null
for d in $(seq 0 9); do
  mkdir -p "$WORK/files/dir$d"
  mmd -i "$IMAGE" "::/dir$d"
done
for i in $(seq 1 "$FILES"); do head -c 1048576 /dev/urandom >"$WORK/files/dir$((i % 10))/file$i.bin"; done
for d in $(seq 0 9); do mcopy -i "$IMAGE" "$WORK/files/dir$d/"* "::/dir$d/"; done
for i in $(seq 1 2 "$FILES"); do mdel -i "$IMAGE" "::/dir$((i % 10))/file$i.bin"; done
rm -rf "$WORK/files"
echo "quorvel-cli: $CLI"
echo "volume: $SIZE_MB MiB FAT32, $FILES files of 1 MiB, every other one deleted; $ROUNDS rounds after a warm-up"

median() { sort -n | awk '{a[NR]=$1} END {if (NR % 2) print a[(NR+1)/2]; else print (a[NR/2]+a[NR/2+1])/2}'; }
# seconds COMMAND...: the wall time of one run, in seconds.
seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
# timed NAME COMMAND...: the median of ROUNDS runs after a warm-up (each run's output directory made afresh).
timed() {
  local name=$1
  shift
  rm -rf "$WORK/out"
  "$@" >/dev/null 2>&1 || true
  for _ in $(seq 1 "$ROUNDS"); do
    rm -rf "$WORK/out"
    seconds "$@"
  done | median
}

FAILED=0
for method in cluster deleted; do
  options="--method $method"
  [ "$method" = cluster ] && options="--method cluster --previous-format FAT32"
  # shellcheck disable=SC2086
  "$CLI" scan $options --format json --output "$WORK/$method.json" "$IMAGE" 2>/dev/null
  entry=$(grep -m 1 -n '"size":1048576' "$WORK/$method.json" | cut -d: -f1)
  entry=$((entry - 1))
  # shellcheck disable=SC2086
  scan=$(timed scan "$CLI" scan $options --format json --output "$WORK/scan.out" "$IMAGE")
  # shellcheck disable=SC2086
  recover=$(timed recover "$CLI" recover $options --entry "$entry" --to "$WORK/out" "$IMAGE")
  from=$(timed from "$CLI" recover --from "$WORK/$method.json" --entry "$entry" --to "$WORK/out" "$IMAGE")

  # The same file both ways.
  rm -rf "$WORK/a" "$WORK/b"
  # shellcheck disable=SC2086
  "$CLI" recover $options --entry "$entry" --to "$WORK/a" "$IMAGE" >/dev/null 2>&1 || true
  "$CLI" recover --from "$WORK/$method.json" --entry "$entry" --to "$WORK/b" "$IMAGE" >/dev/null 2>&1 || true
  if ! diff -r -x recovery.json "$WORK/a" "$WORK/b" >/dev/null || [ -z "$(ls "$WORK/a")" ]; then
    echo "$method: the file recovered from the list differs from recover's" >&2
    FAILED=1
  fi

  share=$(echo "100 * $from / ($scan + $recover)" | bc -l)
  printf '%-8s scan %7.3f s   recover %7.3f s   recover --from %7.3f s   share %5.2f %%\n' \
    "$method" "$scan" "$recover" "$from" "$share"
  if [ "$method" = cluster ] && [ "$(echo "$share >= 5" | bc -l)" = 1 ]; then
    echo "cluster: recover --from takes $share % of scan + recover (target under 5 %)" >&2
    FAILED=1
  fi
done
exit $FAILED
