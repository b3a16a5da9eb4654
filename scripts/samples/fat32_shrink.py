#!/usr/bin/env python3
"""Moves a FAT32 volume's files onto a smaller FAT32 volume of the same layout.

  fat32_shrink.py BIG SMALL

mtools refuses to write to a FAT32 volume of fewer than 65525 clusters, which
is every FAT32 volume below 32 MiB. So the files are written with mtools to a
large FAT32 image (BIG), and this copies them onto a small image made by
mkfs.fat with the same sector and cluster sizes (SMALL, rewritten in place):
the FAT entries and data clusters 2 .. N+1 of BIG become those of SMALL, and
SMALL's FSInfo free count and next-free hint are brought up to date. BIG must
use no cluster beyond SMALL's last one (mtools fills the lowest free clusters
first, so a volume with little data passes).
"""
import struct
import sys

sys.path.insert(0, __file__.rsplit("/", 1)[0])
from fat_mark_deleted import Fat  # noqa: E402


def main() -> None:
    big_path, small_path = sys.argv[1], sys.argv[2]
    big = Fat(bytearray(open(big_path, "rb").read()))
    small = Fat(bytearray(open(small_path, "rb").read()))
    if not (big.fat32 and small.fat32):
        sys.exit("both images must be FAT32")
    if (big.bps, big.spc, big.root_cluster) != (small.bps, small.spc, small.root_cluster):
        sys.exit("the images differ in sector size, cluster size or root cluster")
    last = small.clusters + 1
    for c in range(last + 1, big.clusters + 2):
        if big.entry(c) != 0:
            sys.exit(f"cluster {c} is in use in {big_path} but beyond {small_path}'s end")
    img = small.img
    fat_bytes = (last + 1) * 4
    for copy in range(small.nfats):
        start = small.fat_offset(copy)
        img[start:start + fat_bytes] = big.img[big.fat_offset(0):big.fat_offset(0) + fat_bytes]
    length = small.clusters * small.cluster_bytes
    img[small.data_offset:small.data_offset + length] = \
        big.img[big.data_offset:big.data_offset + length]
    free = sum(1 for c in range(2, last + 1) if small.entry(c) == 0)
    next_free = next((c for c in range(2, last + 1) if small.entry(c) == 0), 0xFFFFFFFF)
    fsinfo, = struct.unpack_from("<H", img, 48)
    for sector in (fsinfo, fsinfo + struct.unpack_from("<H", img, 50)[0]):
        off = sector * small.bps
        if img[off:off + 4] == b"RRaA":
            struct.pack_into("<II", img, off + 488, free, next_free)
    with open(small_path, "wb") as f:
        f.write(img)


if __name__ == "__main__":
    main()
