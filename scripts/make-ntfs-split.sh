#!/usr/bin/env bash
# Builds samples/ntfs_split.img: a small NTFS volume whose files need more
# than their own MFT record, and a deleted file larger than 4 GiB.
#
#   split\live.bin       live; 600 one-cluster fragments, written last cluster
#                        first, so that its run list fills five records: the
#                        base record keeps the first piece of the data, the
#                        attribute list names the extension records holding
#                        the file name and the other pieces
#   gone\windows.bin     the same, deleted the way Windows deletes (base and
#                        extension records marked free, names and attribute
#                        list left as they are): scripts/samples/ntfs_mark_deleted.py
#   gone\ntfs3g.bin      the same, deleted by ntfs-3g, which removes the file
#                        name from its extension record: a nameless record
#   big\over4g.bin       deleted (ntfs-3g); 4 GiB + 300000 bytes, sparse:
#                        200000 bytes of data at the start and 100000 at the end
#   small.txt            deleted; resident
#
# Made with mkntfs and ntfs-3g (FUSE, run as root); file contents come from
# scripts/samples/content.py. ntfs-3g stamps times with the clock, so times
# differ from run to run; names, records, clusters and data do not.
#
#   scripts/make-ntfs-split.sh [OUTPUT]   (default samples/ntfs_split.img)
set -euo pipefail
export TZ=UTC LC_ALL=C

ROOT=$(cd "$(dirname "$0")/.." && pwd)
OUT=${1:-$ROOT/samples/ntfs_split.img}
KIT="$ROOT/scripts/samples"
WORK=$(mktemp -d /tmp/quorvel-split.XXXXXX)
MNT="$WORK/mnt"
mkdir -p "$MNT"
cleanup() {
  if mountpoint -q "$MNT"; then fusermount -u "$MNT" 2>/dev/null || umount "$MNT" || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT

content() { python3 "$KIT/content.py" "$1" "$2" "$3" "$4"; }

# fragmented NAME: writes $WORK/NAME (600 clusters) into $MNT/NAME one cluster
# at a time from the last to the first: each cluster lands before the one
# written just before it, so that every cluster is a run of its own.
fragmented() {
  local name=$1 clusters=600
  content text "$name" $((clusters * 4096)) "$WORK/src"
  for ((i = clusters - 1; i >= 0; i--)); do
    dd if="$WORK/src" of="$MNT/$name" bs=4096 skip=$i seek=$i count=1 conv=notrunc status=none
  done
}

# record NAME: the MFT record number The Sleuth Kit gives the file at path NAME.
record() {
  fls -r -p "$IMG" | awk -F'\t' -v want="$1" '$2 == want { split($1, a, " "); print a[2] + 0; exit }'
}

IMG="$WORK/vol.img"
truncate -s 16M "$IMG"
mkntfs -q -F -f -c 4096 -s 512 -L split -T "$IMG" >/dev/null 2>&1
# A fixed serial number, so that every run gives the same boot sector.
printf '\x5b\x5b\x5b\x5b\x5b\x5b\x5b\x5b' | dd of="$IMG" bs=1 seek=72 conv=notrunc status=none

ntfs-3g -o no_def_opts,noatime "$IMG" "$MNT"
mkdir "$MNT/split" "$MNT/gone" "$MNT/big"
fragmented split/live.bin
fragmented gone/windows.bin
fragmented gone/ntfs3g.bin
content binary big/head 200000 "$WORK/head"
content binary big/tail 100000 "$WORK/tail"
cp "$WORK/head" "$MNT/big/over4g.bin"
dd if="$WORK/tail" of="$MNT/big/over4g.bin" bs=1 seek=$((4 * 1024 * 1024 * 1024 + 200000)) conv=notrunc status=none
content text small.txt 300 "$MNT/small.txt"
sync
rm "$MNT/gone/ntfs3g.bin" "$MNT/big/over4g.bin" "$MNT/small.txt"
fusermount -u "$MNT"

windows=$(record gone/windows.bin)
python3 "$KIT/ntfs_mark_deleted.py" "$IMG" "$windows" >/dev/null

mkdir -p "$(dirname "$OUT")"
cp --sparse=always "$IMG" "$OUT"
echo "wrote $OUT (gone/windows.bin is record $windows)"
