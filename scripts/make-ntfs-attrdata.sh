#!/usr/bin/env bash
# Builds samples/ntfs_attrdata.img: a small NTFS volume whose live files
# exercise attribute reading: LZNT1-compressed files (whole units, partly
# incompressible units stored plain, a unit smaller than 16 clusters at the
# end), a sparse file with holes, fragmented files (plain and compressed) and
# resident files. Made with mkntfs and ntfs-3g (FUSE, run as root); file
# contents come from scripts/samples/content.py.
#
#   scripts/make-ntfs-attrdata.sh [OUTPUT]   (default samples/ntfs_attrdata.img)
set -euo pipefail
export TZ=UTC LC_ALL=C

ROOT=$(cd "$(dirname "$0")/.." && pwd)
OUT=${1:-$ROOT/samples/ntfs_attrdata.img}
CONTENT="$ROOT/scripts/samples/content.py"
WORK=$(mktemp -d /tmp/quorvel-attrdata.XXXXXX)
MNT="$WORK/mnt"
mkdir -p "$MNT"
cleanup() {
  if mountpoint -q "$MNT"; then fusermount -u "$MNT" 2>/dev/null || umount "$MNT" || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT

content() { python3 "$CONTENT" "$1" "$2" "$3" "$4"; }

IMG="$WORK/vol.img"
truncate -s 6M "$IMG"
mkntfs -q -F -f -c 4096 -s 512 -L attrdata -T "$IMG" >/dev/null 2>&1
# A fixed serial number, so that every run gives the same boot sector.
printf '\x5a\x5a\x5a\x5a\x5a\x5a\x5a\x5a' | dd of="$IMG" bs=1 seek=72 conv=notrunc status=none

ntfs-3g -o no_def_opts,noatime "$IMG" "$MNT"
mkdir "$MNT/packed" "$MNT/plain"
# Files made in this directory are compressed.
python3 -c 'import os, sys; os.setxattr(sys.argv[1], "system.ntfs_attrib_be", bytes.fromhex("00000800"))' "$MNT/packed"

# Compressed: text compresses well (every unit compressed).
content text packed/words.txt 300000 "$MNT/packed/words.txt"
# Compressed: alternating text and random 64 KiB stretches (units stored
# plain next to compressed ones).
for i in 0 1 2 3; do
  content text "mixed-$i" 40000 "$WORK/t"
  content binary "mixed-$i" 65536 "$WORK/b"
  cat "$WORK/t" "$WORK/b" >>"$WORK/mixed"
done
cp "$WORK/mixed" "$MNT/packed/mixed.bin"
# Compressed: shorter than one unit.
content text packed/small.txt 9000 "$MNT/packed/small.txt"
# Compressed: zeros in the middle (a unit with no clusters at all).
content text zmid-a 70000 "$WORK/za"
content zeros - 140000 "$WORK/zz"
content text zmid-b 50000 "$WORK/zb"
cat "$WORK/za" "$WORK/zz" "$WORK/zb" >"$MNT/packed/zeromid.txt"

# Fragmented: two files written in turns, each append landing after the other's last one.
for i in 0 1 2 3 4 5; do
  content binary "frag-a-$i" 12288 "$WORK/fa"
  content text "frag-b-$i" 20000 "$WORK/fb"
  cat "$WORK/fa" >>"$MNT/plain/frag_a.bin"; sync
  cat "$WORK/fb" >>"$MNT/packed/frag_b.txt"; sync
done

# Sparse, not compressed: data, a hole, data at the end.
content binary sparse-head 20000 "$WORK/sh"
cp "$WORK/sh" "$MNT/plain/sparse.bin"
content binary sparse-tail 9000 "$WORK/st"
dd if="$WORK/st" of="$MNT/plain/sparse.bin" bs=1 seek=400000 conv=notrunc status=none

# Resident and plain.
content text plain/tiny.txt 300 "$MNT/plain/tiny.txt"
content binary plain/one.bin 4096 "$MNT/plain/one.bin"
content binary plain/odd.bin 70001 "$MNT/plain/odd.bin"

fusermount -u "$MNT"
mkdir -p "$(dirname "$OUT")"
cp "$IMG" "$OUT"
echo "wrote $OUT"
