#!/usr/bin/env bash
# Rebuilds the sample volumes in samples/: each image and its manifest.
#
#   scripts/make-samples.sh [NAME...]     (default: every sample)
#
# FAT volumes are made with mkfs.fat and mtools, NTFS volumes with mkntfs and
# ntfs-3g (FUSE, run as root), pictures with ImageMagick. File contents come
# from scripts/samples/content.py, times are set explicitly and volume serials
# are fixed, so that a run gives the same files at the same places: the FAT
# images come out byte for byte the same; on NTFS, ntfs-3g also stamps
# creation, access and record-change times with the clock, so those bytes
# differ from run to run while names, records, clusters and data do not. The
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
# Plan lines on stdin: PATH|deleted|intact|notes[|FLSPATH], where deleted
# and intact are 0 or 1, and FLSPATH is where fls lists the entry when that
# is not PATH. A path without a host copy is a directory.
write_manifest() {
  local sample=$1 fs=$2 img=$3
  shift 3
  local plan="$WORK/$sample.plan"
  : >"$plan"
  local path deleted intact notes fls host kind mtime source
  while IFS='|' read -r path deleted intact notes fls; do
    [ -n "$path" ] || continue
    host=$(srcpath "$sample" "$path")
    if [ -f "$host" ]; then
      kind=file source=$host
      mtime=$(date -u -d "@$(stat -c %Y "$host")" +%Y-%m-%dT%H:%M:%SZ)
    else
      kind=dir source=- mtime=-
    fi
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$path" "$kind" "$source" "$deleted" "$intact" \
      "$mtime" "$notes" "${fls:-$path}" >>"$plan"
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
ARCHIVE|1|1|deleted directory of 40 files whose entries filled two 1 KiB clusters: its entry leads to the first cluster (., .., ITEM01 to ITEM30); nothing points to the second cluster (ITEM31 to ITEM40) any more, which lies after ITEM30's data and is found by looking on past the first
PLAN
    for i in $(seq -w 1 30); do
      echo "ARCHIVE/ITEM$i.TXT|1|1|deleted inside the deleted directory ARCHIVE"
    done
    for i in $(seq 31 40); do
      echo "ARCHIVE/ITEM$i.TXT|1|1|deleted inside the deleted directory ARCHIVE, in its second cluster|\$OrphanFiles/_TEM$i.TXT"
    done
    echo "KEEPME.TXT|0|1|live"
  } | write_manifest $s FAT16 "$OUT/fat16.img"
}

