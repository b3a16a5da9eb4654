#!/usr/bin/env bash
# Recovery speed and memory: a large deleted file on an NTFS and on a FAT32
# image, recovered by `quorvel-cli recover` (scan included) and by The Sleuth
# Kit's icat, alternating, after one warm-up run of each.
#
#   bench/recover_bench.sh [--size MB] [--rounds N] [--cli PATH] [--keep]
#
# Prints per volume the median wall time of each tool, the ratio ours/theirs
# (target <= 1.0) and our peak resident memory (target < 64 MiB, from
# /usr/bin/time -v). The NTFS image needs root and FUSE (ntfs-3g) to delete
# its file; without them only FAT32 is measured. Exit status 1 when a target
# is missed or a recovered file differs from the original.
set -euo pipefail

SIZE_MB=200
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
    *) echo "usage: $0 [--size MB] [--rounds N] [--cli PATH] [--keep]" >&2; exit 2 ;;
  esac
done
source "$ROOT/bench/find_cli.sh"
CLI=$(find_cli "$ROOT" "$CLI") || exit 2
export PATH="$PATH:/usr/sbin:/sbin" MTOOLS_SKIP_CHECK=1 LC_ALL=C
for tool in icat fls mkfs.fat mcopy mdel /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 2; }
done

WORK=$(mktemp -d /tmp/quorvel-recover-bench.XXXXXX)
MNT="$WORK/mnt"
cleanup() {
  if mountpoint -q "$MNT" 2>/dev/null; then fusermount -u "$MNT" 2>/dev/null || umount "$MNT" || true; fi
  [ "$KEEP" = 1 ] || rm -rf "$WORK"
}
trap cleanup EXIT

IMAGE_MB=$((SIZE_MB + SIZE_MB / 2 + 32))
echo "quorvel-cli: $CLI"
echo "file: $SIZE_MB MiB of random data; images of $IMAGE_MB MiB in $WORK; $ROUNDS rounds"
head -c $((SIZE_MB * 1024 * 1024)) /dev/urandom > "$WORK/original.bin"

# median of the numbers on stdin
median() { sort -n | awk '{a[NR]=$1} END {if (NR % 2) print a[(NR+1)/2]; else print (a[NR/2]+a[NR/2+1])/2}'; }

FAILED=0

# measure NAME IMAGE: times both tools on the image's one deleted file.
measure() {
  local name=$1 image=$2
  local inode
  inode=$(fls -d -p "$image" | awk -F'[ :\t]+' '$1 ~ /\/r$/ && $2=="*" {print $3; exit}')
  [ -n "$inode" ] || { echo "$name: no deleted file found by fls" >&2; FAILED=1; return; }
  local out="$WORK/out-$name" ours="$WORK/ours-$name.txt" theirs="$WORK/theirs-$name.txt"
  : > "$ours"; : > "$theirs"
  local peak=0
  for round in $(seq 0 "$ROUNDS"); do
    rm -rf "$out" "$WORK/icat.bin"
    /usr/bin/time -v -o "$WORK/time.txt" "$CLI" recover --to "$out" "$image" >/dev/null 2>"$WORK/cli-err.txt" ||
      { echo "$name: quorvel-cli failed:"; cat "$WORK/cli-err.txt"; FAILED=1; return; }
    local secs kb
    secs=$(awk -F': ' '/Elapsed \(wall clock\)/ {n=split($2,p,":"); s=0; for(i=1;i<=n;i++) s=s*60+p[i]; print s}' "$WORK/time.txt")
    kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$WORK/time.txt")
    [ "$kb" -gt "$peak" ] && peak=$kb
    local start end
    start=$(date +%s.%N)
    icat "$image" "$inode" > "$WORK/icat.bin"
    end=$(date +%s.%N)
    if [ "$round" -gt 0 ]; then  # round 0 warms the page cache
      echo "$secs" >> "$ours"
      awk -v a="$start" -v b="$end" 'BEGIN {print b - a}' >> "$theirs"
    fi
  done
  local recovered
  recovered=$(find "$out" -type f | head -1)
  if ! cmp -s "$recovered" "$WORK/original.bin"; then echo "$name: our recovered file differs from the original"; FAILED=1; fi
  if ! cmp -s "$WORK/icat.bin" "$WORK/original.bin"; then echo "$name: (icat's output differs from the original)"; fi
  local m_ours m_theirs ratio peak_mib
  m_ours=$(median < "$ours")
  m_theirs=$(median < "$theirs")
  ratio=$(awk -v a="$m_ours" -v b="$m_theirs" 'BEGIN {print a / b}')
  peak_mib=$(awk -v k="$peak" 'BEGIN {print k / 1024}')
  printf '%-6s ours %.3f s  icat %.3f s  ratio ours/theirs %.2f  peak memory %.1f MiB\n' \
    "$name" "$m_ours" "$m_theirs" "$ratio" "$peak_mib"
  if awk -v r="$ratio" 'BEGIN {exit !(r > 1.0)}'; then echo "$name: slower than icat"; FAILED=1; fi
  if [ "$peak" -ge $((64 * 1024)) ]; then echo "$name: peak memory 64 MiB or more"; FAILED=1; fi
}

# FAT32: mkfs.fat and mtools, then the file deleted with mdel.
mkfs.fat -F 32 -C "$WORK/fat32.img" $((IMAGE_MB * 1024)) >/dev/null
mcopy -i "$WORK/fat32.img" "$WORK/original.bin" ::/big.bin
mdel -i "$WORK/fat32.img" ::/big.bin
measure FAT32 "$WORK/fat32.img"

# NTFS: mkntfs and ntfscp, then the file deleted through an ntfs-3g mount.
if command -v mkntfs >/dev/null && command -v ntfscp >/dev/null && command -v ntfs-3g >/dev/null && [ "$(id -u)" = 0 ]; then
  truncate -s "${IMAGE_MB}M" "$WORK/ntfs.img"
  mkntfs -F -f -q "$WORK/ntfs.img" >/dev/null 2>&1
  ntfscp -q "$WORK/ntfs.img" "$WORK/original.bin" /big.bin
  mkdir -p "$MNT"
  if ntfs-3g "$WORK/ntfs.img" "$MNT" 2>/dev/null; then
    rm "$MNT/big.bin"
    umount "$MNT" 2>/dev/null || fusermount -u "$MNT"
    measure NTFS "$WORK/ntfs.img"
  else
    echo "NTFS: skipped (ntfs-3g could not mount; FUSE unavailable)"
  fi
else
  echo "NTFS: skipped (needs root, mkntfs, ntfscp and ntfs-3g)"
fi

exit "$FAILED"
