#!/usr/bin/env bash
# Rebuilds the sample volumes in samples/: each image and its manifest.
#
#   scripts/make-samples.sh [NAME...]     (default: every sample)
#
# FAT volumes are made with mkfs.fat and mtools, NTFS volumes with mkntfs and
# ntfs-3g (FUSE, run as root), pictures with ImageMagick. File contents come
# from scripts/samples/content.py, times are set explicitly and volume serials
# are fixed, so that a run gives the same files at the same places. The
# manifests take record numbers, first clusters and directory times from The
# Sleuth Kit (scripts/samples/manifest.py).
set -euo pipefail

export TZ=UTC LC_ALL=C.UTF-8 MTOOLS_SKIP_CHECK=1
# mtools stamps new directories with this time (2010-01-01 00:00:00 UTC).
export SOURCE_DATE_EPOCH=1262304000

ROOT=$(cd "$(dirname "$0")/.." && pwd)
OUT="$ROOT/samples"
KIT="$ROOT/scripts/samples"
WORK=$(mktemp -d /tmp/quorvel-samples.XXXXXX)
MNT="$WORK/mnt"
mkdir -p "$MNT" "$OUT"

cleanup() {
  if mountpoint -q "$MNT"; then
    fusermount -u "$MNT" 2>/dev/null || umount "$MNT" || true
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT

# src SAMPLE PATH KIND SIZE MTIME: makes the host copy of a file's content
# (KIND text, binary or zeros; the path is the seed) with its time.
src() {
  local f="$WORK/src/$1/$2"
  mkdir -p "$(dirname "$f")"
  python3 "$KIT/content.py" "$3" "$1/$2" "$4" "$f"
  touch -d "$5" "$f"
}

# srcpath SAMPLE PATH: the host copy of a file.
srcpath() { echo "$WORK/src/$1/$2"; }

# fat_put SAMPLE IMG PATH KIND SIZE MTIME: writes a new file with mtools.
fat_put() {
  src "$1" "$3" "$4" "$5" "$6"
  mcopy -m -i "$2" "$(srcpath "$1" "$3")" "::/$3"
}

# fat_mkdir IMG PATH MTIME: makes a directory stamped with MTIME.
fat_mkdir() {
  SOURCE_DATE_EPOCH=$(date -d "$3" +%s) mmd -i "$1" "::/$2"
}

# write_manifest SAMPLE FS IMG [manifest.py options...] < plan
# Plan lines on stdin: PATH|deleted|intact|notes, where deleted and intact
# are 0 or 1. A path without a host copy is a directory.
write_manifest() {
  local sample=$1 fs=$2 img=$3
  shift 3
  local plan="$WORK/$sample.plan"
  : >"$plan"
  local path deleted intact notes host kind mtime source
  while IFS='|' read -r path deleted intact notes; do
    [ -n "$path" ] || continue
    host=$(srcpath "$sample" "$path")
    if [ -f "$host" ]; then
      kind=file source=$host
      mtime=$(date -u -d "@$(stat -c %Y "$host")" +%Y-%m-%dT%H:%M:%SZ)
    else
      kind=dir source=- mtime=-
    fi
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$path" "$kind" "$source" "$deleted" "$intact" \
      "$mtime" "$notes" >>"$plan"
  done
  python3 "$KIT/manifest.py" --image "$img" --name "$sample.img" --fs "$fs" --plan "$plan" \
    --out "$OUT/$sample.manifest.json" "$@"
}

# ---------------------------------------------------------------------------
# fat12: a 1.44 MB floppy, 512-byte clusters, no volume label.
make_fat12() {
  local s=fat12 img="$WORK/fat12.img"
  local long="A file name longer than thirty characters.txt"
  mkfs.fat -C --invariant -i F12A0001 -F 12 "$img" 1440 >/dev/null
  # Written first, so that its long-name entries are the root's first slots.
  fat_put $s "$img" "$long" text 1500 "2009-03-04 05:06:08"
  fat_put $s "$img" overwritten.txt text 3000 "2009-03-04 05:08:00"
  fat_put $s "$img" README.TXT text 700 "2009-03-04 05:10:00"
  fat_put $s "$img" LETTER.DOC text 2000 "2009-03-05 10:20:30"
  fat_put $s "$img" Report.doc text 2600 "2009-03-05 11:00:00"
  fat_put $s "$img" NOTES.txt text 300 "2009-03-06 08:00:02"
  fat_put $s "$img" EMPTY.TXT zeros 0 "2009-03-06 08:30:00"
  fat_put $s "$img" big.bin binary 20000 "2009-03-07 12:00:00"
  fat_mkdir "$img" OLDDIR "2009-03-08 09:00:00"
  fat_put $s "$img" OLDDIR/inner.txt text 900 "2009-03-08 09:01:00"
  fat_mkdir "$img" OLDDIR/SUB "2009-03-08 09:02:00"
  fat_put $s "$img" OLDDIR/SUB/deep_file_name.bin binary 3000 "2009-03-08 09:03:00"
  fat_mkdir "$img" Keep "2009-03-09 14:00:00"
  fat_put $s "$img" Keep/alive.txt text 500 "2009-03-09 14:01:00"
  fat_put $s "$img" Keep/second.txt text 400 "2009-03-09 14:03:00"
  fat_mkdir "$img" Photos "2009-03-10 16:00:00"
  fat_put $s "$img" Photos/beach.jpg binary 5000 "2009-03-10 16:01:00"
  fat_put $s "$img" Photos/holiday_picture_number_two.jpg binary 7000 "2009-03-10 16:02:00"

  # overwritten.txt lies right after the long-named file; mtools gives a new
  # file the lowest free clusters, so replacement.bin takes over its start.
  # Written into Photos so that the root's freed slots stay as they are.
  mdel -i "$img" ::/overwritten.txt
  fat_put $s "$img" Photos/replacement.bin binary 1000 "2009-03-12 18:00:00"
  mdel -i "$img" "::/$long" ::/LETTER.DOC ::/Report.doc ::/NOTES.txt ::/EMPTY.TXT \
    ::/big.bin ::/Photos/beach.jpg
  mdeltree -i "$img" ::/OLDDIR
  # Keep loses only its own entry (and its cluster): what is inside stays live.
  python3 "$KIT/fat_mark_deleted.py" "$img" Keep --free-chain

  cp "$img" "$OUT/fat12.img"
  write_manifest $s FAT12 "$OUT/fat12.img" <<EOF
$long|1|1|deleted; long name in the root's first slots
README.TXT|0|1|live
LETTER.DOC|1|1|deleted, no long name: short entry reads ?ETTER.DOC
Report.doc|1|1|deleted, long name Report.doc over short REPORT.DOC (?EPORT.DOC)
NOTES.txt|1|1|deleted, no long name, extension lower-case flag 0x10: ?OTES.txt
EMPTY.TXT|1|1|deleted, size 0
big.bin|1|1|deleted, 40 contiguous clusters
OLDDIR|1|1|deleted directory (mdeltree)
OLDDIR/inner.txt|1|1|deleted inside a deleted directory
OLDDIR/SUB|1|1|deleted directory inside a deleted directory
OLDDIR/SUB/deep_file_name.bin|1|1|deleted two levels down in deleted directories
Keep|1|1|directory entry marked 0xE5 by hand and its cluster freed; its entries were left live
Keep/alive.txt|1|1|entry still live (first byte intact, FAT chain still allocated) inside the deleted directory Keep; one cluster
Keep/second.txt|1|1|entry still live (first byte intact) inside the deleted directory Keep
Photos|0|1|live directory
Photos/beach.jpg|1|1|deleted file in a live directory
Photos/holiday_picture_number_two.jpg|0|1|live file in a live directory
overwritten.txt|1|0|deleted; its first two clusters now hold Photos/replacement.bin
Photos/replacement.bin|0|1|live, written over the start of the deleted overwritten.txt
EOF
}

# ---------------------------------------------------------------------------
# fat16: 8 MiB, 1 KiB clusters, volume label QZFAT16.
make_fat16() {
  local s=fat16 img="$WORK/fat16.img" i
  mkfs.fat -C --invariant -i F16A0002 -F 16 -s 2 -n QZFAT16 "$img" 8192 >/dev/null
  fat_put $s "$img" AUTOEXEC.BAT text 120 "2008-06-01 08:00:00"
  # Interleaved files; deleting every other one leaves holes that the next
  # large file fills, so its chain is not contiguous.
  for i in 1 2 3 4 5; do
    fat_put $s "$img" "LAYER$i.DAT" binary 3072 "2008-06-01 09:0$i:00"
  done
  mdel -i "$img" ::/LAYER2.DAT ::/LAYER4.DAT
  fat_put $s "$img" fragmented.bin binary 10240 "2008-06-02 10:00:00"
  for i in 1 2 3 4 5; do
    fat_put $s "$img" "SPACER$i.DAT" binary 2048 "2008-06-03 09:0$i:00"
  done
  mdel -i "$img" ::/SPACER2.DAT ::/SPACER4.DAT
  fat_put $s "$img" "Fragmented and deleted.bin" binary 8192 "2008-06-03 11:00:00"
  fat_mkdir "$img" Projects "2008-06-04 08:00:00"
  fat_put $s "$img" Projects/plan.txt text 4000 "2008-06-04 08:10:00"
  fat_put $s "$img" "Projects/Quarterly report for the board meeting.doc" text 9000 \
    "2008-06-04 08:20:00"
  fat_mkdir "$img" Projects/Old "2008-06-04 09:00:00"
  fat_put $s "$img" Projects/Old/draft1.txt text 1500 "2008-06-04 09:10:00"
  fat_mkdir "$img" Projects/Old/Older "2008-06-04 09:20:00"
  fat_put $s "$img" Projects/Old/Older/DRAFT0.TXT text 2100 "2008-06-04 09:30:00"
  fat_mkdir "$img" ARCHIVE "2008-06-05 07:00:00"
  for i in $(seq -w 1 40); do
    fat_put $s "$img" "ARCHIVE/ITEM$i.TXT" text $((200 + 10#$i * 10)) "2008-06-05 07:$i:00"
  done
  fat_put $s "$img" KEEPME.TXT text 2500 "2008-06-06 12:00:00"

  mdel -i "$img" "::/Fragmented and deleted.bin" \
    "::/Projects/Quarterly report for the board meeting.doc"
  mdeltree -i "$img" ::/Projects/Old ::/ARCHIVE

  cp "$img" "$OUT/fat16.img"
  {
    cat <<'PLAN'
AUTOEXEC.BAT|0|1|live
LAYER1.DAT|0|1|live
LAYER3.DAT|0|1|live
LAYER5.DAT|0|1|live
fragmented.bin|0|1|live, non-contiguous chain: the holes of LAYER2.DAT and LAYER4.DAT, then the space after LAYER5.DAT
SPACER1.DAT|0|1|live
SPACER3.DAT|0|1|live
SPACER5.DAT|0|1|live
Fragmented and deleted.bin|1|1|deleted; its chain was the holes of SPACER2.DAT and SPACER4.DAT and then the space after SPACER5.DAT: read whole only when the clusters now in use (SPACER3.DAT, SPACER5.DAT) are passed over
Projects|0|1|live directory
Projects/plan.txt|0|1|live
Projects/Quarterly report for the board meeting.doc|1|1|deleted, long name of 42 characters in a live directory
Projects/Old|1|1|deleted directory inside a live directory
Projects/Old/draft1.txt|1|1|deleted inside a deleted directory
Projects/Old/Older|1|1|deleted directory inside a deleted directory
Projects/Old/Older/DRAFT0.TXT|1|1|deleted two levels down, no long name
ARCHIVE|1|1|deleted directory of 40 files whose entries filled two 1 KiB clusters: only the first cluster (., .., ITEM01 to ITEM30) can be found from its entry; ITEM31 to ITEM40 sit in the second cluster, which nothing points to any more, and are not listed here
PLAN
    for i in $(seq -w 1 30); do
      echo "ARCHIVE/ITEM$i.TXT|1|1|deleted inside the deleted directory ARCHIVE"
    done
    echo "KEEPME.TXT|0|1|live"
  } | write_manifest $s FAT16 "$OUT/fat16.img"
}

# ---------------------------------------------------------------------------
# fat32: 12 MiB, 512-byte clusters (24166 clusters, fewer than FAT32 usually
# has: the format is FAT32 because the BPB's 16-bit FAT size is 0). The files
# are written with mtools to a 34 MB FAT32 image and moved onto the small one
# by fat32_shrink.py; The Sleuth Kit reads it with -f fat32.
make_fat32() {
  local s=fat32 big="$WORK/fat32-big.img" img="$WORK/fat32.img"
  local long="Scanned invoice from the hardware store 2007.pdf"
  local letter="Old Documents/Letter to the bank about the mortgage.doc"
  mkfs.fat -C --invariant -i F32A0003 -F 32 -s 1 "$big" 34000 >/dev/null
  mkfs.fat -C --invariant -i F32A0003 -F 32 -s 1 "$img" 12288 >/dev/null 2>&1
  fat_put $s "$big" "$long" binary 6000 "2007-11-20 15:30:00"
  fat_put $s "$big" CONFIG.SYS text 90 "2007-11-20 15:31:00"
  fat_mkdir "$big" "Old Documents" "2007-11-21 10:00:00"
  fat_put $s "$big" "$letter" text 5000 "2007-11-21 10:05:00"
  fat_put $s "$big" "Old Documents/budget.xls" binary 9000 "2007-11-21 10:10:00"
  fat_mkdir "$big" "Old Documents/Photos 2007" "2007-11-21 10:20:00"
  fat_put $s "$big" "Old Documents/Photos 2007/IMG_0417.JPG" binary 30000 "2007-11-21 10:25:00"
  fat_mkdir "$big" Music "2007-11-22 18:00:00"
  fat_put $s "$big" Music/track01.mp3 binary 40000 "2007-11-22 18:01:00"
  fat_put $s "$big" Music/track02.mp3 binary 35000 "2007-11-22 18:02:00"
  fat_put $s "$big" crlf_start.txt crlf 1800 "2007-11-23 09:00:00"
  fat_put $s "$big" zero.dat zeros 0 "2007-11-23 09:10:00"
  fat_put $s "$big" video.avi binary 1048576 "2007-11-23 20:00:00"
  fat_put $s "$big" "Grüße aus Köln.txt" text 700 "2007-11-24 12:00:00"
  fat_put $s "$big" readme.txt text 2222 "2007-11-24 12:30:00"

  mdel -i "$big" "::/$long" ::/Music/track02.mp3 ::/crlf_start.txt ::/zero.dat ::/video.avi \
    "::/Grüße aus Köln.txt"
  mdeltree -i "$big" "::/Old Documents"
  python3 "$KIT/fat32_shrink.py" "$big" "$img"
  fsck.fat -n "$img" >/dev/null 2>&1

  cp "$img" "$OUT/fat32.img"
  write_manifest $s FAT32 "$OUT/fat32.img" --tsk-type fat32 <<PLAN
$long|1|1|deleted; long name in the root's first slots
CONFIG.SYS|0|1|live
Old Documents|1|1|deleted directory with a long name
$letter|1|1|deleted inside a deleted directory, long name
Old Documents/budget.xls|1|1|deleted inside a deleted directory
Old Documents/Photos 2007|1|1|deleted directory inside a deleted directory
Old Documents/Photos 2007/IMG_0417.JPG|1|1|deleted two levels down; not a real picture (binary content)
Music|0|1|live directory
Music/track01.mp3|0|1|live
Music/track02.mp3|1|1|deleted in a live directory
crlf_start.txt|1|1|deleted text file whose first bytes are CR LF
zero.dat|1|1|deleted, size 0
video.avi|1|1|deleted, 2048 contiguous clusters
Grüße aus Köln.txt|1|1|deleted, long name with non-ASCII letters
readme.txt|0|1|live
PLAN
}

samples=("$@")
[ ${#samples[@]} -gt 0 ] || samples=(fat12)
for name in "${samples[@]}"; do
  echo "making $name"
  "make_${name//-/_}"
done
