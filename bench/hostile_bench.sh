#!/usr/bin/env bash
# Time and memory of quorvel-cli on hostile volumes: nested deleted FAT folders
# claiming 200 clusters of 512 KiB a level, a boot sector claiming a 2 GiB FAT,
# 65,000 entries claiming 4 GiB each, a nearly full volume whose deleted file
# claims 512 MiB, 60,000 deleted entries sharing one cluster, 2,000 folder
# clusters each naming the next 13 (cluster scan), NTFS chains of 2,000 and
# 16,000 folders, parent loops and
# impossible sizes. The images are made by bench_make_hostile_images (sparse:
# they claim gigabytes and hold a few MiB).
#
#   bench/hostile_bench.sh [--build DIR] [--dir DIR] [--seconds N] [--mib N]
#
# Every run of `info`, `scan` and `recover` goes under `ulimit -v` (1 GiB of
# address space) and `timeout`, and is measured with /usr/bin/time. Prints one
# line per run: image, command, exit status, wall seconds, peak resident MiB.
# Exit status 1 when a run crashed, timed out, ran out of memory, or took
# longer than --seconds (default 10) or more than --mib (default 64) MiB of
# peak memory; the lists these volumes give are small, so the bound is the
# program's own memory.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$ROOT/build
DIR=/tmp/quorvel-hostile-bench
SECONDS_MAX=10
MIB_MAX=64
while [ $# -gt 0 ]; do
  case "$1" in
    --build) BUILD=$2; shift 2 ;;
    --dir) DIR=$2; shift 2 ;;
    --seconds) SECONDS_MAX=$2; shift 2 ;;
    --mib) MIB_MAX=$2; shift 2 ;;
    *) echo "usage: $0 [--build DIR] [--dir DIR] [--seconds N] [--mib N]" >&2; exit 2 ;;
  esac
done
CLI=$BUILD/quorvel-cli
MAKER=$BUILD/bench_make_hostile_images
for tool in "$CLI" "$MAKER"; do
  [ -x "$tool" ] || { echo "missing $tool: build with -DQUORVEL_BENCH=ON" >&2; exit 2; }
done
[ -x /usr/bin/time ] || { echo "missing /usr/bin/time (package time)" >&2; exit 2; }
command -v mkfs.fat >/dev/null || export PATH=$PATH:/usr/sbin:/sbin

rm -rf "$DIR"
mkdir -p "$DIR/images"
trap 'rm -rf "$DIR"' EXIT
"$MAKER" "$DIR/images"
echo "images (apparent size, on disk):"
(cd "$DIR/images" && du -h --apparent-size -- *.img | paste - <(du -h -- *.img | cut -f1))

failed=0
printf '%-18s %-10s %6s %9s %9s\n' image command status seconds peak_MiB
# run IMAGE NAME ARGS...: one measured run of quorvel-cli.
run() {
  local image=$1 name=$2
  shift 2
  local status=0
  ( ulimit -v 1048576; exec /usr/bin/time -f '%e %M' -o "$DIR/time" \
      timeout $((SECONDS_MAX * 6)) "$CLI" "$@" ) >"$DIR/out" 2>"$DIR/err" </dev/null || status=$?
  local seconds kib
  read -r seconds kib < <(tail -n 1 "$DIR/time" | grep -E '^[0-9.]+ [0-9]+$' || echo "0 0")
  local mib=$(( (kib + 1023) / 1024 ))
  local verdict=""
  if [ "$status" -gt 1 ]; then verdict="  <- exit status $status"; fi
  if awk -v s="$seconds" -v m="$SECONDS_MAX" 'BEGIN { exit !(s > m) }'; then verdict="$verdict  <- over ${SECONDS_MAX} s"; fi
  if [ "$mib" -gt "$MIB_MAX" ]; then verdict="$verdict  <- over ${MIB_MAX} MiB"; fi
  if grep -q -E 'AddressSanitizer|runtime error|std::bad_alloc|Out of memory|out of memory' "$DIR/err"; then
    verdict="$verdict  <- memory or sanitizer report"
  fi
  printf '%-18s %-10s %6s %9s %9s%s\n' "$image" "$name" "$status" "$seconds" "$mib" "$verdict"
  if [ -n "$verdict" ]; then
    failed=1
    sed 's/^/    /' "$DIR/err" | tail -n 5
  fi
}

for image in nested hugefat claims full shared folderchain ntfs-deep ntfs-deeper ntfs-lost; do
  img=$DIR/images/$image.img
  run "$image" info info "$img"
  run "$image" scan scan --output "$DIR/list" "$img"
  case "$image" in
    claims) ;;  # every entry fits the volume: recovering them all would write 65,000 files of 4 GiB
    shared) ;;  # the scan is what is measured: recovering would write 60,000 small files
    folderchain) run "$image" cluster scan --method cluster --output "$DIR/list" "$img" ;;
    ntfs-deep|ntfs-deeper)  # directory and file records alternate: the cluster walk's path caches
      run "$image" cluster scan --method cluster --output "$DIR/list" "$img"
      rm -rf "$DIR/to"; run "$image" recover recover --to "$DIR/to" "$img" ;;
    full) rm -rf "$DIR/to"; run "$image" recover recover --to "$DIR/to" --entry 0 "$img" ;;
    *) rm -rf "$DIR/to"; run "$image" recover recover --to "$DIR/to" "$img" ;;
  esac
  # Nothing recovered is larger than its volume (the recovery manifest is the
  # program's own list of what it did, as long as the paths it names).
  if [ -d "$DIR/to" ]; then
    volume=$(stat -c %s "$img")
    while IFS= read -r -d '' f; do
      if [ "$(head -c 24 "$f")" = '{"program":"Quorvel Zevu' ]; then continue; fi
      if [ "$(stat -c %s "$f")" -gt "$volume" ]; then
        echo "    $f is larger than its volume"
        failed=1
      fi
    done < <(find "$DIR/to" -type f -print0)
  fi
done
exit $failed
