#!/usr/bin/env bash
# Time and memory of quorvel-cli on hostile pictures and the volumes around
# them: pictures that crashed or overran the decoders when any image handler
# could take them, decompression bombs of a few bytes claiming gigapixels, a
# GIF of 20,000 frames, 20 BMP headers claiming 4 GiB and a TIFF strip past
# the end of a 2 GiB volume, a TIFF of 256 directories of 5,458 dates whose
# texts lie 200 MB apart, a FAT32 boot sector claiming more clusters than
# FAT32 can number, 20,000 pictures whose names are lost (all "~.jpg" when
# recovered), Photoshop documents named with ESC, BEL, TAB and CR LF, and a
# thumbnail directory holding a hard link where a thumbnail goes. The images
# are made by bench_make_hostile_pictures (sparse: they claim gigabytes and
# hold a few MiB).
#
#   bench/picture_hostile_bench.sh [--build DIR] [--dir DIR] [--seconds N] [--mib N]
#
# Every run goes under `ulimit -v` (2 GiB of address space: the program and
# its thumbnail worker) and `timeout`, and is measured with /usr/bin/time,
# whose peak is that of the largest process of the run (the program, or its
# worker). Prints one line per run: image, command, exit status, wall
# seconds, peak resident MiB. Exit status 1 when a run crashed, timed out,
# ran out of memory, took longer than --seconds (default 10) or more than
# --mib (default 64) MiB, or when what it wrote breaks a rule: a recovered
# file larger than 1 MiB from the claims, a name with a control character, a
# file written through the hard link.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$ROOT/build
DIR=/tmp/quorvel-picture-hostile-bench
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
MAKER=$BUILD/bench_make_hostile_pictures
for tool in "$CLI" "$MAKER" "$BUILD/quorvel-thumbnailer"; do
  [ -x "$tool" ] || { echo "missing $tool: build with -DQUORVEL_BENCH=ON and wxWidgets" >&2; exit 2; }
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
printf '%-10s %-22s %6s %9s %9s\n' image command status seconds peak_MiB
# run IMAGE NAME ARGS...: one measured run of quorvel-cli (status 0 or 1 is
# an answer; anything else is a crash, a limit or a time-out).
run() {
  local image=$1 name=$2
  shift 2
  local status=0
  ( ulimit -v 2097152; exec /usr/bin/time -f '%e %M' -o "$DIR/time" \
      timeout $((SECONDS_MAX * 6)) "$CLI" "$@" ) >"$DIR/out" 2>"$DIR/err" </dev/null || status=$?
  local seconds kib
  read -r seconds kib < <(tail -n 1 "$DIR/time" | grep -E '^[0-9.]+ [0-9]+$' || echo "0 0")
  local mib=$(( (kib + 1023) / 1024 ))
  local verdict=""
  if [ "$status" -gt 1 ]; then verdict="  <- exit status $status"; fi
  if awk -v s="$seconds" -v m="$SECONDS_MAX" 'BEGIN { exit !(s > m) }'; then verdict="$verdict  <- over ${SECONDS_MAX} s"; fi
  if [ "$mib" -gt "$MIB_MAX" ]; then verdict="$verdict  <- over ${MIB_MAX} MiB"; fi
  if grep -q -E 'AddressSanitizer|runtime error|std::bad_alloc|Out of memory|out of memory|terminate called' "$DIR/err"; then
    verdict="$verdict  <- memory or sanitizer report"
  fi
  printf '%-10s %-22s %6s %9s %9s%s\n' "$image" "$name" "$status" "$seconds" "$mib" "$verdict"
  if [ -n "$verdict" ]; then
    failed=1
    sed 's/^/    /' "$DIR/err" | tail -n 5
  fi
}
rule() {
  echo "    $*"
  failed=1
}

img=$DIR/images
for image in crashers bombs frames claims texts; do
  rm -rf "$DIR/thumbs"
  run "$image" "scan --thumbnails" scan --method pictures --thumbnails "$DIR/thumbs" --output "$DIR/list" "$img/$image.img"
  # No decoder's own words reach the terminal: every line is the program's.
  if grep -v -q '^quorvel-cli: ' "$DIR/err"; then rule "$image: stderr holds lines that are not the program's"; fi
done

rm -rf "$DIR/to"
run claims "recover the BMPs" recover --method pictures --to "$DIR/to" $(for e in $(seq 0 19); do echo --entry "$e"; done) "$img/claims.img"
while IFS= read -r -d '' f; do
  [ "$(stat -c %s "$f")" -le 1048576 ] || rule "claims: $f is larger than the pixels its header describes"
done < <(find "$DIR/to" -type f -print0)

run clusters info info "$img/clusters.img"
grep -q '^total_clusters: 268435445$' "$DIR/out" || rule "clusters: the cluster count is not FAT32's largest: $(grep total_clusters "$DIR/out")"

rm -rf "$DIR/to"
run samename "recover 20,000 ~.jpg" recover --method pictures --to "$DIR/to" "$img/samename.img"
[ "$(find "$DIR/to" -type f | wc -l)" -eq 20000 ] || rule "samename: $(find "$DIR/to" -type f | wc -l) files recovered, 20000 wanted"
[ -f "$DIR/to/~[19999].jpg" ] || rule "samename: no ~[19999].jpg"

rm -rf "$DIR/to"
run names "recover named PSDs" recover --method pictures --to "$DIR/to" "$img/names.img"
if find "$DIR/to" -type f -name "*[[:cntrl:]]*" | grep -q .; then rule "names: a recovered name holds a control character"; fi
[ "$(find "$DIR/to" -type f | wc -l)" -eq 4 ] || rule "names: $(find "$DIR/to" -type f | wc -l) files recovered, 4 wanted"

# A hard link where thumbnail 0 goes is left as it is.
rm -rf "$DIR/thumbs"
mkdir -p "$DIR/thumbs"
printf 'keep me' >"$DIR/precious"
ln "$DIR/precious" "$DIR/thumbs/0.png"
run claims "scan, 0.png exists" scan --method pictures --thumbnails "$DIR/thumbs" --output "$DIR/list" "$img/claims.img"
[ "$(cat "$DIR/precious")" = "keep me" ] || rule "claims: the file behind the hard link was written"
grep -q "0.png: exists already" "$DIR/err" || rule "claims: nothing names the existing 0.png"
exit $failed