# ---------------------------------------------------------------------------
# fat32: 8 MiB, 512-byte clusters (about 16 thousand clusters, fewer than FAT32 usually
# has: the format is FAT32 because the BPB's 16-bit FAT size is 0). The files
# are written with mtools to a 34 MB FAT32 image and moved onto the small one
# by fat32_shrink.py; The Sleuth Kit reads it with -f fat32.
make_fat32() {
  local s=fat32 big="$WORK/fat32-big.img" img="$WORK/fat32.img"
  local long="Scanned invoice from the hardware store 2007.pdf"
  local letter="Old Documents/Letter to the bank about the mortgage.doc"
  mkfs.fat -C --invariant -i F32A0003 -F 32 -s 1 "$big" 34000 >/dev/null
  mkfs.fat -C --invariant -i F32A0003 -F 32 -s 1 "$img" 8192 >/dev/null 2>&1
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

# ---------------------------------------------------------------------------
# ntfs: 8 MiB, 4 KiB clusters, 1 KiB MFT records, written through ntfs-3g.
# mkntfs -T fixes the serial number and the system files' times.

# ntfs_put SAMPLE PATH KIND SIZE MTIME: writes a new file on the mounted volume.
ntfs_put() {
  src "$1" "$2" "$3" "$4" "$5"
  cp "$(srcpath "$1" "$2")" "$MNT/$2"
  touch -d "$5" "$MNT/$2"
}

ntfs_mount() { ntfs-3g -o compression "$1" "$MNT"; }
ntfs_unmount() { sync; fusermount -u "$MNT"; }

make_ntfs() {
  local s=ntfs img="$WORK/ntfs.img" i lost size
  local long="A long file name with more than thirty characters.txt"
  truncate -s 8M "$img"
  mkntfs -F -Q -T -c 4096 -L QZNTFS "$img" >/dev/null 2>&1
  # ntfs-3g hands out MFT records and clusters from moving positions; a
  # record search restarts at the lowest free record when the volume is
  # mounted. So every record is taken before anything is deleted, except
  # filler.txt's, which is meant to be the record of the deleted Lost, and
  # clusters are steered by filling the volume (padding.bin).
  ntfs_mount "$img"
  mkdir "$MNT/Lost"
  lost=$(stat -c %i "$MNT/Lost")
  ntfs_put $s Lost/orphan.txt text 6000 "2005-04-07 15:00:00"
  ntfs_put $s victim.bin binary 40960 "2005-04-06 12:00:00"
  : >"$MNT/newcomer.bin"
  : >"$MNT/fragmented.bin"
  ntfs_put $s resident.txt text 200 "2005-04-01 10:00:00"
  ntfs_put $s tiny.ini text 40 "2005-04-01 10:01:00"
  ntfs_put $s single.bin binary 3000 "2005-04-01 10:02:00"
  ntfs_put $s multi.bin binary 50000 "2005-04-01 10:03:00"
  ntfs_put $s "$long" text 9000 "2005-04-01 10:04:00"
  ntfs_put $s "Annual Report 2004.doc" text 12000 "2005-04-01 10:05:00"
  # A DOS name beside the long one: the record gets two file-name attributes.
  # (Deleting the file through ntfs-3g would drop the DOS name again.)
  python3 -c 'import os, sys; os.setxattr(sys.argv[1], "system.ntfs_dos_name", b"ANNUAL~1.DOC")' \
    "$MNT/Annual Report 2004.doc"
  ntfs_put $s "Résumé.txt" text 2500 "2005-04-01 10:06:00"
  ntfs_put $s empty.txt zeros 0 "2005-04-01 10:07:00"
  mkdir "$MNT/Docs"
  ntfs_put $s Docs/live.txt text 5000 "2005-04-02 09:00:00"
  ntfs_put $s Docs/gone.txt text 7000 "2005-04-02 09:01:00"
  mkdir -p "$MNT/Trash/Sub"
  ntfs_put $s Trash/a.txt text 4500 "2005-04-03 11:00:00"
  ntfs_put $s Trash/Sub/b.bin binary 20000 "2005-04-03 11:01:00"
  # A directory with the compressed attribute: files made in it are compressed.
  mkdir "$MNT/Compressed"
  python3 -c 'import os, sys; os.setxattr(sys.argv[1], "system.ntfs_attrib_be", bytes.fromhex("00000810"))' \
    "$MNT/Compressed"
  ntfs_put $s Compressed/log.txt text 100000 "2005-04-04 08:00:00"
  ntfs_put $s Compressed/old_log.txt text 80000 "2005-04-04 08:01:00"
  for i in 1 2 3 4 5; do
    ntfs_put $s "piece$i.bin" binary 8192 "2005-04-05 07:0$i:00"
  done
  # Fill the volume; then the only free clusters are the ones freed below.
  dd if=/dev/zero of="$MNT/padding.bin" bs=4096 2>/dev/null || true
  # Emptying piece2 and piece4 (records kept) and the last 6 clusters of
  # padding.bin leaves 10 free clusters in three places: fragmented.bin
  # takes all of them.
  for i in 2 4; do
    : >"$MNT/piece$i.bin"
    src $s "piece$i.bin" zeros 0 "2005-04-05 07:1$i:00"
    touch -d "2005-04-05 07:1$i:00" "$MNT/piece$i.bin"
  done
  size=$(stat -c %s "$MNT/padding.bin")
  truncate -s $((size - 6 * 4096)) "$MNT/padding.bin"
  src $s fragmented.bin binary 40960 "2005-04-05 08:00:00"
  cp "$(srcpath $s fragmented.bin)" "$MNT/fragmented.bin"
  touch -d "2005-04-05 08:00:00" "$MNT/fragmented.bin"
  # victim.bin's clusters are now the only free ones: newcomer.bin gets them.
  rm "$MNT/victim.bin"
  src $s newcomer.bin binary 40960 "2005-04-09 17:00:00"
  cp "$(srcpath $s newcomer.bin)" "$MNT/newcomer.bin"
  touch -d "2005-04-09 17:00:00" "$MNT/newcomer.bin"

  rm "$MNT/Lost/orphan.txt"
  rmdir "$MNT/Lost"
  ntfs_unmount
  ntfs_mount "$img"
  # Resident, so that it takes Lost's record and no cluster.
  ntfs_put $s filler.txt text 300 "2005-04-08 16:00:00"
  if [ "$(stat -c %i "$MNT/filler.txt")" != "$lost" ]; then
    echo "filler.txt did not take record $lost of Lost" >&2
    return 1
  fi
  rm "$MNT/piece2.bin" "$MNT/piece4.bin" "$MNT/resident.txt" "$MNT/single.bin" \
    "$MNT/multi.bin" "$MNT/$long" "$MNT/Résumé.txt" \
    "$MNT/empty.txt" "$MNT/Docs/gone.txt" "$MNT/Compressed/old_log.txt" \
    "$MNT/fragmented.bin"
  # Deleted directories keep the time set last before their removal.
  rm "$MNT/Trash/a.txt" "$MNT/Trash/Sub/b.bin"
  touch -d "2005-04-03 11:30:00" "$MNT/Trash/Sub"
  rmdir "$MNT/Trash/Sub"
  touch -d "2005-04-03 11:31:00" "$MNT/Trash"
  rmdir "$MNT/Trash"
  touch -d "2005-04-02 09:30:00" "$MNT/Docs"
  touch -d "2005-04-04 08:30:00" "$MNT/Compressed"
  : >"$MNT/padding.bin"
  src $s padding.bin zeros 0 "2005-04-10 00:00:00"
  touch -d "2005-04-10 00:00:00" "$MNT/padding.bin"
  ntfs_unmount

  cp "$img" "$OUT/ntfs.img"
  write_manifest $s NTFS "$OUT/ntfs.img" <<PLAN
resident.txt|1|1|deleted, 200 bytes resident in its record
tiny.ini|0|1|live, resident
single.bin|1|1|deleted, one cluster
multi.bin|1|1|deleted, 13 contiguous clusters
$long|1|1|deleted, long name
Annual Report 2004.doc|0|1|live; two file-name attributes, the long name first and the DOS name ANNUAL~1.DOC second (ntfs-3g drops the DOS name when it deletes a file, so this one stays live)
Résumé.txt|1|1|deleted, non-ASCII name
empty.txt|1|1|deleted, size 0 (no clusters)
Docs|0|1|live directory
Docs/live.txt|0|1|live
Docs/gone.txt|1|1|deleted in a live directory
Trash|1|1|deleted directory; its record keeps its names
Trash/a.txt|1|1|deleted inside a deleted directory
Trash/Sub|1|1|deleted directory inside a deleted directory
Trash/Sub/b.bin|1|1|deleted two levels down in deleted directories
Compressed|0|1|live directory with the compressed attribute
Compressed/log.txt|0|1|live, compressed (LZNT1 units and sparse tails)
Compressed/old_log.txt|1|1|deleted, compressed (LZNT1 units and sparse tails)
piece1.bin|0|1|live
piece3.bin|0|1|live
piece5.bin|0|1|live
piece2.bin|1|1|emptied (size 0) to leave a hole, then deleted
piece4.bin|1|1|emptied (size 0) to leave a hole, then deleted
fragmented.bin|1|1|deleted; its data has four runs: the holes of piece2.bin and piece4.bin and clusters freed from the end of padding.bin
padding.bin|0|1|live, size 0; filled the volume while the others were written
victim.bin|1|0|deleted; newcomer.bin was written into its clusters afterwards
Lost/orphan.txt|1|1|deleted; the record of its directory Lost was reused by filler.txt, so its path reads ?\\orphan.txt|\$OrphanFiles/orphan.txt
filler.txt|0|1|live, resident; took the record of the deleted directory Lost
newcomer.bin|0|1|live; written into the clusters of the deleted victim.bin
PLAN
}

# ---------------------------------------------------------------------------
# fat32-card: an 8 MiB FAT32 memory card, 2 KiB clusters (4 thousand clusters,
# written through a 140 MB image as for fat32), with a camera's folders and
# pictures made by ImageMagick (plasma fractals with fixed seeds).

# picture SAMPLE PATH SEED SIZE FORMAT MTIME: a picture made by ImageMagick.
picture() {
  local f="$WORK/src/$1/$2"
  mkdir -p "$(dirname "$f")"
  convert -seed "$3" -size "$4" plasma:fractal -depth 8 -strip -quality 85 \
    -define png:exclude-chunks=date,time "$5:$f"
  touch -d "$6" "$f"
}

# card_pictures SAMPLE: the camera's pictures of all six kinds, made in the
# host copy of SAMPLE: DCIM/100QZCAM/IMG_0001.JPG to IMG_0004.JPG (three with
# an EXIF segment) and Pictures/chart.png, sunset.png, anim.gif, scan.tif,
# icon.bmp and layout.psd (named Holiday by its slices resource).
card_pictures() {
  local s=$1 cam=DCIM/100QZCAM f n mode rest
  picture $s $cam/IMG_0001.JPG 1 640x480 JPEG "2011-07-15 09:06:00"
  picture $s $cam/IMG_0002.JPG 2 800x600 JPEG "2011-07-16 10:01:00"
  picture $s $cam/IMG_0003.JPG 3 320x240 JPEG "2011-07-17 11:00:00"
  picture $s $cam/IMG_0004.JPG 4 640x480 JPEG "2011-07-18 12:01:00"
  # The camera's EXIF segment: first in the file, or after the JFIF segment.
  for f in 1:first:"2011:07:15 09:05:30" 2:after-jfif:"2011:07:16 10:00:00" \
    4:first:"2011:07:18 12:00:00"; do
    IFS=: read -r n mode rest <<<"$f"
    python3 "$KIT/pictures.py" exif "$(srcpath $s $cam/IMG_000$n.JPG)" "$WORK/exif.jpg" "$mode" \
      "$rest" QUORVEL QZ-100
    cp "$WORK/exif.jpg" "$(srcpath $s $cam/IMG_000$n.JPG)"
  done
  touch -d "2011-07-15 09:06:00" "$(srcpath $s $cam/IMG_0001.JPG)"
  touch -d "2011-07-16 10:01:00" "$(srcpath $s $cam/IMG_0002.JPG)"
  touch -d "2011-07-18 12:01:00" "$(srcpath $s $cam/IMG_0004.JPG)"
  picture $s Pictures/chart.png 5 200x150 PNG "2011-08-01 08:00:00"
  picture $s Pictures/sunset.png 6 240x160 PNG "2011-08-01 08:10:00"
  picture $s Pictures/anim.gif 7 120x90 GIF "2011-08-02 09:00:00"
  picture $s Pictures/scan.tif 8 160x120 TIFF "2011-08-03 10:00:00"
  picture $s Pictures/icon.bmp 9 64x48 BMP3 "2011-08-04 11:00:00"
  picture $s Pictures/layout.psd 10 100x80 PSD "2011-08-05 12:00:00"
  f=$(srcpath $s Pictures/layout.psd)
  python3 "$KIT/pictures.py" psd-name "$f" "$WORK/named.psd" Holiday
  cp "$WORK/named.psd" "$f"
  touch -d "2011-08-05 12:00:00" "$f"
}

make_fat32_card() {
  local s=fat32-card big="$WORK/card-big.img" img="$WORK/card.img" cam=DCIM/100QZCAM f
  mkfs.fat -C --invariant -i CA4D0004 -F 32 -s 4 -n QZCARD "$big" 140000 >/dev/null
  mkfs.fat -C --invariant -i CA4D0004 -F 32 -s 4 -n QZCARD "$img" 8192 >/dev/null 2>&1
  card_pictures $s

  fat_mkdir "$big" DCIM "2011-07-15 09:00:00"
  fat_mkdir "$big" $cam "2011-07-15 09:00:00"
  for f in IMG_0001.JPG IMG_0002.JPG IMG_0003.JPG IMG_0004.JPG; do
    mcopy -m -i "$big" "$(srcpath $s $cam/$f)" "::/$cam/$f"
  done
  fat_mkdir "$big" Pictures "2011-08-01 07:00:00"
  for f in chart.png sunset.png anim.gif scan.tif icon.bmp layout.psd; do
    mcopy -m -i "$big" "$(srcpath $s Pictures/$f)" "::/Pictures/$f"
  done
  mdel -i "$big" ::/$cam/IMG_0002.JPG ::/$cam/IMG_0003.JPG ::/Pictures/chart.png \
    ::/Pictures/anim.gif ::/Pictures/scan.tif ::/Pictures/icon.bmp ::/Pictures/layout.psd
  python3 "$KIT/fat32_shrink.py" "$big" "$img"
  fsck.fat -n "$img" >/dev/null 2>&1

  cp "$img" "$OUT/fat32-card.img"
  write_manifest $s FAT32 "$OUT/fat32-card.img" --tsk-type fat32 <<PLAN
DCIM|0|1|live directory
$cam|0|1|live directory
$cam/IMG_0001.JPG|0|1|live JPEG 640x480; begins FF D8 FF E1 with an EXIF segment: Make QUORVEL, Model QZ-100, DateTime and DateTimeOriginal 2011:07:15 09:05:30
$cam/IMG_0002.JPG|1|1|deleted JPEG 800x600; JFIF segment, then an EXIF segment at offset 20 (Exif at 24, TIFF header at 30), DateTime 2011:07:16 10:00:00
$cam/IMG_0003.JPG|1|1|deleted JPEG 320x240; JFIF only, no EXIF
$cam/IMG_0004.JPG|0|1|live JPEG 640x480; EXIF first, DateTime 2011:07:18 12:00:00
Pictures|0|1|live directory
Pictures/chart.png|1|1|deleted PNG 200x150
Pictures/sunset.png|0|1|live PNG 240x160
Pictures/anim.gif|1|1|deleted GIF89a 120x90 with a 256-colour global table
Pictures/scan.tif|1|1|deleted TIFF 160x120, little-endian (II), one uncompressed strip at offset 8 ending at 57608; the IFD (15 entries) follows the strip, so the file is longer than strip offset + strip byte count
Pictures/icon.bmp|1|1|deleted BMP 64x48, 40-byte header, 24 bits
Pictures/layout.psd|1|1|deleted Photoshop file 100x80 whose slices resource names it Holiday (picture name Holiday.psd)
PLAN
}

# ---------------------------------------------------------------------------
# fat32-card-formatted: the card above, quick-formatted again by mkfs.fat:
# new empty FATs and root directory, everything else as it was, so the
# pictures and the DCIM folders' clusters are only found by reading clusters.
make_fat32_card_formatted() {
  local s=fat32-card-formatted img="$WORK/formatted.img"
  [ -f "$OUT/fat32-card.img" ] || make_fat32_card
  cp "$OUT/fat32-card.img" "$img"
  mkfs.fat --invariant -i CA4D0005 -F 32 -s 4 -n QZCARD "$img" >/dev/null 2>&1
  cp "$img" "$OUT/$s.img"
  python3 - "$OUT/fat32-card.manifest.json" "$OUT/$s.manifest.json" <<'PY'
import json, sys
m = json.load(open(sys.argv[1], encoding="utf-8"))
m["image"] = "fat32-card-formatted.img"
m["reformatted"] = True
for f in m["files"]:
    f["notes"] += "; the card was quick-formatted afterwards: no directory entry is left"
    f["deleted"] = True
with open(sys.argv[2], "w", encoding="utf-8") as out:
    json.dump(m, out, indent=1, ensure_ascii=False)
    out.write("\n")
PY
}

# ---------------------------------------------------------------------------
# ntfs-pictures: the card's pictures on an 8 MiB NTFS volume (4 KiB clusters),
# in the same folders, seven of them deleted through ntfs-3g: their records
# keep their names and runs, their clusters are free.
make_ntfs_pictures() {
  local s=ntfs-pictures img="$WORK/ntfs-pictures.img" cam=DCIM/100QZCAM f
  card_pictures $s
  truncate -s 8M "$img"
  mkntfs -F -Q -T -c 4096 -L QZPICTURES "$img" >/dev/null 2>&1
  ntfs_mount "$img"
  mkdir -p "$MNT/$cam" "$MNT/Pictures"
  for f in $cam/IMG_0001.JPG $cam/IMG_0002.JPG $cam/IMG_0003.JPG $cam/IMG_0004.JPG Pictures/chart.png \
    Pictures/sunset.png Pictures/anim.gif Pictures/scan.tif Pictures/icon.bmp Pictures/layout.psd; do
    cp "$(srcpath $s $f)" "$MNT/$f"
    touch -r "$(srcpath $s $f)" "$MNT/$f"
  done
  ntfs_unmount
  ntfs_mount "$img"
  rm "$MNT/$cam/IMG_0002.JPG" "$MNT/$cam/IMG_0003.JPG" "$MNT/Pictures/chart.png" "$MNT/Pictures/anim.gif" \
    "$MNT/Pictures/scan.tif" "$MNT/Pictures/icon.bmp" "$MNT/Pictures/layout.psd"
  touch -d "2011-07-15 09:00:00" "$MNT/DCIM" "$MNT/$cam"
  touch -d "2011-08-01 07:00:00" "$MNT/Pictures"
  ntfs_unmount

  cp "$img" "$OUT/$s.img"
  write_manifest $s NTFS "$OUT/$s.img" <<PLAN
DCIM|0|1|live directory
$cam|0|1|live directory
$cam/IMG_0001.JPG|0|1|live JPEG 640x480; begins FF D8 FF E1 with an EXIF segment: Make QUORVEL, Model QZ-100, DateTime and DateTimeOriginal 2011:07:15 09:05:30
$cam/IMG_0002.JPG|1|1|deleted JPEG 800x600; JFIF segment, then an EXIF segment at offset 20, DateTime 2011:07:16 10:00:00
$cam/IMG_0003.JPG|1|1|deleted JPEG 320x240; JFIF only, no EXIF
$cam/IMG_0004.JPG|0|1|live JPEG 640x480; EXIF first, DateTime 2011:07:18 12:00:00
Pictures|0|1|live directory
Pictures/chart.png|1|1|deleted PNG 200x150
Pictures/sunset.png|0|1|live PNG 240x160
Pictures/anim.gif|1|1|deleted GIF89a 120x90 with a 256-colour global table
Pictures/scan.tif|1|1|deleted TIFF 160x120, little-endian (II)
Pictures/icon.bmp|1|1|deleted BMP 64x48, 40-byte header, 24 bits
Pictures/layout.psd|1|1|deleted Photoshop file 100x80 whose slices resource names it Holiday
PLAN
}

# ---------------------------------------------------------------------------
# Quick-formatted volumes: each is filled (nested folders, long names, some
# files deleted), copied, and formatted again over itself with the same size.
# The old MFT records and folder clusters stay where the new format did not
# write; survival.py compares the copy with the formatted image and marks in
# the manifest which files a cluster scan can still bring back.

# reformatted_manifest SAMPLE FS BEFORE AFTER DELETED [manifest.py options...] < plan
reformatted_manifest() {
  local sample=$1 fs=$2 before=$3 after=$4 deleted=$5
  shift 5
  write_manifest "$sample" "$fs" "$before" --name "$sample.img" \
    --reformatted "the volume was quick-formatted afterwards" "$@"
  python3 "$KIT/survival.py" --before "$before" --after "$after" \
    --manifest "$OUT/$sample.manifest.json" --deleted "$deleted"
}

# ntfs-formatted: 16 MiB, 4 KiB clusters, 1 KiB records, re-made by mkntfs -Q.
make_ntfs_formatted() {
  local s=ntfs-formatted img="$WORK/ntfs-formatted.img" before="$WORK/ntfs-formatted.before"
  local i
  truncate -s 16M "$img"
  mkntfs -F -Q -T -c 4096 -L QZOLDNTFS "$img" >/dev/null 2>&1
  ntfs_mount "$img"
  mkdir -p "$MNT/Documents/Letters/Old" "$MNT/Photos/Trip 2006" "$MNT/Trash/Inner"
  ntfs_put $s "Documents/Annual budget for the year 2006.xls" binary 30000 "2006-02-01 10:00:00"
  ntfs_put $s Documents/notes.txt text 600 "2006-02-01 10:05:00"
  ntfs_put $s Documents/Letters/bank.doc text 14000 "2006-02-02 11:00:00"
  ntfs_put $s Documents/Letters/landlord.doc text 9000 "2006-02-02 11:10:00"
  ntfs_put $s Documents/Letters/Old/1999.txt text 5000 "2006-02-03 12:00:00"
  ntfs_put $s Documents/Letters/Old/2000.txt text 200 "2006-02-03 12:10:00"
  for i in 1 2 3 4 5 6; do
    ntfs_put $s "Photos/Trip 2006/DSC0000$i.JPG" binary $((40000 + i * 3000)) "2006-03-0$i 09:00:00"
  done
  ntfs_put $s Photos/cover.bin binary 120000 "2006-03-10 10:00:00"
  # Large enough to reach the middle of the volume, where the new format
  # puts its log file.
  ntfs_put $s Photos/holiday.mpg binary 9000000 "2006-03-20 20:00:00"
  ntfs_put $s Trash/old.txt text 7000 "2006-04-01 08:00:00"
  ntfs_put $s Trash/Inner/older.bin binary 20000 "2006-04-01 08:10:00"
  ntfs_put $s readme.txt text 1200 "2006-04-02 08:00:00"
  rm "$MNT/Documents/Letters/landlord.doc" "$MNT/Photos/Trip 2006/DSC00003.JPG" \
    "$MNT/Trash/old.txt" "$MNT/Trash/Inner/older.bin"
  touch -d "2006-04-01 09:00:00" "$MNT/Trash/Inner"
  rmdir "$MNT/Trash/Inner"
  touch -d "2006-04-01 09:10:00" "$MNT/Trash"
  rmdir "$MNT/Trash"
  for d in Documents/Letters/Old Documents/Letters Documents "Photos/Trip 2006" Photos; do
    touch -d "2006-04-05 00:00:00" "$MNT/$d"
  done
  ntfs_unmount
  cp "$img" "$before"
  mkntfs -F -Q -T -c 4096 -L QZNEWNTFS "$img" >/dev/null 2>&1
  cp "$img" "$OUT/$s.img"
  printf '%s\n' '\Documents\Letters\landlord.doc' '\Photos\Trip 2006\DSC00003.JPG' \
    '\Trash' '\Trash\old.txt' '\Trash\Inner' '\Trash\Inner\older.bin' >"$WORK/$s.deleted"
  {
    cat <<'PLAN'
Documents|0|1|folder
Documents/Annual budget for the year 2006.xls|0|1|long name
Documents/notes.txt|0|1|resident data
Documents/Letters|0|1|folder two levels down
Documents/Letters/bank.doc|0|1|
Documents/Letters/landlord.doc|1|1|deleted before the format
Documents/Letters/Old|0|1|folder three levels down
Documents/Letters/Old/1999.txt|0|1|
Documents/Letters/Old/2000.txt|0|1|resident data
Photos|0|1|folder
Photos/Trip 2006|0|1|folder with a space in its name
PLAN
    for i in 1 2 4 5 6; do echo "Photos/Trip 2006/DSC0000$i.JPG|0|1|"; done
    cat <<'PLAN'
Photos/Trip 2006/DSC00003.JPG|1|1|deleted before the format
Photos/cover.bin|0|1|30 clusters
Photos/holiday.mpg|0|1|reaches the middle of the volume, where the new format wrote its log file
Trash|1|1|folder deleted before the format
Trash/old.txt|1|1|deleted inside a deleted folder
Trash/Inner|1|1|deleted folder inside a deleted folder
Trash/Inner/older.bin|1|1|deleted two levels down
readme.txt|0|1|in the root
PLAN
  } | reformatted_manifest $s NTFS "$before" "$OUT/$s.img" "$WORK/$s.deleted"
}

# fat_fill_formatted SAMPLE IMG: nested folders with long names, some deleted.
fat_fill_formatted() {
  local s=$1 img=$2 i
  fat_mkdir "$img" Work "2012-05-01 08:00:00"
  fat_put $s "$img" "Work/Minutes of the spring meeting.txt" text 2600 "2012-05-01 08:10:00"
  fat_put $s "$img" Work/TODO.TXT text 300 "2012-05-01 08:20:00"
  fat_mkdir "$img" Work/Clients "2012-05-02 09:00:00"
  fat_put $s "$img" "Work/Clients/Offer for Mrs Smith.doc" text 5000 "2012-05-02 09:10:00"
  fat_put $s "$img" Work/Clients/INVOICE.PDF binary 9000 "2012-05-02 09:20:00"
  fat_mkdir "$img" Work/Clients/Archive "2012-05-03 10:00:00"
  fat_put $s "$img" Work/Clients/Archive/old-offer.doc text 3000 "2012-05-03 10:10:00"
  fat_mkdir "$img" Music "2012-05-04 11:00:00"
  for i in 1 2 3; do
    fat_put $s "$img" "Music/Track 0$i - Song.mp3" binary $((20000 + i * 1000)) "2012-05-04 11:0$i:00"
  done
  fat_mkdir "$img" Trash "2012-05-05 12:00:00"
  fat_put $s "$img" Trash/draft.txt text 1500 "2012-05-05 12:10:00"
  fat_mkdir "$img" Trash/Older "2012-05-05 12:20:00"
  fat_put $s "$img" "Trash/Older/first draft.txt" text 1800 "2012-05-05 12:30:00"
  fat_put $s "$img" ROOTFILE.TXT text 400 "2012-05-06 13:00:00"
  mdel -i "$img" ::/Work/TODO.TXT "::/Music/Track 02 - Song.mp3"
  mdeltree -i "$img" ::/Trash
}

fat_formatted_plan() {
  cat <<'PLAN'
Work|0|1|folder; its name was in the root, which the format cleared
Work/Minutes of the spring meeting.txt|0|1|long name
Work/TODO.TXT|1|1|deleted before the format
Work/Clients|0|1|folder two levels down
Work/Clients/Offer for Mrs Smith.doc|0|1|long name
Work/Clients/INVOICE.PDF|0|1|
Work/Clients/Archive|0|1|folder three levels down
Work/Clients/Archive/old-offer.doc|0|1|
Music|0|1|folder
Music/Track 01 - Song.mp3|0|1|
Music/Track 02 - Song.mp3|1|1|deleted before the format
Music/Track 03 - Song.mp3|0|1|
Trash|1|1|folder deleted before the format
Trash/draft.txt|1|1|deleted inside a deleted folder
Trash/Older|1|1|deleted folder inside a deleted folder
Trash/Older/first draft.txt|1|1|deleted two levels down
ROOTFILE.TXT|0|1|in the root: its entry went with the format
PLAN
}

fat_formatted_deleted() {
  printf '%s\n' '\Work\TODO.TXT' '\Music\Track 02 - Song.mp3' '\Trash' '\Trash\draft.txt' \
    '\Trash\Older' '\Trash\Older\first draft.txt' >"$1"
}

# fat16-formatted: 8 MiB, 1 KiB clusters, re-made by mkfs.fat.
make_fat16_formatted() {
  local s=fat16-formatted img="$WORK/fat16-formatted.img" before="$WORK/fat16-formatted.before"
  mkfs.fat -C --invariant -i F16F0006 -F 16 -s 2 -n QZOLD16 "$img" 8192 >/dev/null
  fat_fill_formatted $s "$img"
  cp "$img" "$before"
  mkfs.fat --invariant -i F16F0007 -F 16 -s 2 -n QZNEW16 "$img" >/dev/null
  cp "$img" "$OUT/$s.img"
  fat_formatted_deleted "$WORK/$s.deleted"
  fat_formatted_plan | reformatted_manifest $s FAT16 "$before" "$OUT/$s.img" "$WORK/$s.deleted"
}

# fat32-formatted: 8 MiB, 512-byte clusters (written through a 34 MB image as
# for fat32), re-made by mkfs.fat.
make_fat32_formatted() {
  local s=fat32-formatted big="$WORK/fat32f-big.img" img="$WORK/fat32-formatted.img"
  local before="$WORK/fat32-formatted.before"
  mkfs.fat -C --invariant -i F32F0008 -F 32 -s 1 "$big" 34000 >/dev/null
  mkfs.fat -C --invariant -i F32F0008 -F 32 -s 1 "$img" 8192 >/dev/null 2>&1
  fat_fill_formatted $s "$big"
  python3 "$KIT/fat32_shrink.py" "$big" "$img"
  fsck.fat -n "$img" >/dev/null 2>&1
  cp "$img" "$before"
  mkfs.fat --invariant -i F32F0009 -F 32 -s 1 "$img" >/dev/null 2>&1
  cp "$img" "$OUT/$s.img"
  fat_formatted_deleted "$WORK/$s.deleted"
  fat_formatted_plan | reformatted_manifest $s FAT32 "$before" "$OUT/$s.img" "$WORK/$s.deleted" \
    --tsk-type fat32
}

samples=("$@")
[ ${#samples[@]} -gt 0 ] || samples=(fat12 fat16 fat32 ntfs fat32-card fat32-card-formatted \
    ntfs-pictures ntfs-formatted fat16-formatted fat32-formatted)
for name in "${samples[@]}"; do
  echo "making $name"
  "make_${name//-/_}"
done
