#!/usr/bin/env bash
# Rebuilds the exFAT sample volumes in samples/: each image and its manifest.
#
#   scripts/make-exfat-samples.sh [exfat|exfat-formatted|exfat-over-fat32 ...]
#
# Volumes are made with mkfs.exfat and written through exfat-fuse, which needs
# a block device: each image is attached to a loop device (run as root).
# File contents come from scripts/samples/content.py, times are set with
# touch; mkfs.exfat picks the volume serial itself. The manifests list what was written, with the
# SHA-256 of each file (scripts/samples/exfat_manifest.py).
set -euo pipefail

export TZ=UTC LC_ALL=C.UTF-8 MTOOLS_SKIP_CHECK=1

ROOT=$(cd "$(dirname "$0")/.." && pwd)
OUT="$ROOT/samples"
KIT="$ROOT/scripts/samples"
WORK=$(mktemp -d /tmp/quorvel-exfat-samples.XXXXXX)
MNT="$WORK/mnt"
mkdir -p "$MNT" "$OUT"
LOOP=""

cleanup() {
  if mountpoint -q "$MNT"; then fusermount -u "$MNT" 2>/dev/null || umount "$MNT" || true; fi
  if [ -n "$LOOP" ]; then losetup -d "$LOOP" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT

attach() {
  LOOP=$(losetup -f --show "$1")
  mount.exfat-fuse "$LOOP" "$MNT" >/dev/null
}
detach() {
  sync
  fusermount -u "$MNT" 2>/dev/null || umount "$MNT"
  losetup -d "$LOOP"
  LOOP=""
}

# put PATH KIND SIZE MTIME: writes a file through the mounted volume, its
# host copy kept for the manifest.
put() {
  local host="$WORK/src/$1"
  mkdir -p "$(dirname "$host")" "$(dirname "$MNT/$1")"
  python3 "$KIT/content.py" "$2" "$1" "$3" "$host"
  cp "$host" "$MNT/$1"
  touch -d "$4" "$MNT/$1" "$host"
}
# append PATH KIND SIZE: adds bytes to a file written before (it becomes
# fragmented when another file took the clusters after it).
append() {
  local host="$WORK/src/$1"
  python3 "$KIT/content.py" "$2" "$1+" "$3" "$WORK/more"
  cat "$WORK/more" >>"$MNT/$1"
  local when
  when=$(date -u -r "$host" "+%Y-%m-%d %H:%M:%S")
  cat "$WORK/more" >>"$host"
  touch -d "$when" "$MNT/$1" "$host"
}
folder() { mkdir -p "$MNT/$1"; }

# manifest SAMPLE FILESYSTEM REFORMATTED [PREVIOUS] < plan (PATH|deleted|intact|notes[|survived])
manifest() {
  python3 "$KIT/exfat_manifest.py" --image "$1.img" --fs "$2" --reformatted "$3" --previous-format "${4:-}" \
    --src "$WORK/src" --out "$OUT/$1.manifest.json"
}
# picture PATH WIDTH HEIGHT SEED MTIME: a camera-like JPEG written through the
# mounted volume (ImageMagick).
picture() {
  local host="$WORK/src/$1"
  mkdir -p "$(dirname "$host")" "$(dirname "$MNT/$1")"
  convert -size "$2x$3" -seed "$4" plasma:fractal -quality 90 "$host"
  cp "$host" "$MNT/$1"
  touch -d "$5" "$MNT/$1" "$host"
}

fill_volume() {
  folder Documents
  put "Documents/Quarterly report for the board of directors 2023.txt" text 9000 "2023-04-01 09:15:42"
  put Documents/keep.txt text 1200 "2023-04-01 09:20:00"
  put "Documents/Übersicht Straße.txt" text 5000 "2023-04-02 10:00:00"
  put "Documents/日本語のファイル名.txt" text 3000 "2023-04-02 10:05:00"
  put Documents/empty.txt zeros 0 "2023-04-02 10:10:00"
  folder Documents/Archive/2022
  put Documents/Archive/2022/taxes.bin binary 30000 "2023-04-03 11:00:00"
  put Documents/Archive/notes.txt text 2500 "2023-04-03 11:05:00"
  folder Photos
  picture Photos/IMG_0001.JPG 320 240 1 "2023-05-01 12:00:00"
  picture Photos/IMG_0002.JPG 400 300 2 "2023-05-01 12:01:00"
  put fragmented.bin binary 10000 "2023-05-02 08:00:00"
  put spacer.bin binary 8000 "2023-05-02 08:01:00"
  append fragmented.bin binary 14000
  put contiguous.bin binary 50000 "2023-05-02 08:02:00"
  put chained.bin binary 9000 "2023-05-02 08:03:00"
  put spacer2.bin binary 5000 "2023-05-02 08:04:00"
  append chained.bin binary 11000
  put "A long name that spans five file name entries of its entry set.txt" text 700 "2023-05-03 07:00:00"
}

make_exfat() {
  local img="$WORK/exfat.img"
  truncate -s 8M "$img"
  mkfs.exfat -c 4096 -L QZEXFAT "$img" >/dev/null
  attach "$img"
  fill_volume
  rm "$MNT/Documents/Quarterly report for the board of directors 2023.txt"
  rm "$MNT/Documents/日本語のファイル名.txt" "$MNT/Documents/empty.txt"
  rm "$MNT/fragmented.bin" "$MNT/contiguous.bin"
  rm "$MNT/A long name that spans five file name entries of its entry set.txt"
  rm -r "$MNT/Documents/Archive"
  rm "$MNT/Photos/IMG_0002.JPG"
  detach
  python3 "$KIT/exfat_mark_deleted.py" "$img" chained.bin
  cp "$img" "$OUT/exfat.img"
  manifest exfat exFAT 0 <<'EOF'
Documents|0|1|live folder
Documents/Quarterly report for the board of directors 2023.txt|1|1|deleted, long name over three name entries
Documents/keep.txt|0|1|live
Documents/Übersicht Straße.txt|0|1|live, non-Latin letters
Documents/日本語のファイル名.txt|1|1|deleted, Japanese name
Documents/empty.txt|1|1|deleted, size 0
Documents/Archive|1|1|deleted folder (rm -r)
Documents/Archive/2022|1|1|deleted folder inside a deleted folder
Documents/Archive/2022/taxes.bin|1|1|deleted two levels down in deleted folders
Documents/Archive/notes.txt|1|1|deleted inside a deleted folder
Photos|0|1|live folder
Photos/IMG_0001.JPG|0|1|live
Photos/IMG_0002.JPG|1|1|deleted in a live folder
fragmented.bin|1|0|deleted, two fragments (spacer.bin between them); the driver cleared its FAT chain, so its consecutive clusters hold spacer.bin's data
spacer.bin|0|1|live, between the two fragments of fragmented.bin
contiguous.bin|1|1|deleted, contiguous
chained.bin|1|1|two fragments (spacer2.bin between them), deleted by hand the way a driver that keeps the FAT chain does: in-use bits and bitmap cleared, chain left
spacer2.bin|0|1|live
A long name that spans five file name entries of its entry set.txt|1|1|deleted, 67 characters over five name entries
EOF
}

# The same files, some deleted, then the volume formatted anew (mkfs.exfat
# writes a fresh bitmap, up-case table and root at the heap's start): the old
# root is gone, the folders' clusters and the data are not.
make_exfat_formatted() {
  local img="$WORK/exfat-formatted.img"
  truncate -s 8M "$img"
  mkfs.exfat -c 4096 "$img" >/dev/null
  attach "$img"
  fill_volume
  rm "$MNT/Documents/Quarterly report for the board of directors 2023.txt"
  rm "$MNT/Photos/IMG_0002.JPG"
  detach
  mkfs.exfat -c 4096 "$img" >/dev/null
  cp "$img" "$OUT/exfat-formatted.img"
  manifest exfat-formatted exFAT 1 <<'EOF'
Documents|1|1|folder; its cluster outlives the format|0
Documents/Quarterly report for the board of directors 2023.txt|1|1|deleted before the format|1
Documents/keep.txt|1|1||1
Documents/Übersicht Straße.txt|1|1||1
Documents/日本語のファイル名.txt|1|1||1
Documents/empty.txt|1|1|size 0|1
Documents/Archive|1|1||1
Documents/Archive/2022|1|1||1
Documents/Archive/2022/taxes.bin|1|1||1
Documents/Archive/notes.txt|1|1||1
Photos|1|1||0
Photos/IMG_0001.JPG|1|1||1
Photos/IMG_0002.JPG|1|1|deleted before the format|1
contiguous.bin|1|1|in the old root, whose entries the format overwrote|0
chained.bin|1|1||0
spacer2.bin|1|1||0
EOF
}

# A FAT32 card with camera pictures, quick-formatted as exFAT: picture rescue
# with --previous-format FAT32 finds them in the old FAT32 clusters.
make_exfat_over_fat32() {
  local img="$WORK/exfat-over-fat32.img"
  # mtools writes FAT32 only with the clusters FAT32 normally has: 34 MB.
  mkfs.fat -C --invariant -i 5A17E0F4 -F 32 -s 1 "$img" 34000 >/dev/null
  # mkfs.exfat clears everything before its cluster heap (2 MiB here) and
  # writes its bitmap, up-case table and root at the heap's start: a video
  # written first keeps the pictures beyond them.
  python3 "$KIT/content.py" binary MVI_0001.MOV 3000000 "$WORK/MVI_0001.MOV"
  mcopy -m -i "$img" "$WORK/MVI_0001.MOV" ::/MVI_0001.MOV
  mmd -i "$img" ::/DCIM ::/DCIM/100CANON
  local n
  for n in 1 2 3 4; do
    local host="$WORK/src/DCIM/100CANON/IMG_000$n.JPG"
    mkdir -p "$(dirname "$host")"
    convert -size $((480 + 80 * n))x$((360 + 60 * n)) -seed "$n" plasma:fractal -quality 90 "$host"
    touch -d "2022-08-0$n 15:00:00" "$host"
    mcopy -m -i "$img" "$host" "::/DCIM/100CANON/IMG_000$n.JPG"
  done
  mkfs.exfat -c 4096 "$img" >/dev/null
  cp "$img" "$OUT/exfat-over-fat32.img"
  manifest exfat-over-fat32 exFAT 1 FAT32 <<'EOF'
DCIM|1|1|FAT32 folder; the card was formatted exFAT afterwards
DCIM/100CANON|1|1|
DCIM/100CANON/IMG_0001.JPG|1|1|picture of the old FAT32 volume (512-byte clusters)
DCIM/100CANON/IMG_0002.JPG|1|1|
DCIM/100CANON/IMG_0003.JPG|1|1|
DCIM/100CANON/IMG_0004.JPG|1|1|
EOF
}

wanted=("$@")
[ ${#wanted[@]} -gt 0 ] || wanted=(exfat exfat-formatted exfat-over-fat32)
for name in "${wanted[@]}"; do
  case $name in
    exfat) make_exfat ;;
    exfat-formatted) make_exfat_formatted ;;
    exfat-over-fat32) make_exfat_over_fat32 ;;
    *) echo "unknown sample $name" >&2; exit 2 ;;
  esac
done
