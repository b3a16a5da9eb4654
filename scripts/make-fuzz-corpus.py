#!/usr/bin/env python3
"""Cuts the seed corpora of the fuzz targets (fuzz/corpus/<target>/) out of
the sample volumes in samples/: boot sectors, MFT records as they lie on disk
and with their fixups applied, index records, non-resident attributes with
their run lists, the start of LZNT1-compressed units, and FAT tables.

  scripts/make-fuzz-corpus.py [--samples DIR] [--out DIR]

Each seed is laid out the way its target reads its input (see the comment at
the top of each fuzz/<target>.cpp). Running it again gives the same files.
"""
import argparse
import os
import shutil
import struct
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

RECORD_END = 0xFFFFFFFF
ATTR_DATA = 0x80
ATTR_INDEX_ALLOCATION = 0xA0


def u16(b, o):
    return struct.unpack_from("<H", b, o)[0]


def u32(b, o):
    return struct.unpack_from("<I", b, o)[0]


def u64(b, o):
    return struct.unpack_from("<Q", b, o)[0]


class Ntfs:
    """Just enough NTFS to find records, attributes and their clusters."""

    def __init__(self, path):
        with open(path, "rb") as f:
            self.image = f.read()
        boot = self.image[:512]
        if boot[3:11] != b"NTFS    ":
            raise SystemExit(f"{path}: not NTFS")
        self.bytes_per_sector = u16(boot, 0x0B)
        self.cluster = self.bytes_per_sector * boot[0x0D]
        code = struct.unpack_from("<b", boot, 0x40)[0]
        self.record_size = code * self.cluster if code > 0 else 1 << -code
        self.mft_offset = u64(boot, 0x30) * self.cluster
        # The MFT's own runs, for records past its first extent.
        record0 = self.fixed(self.image[self.mft_offset:self.mft_offset + self.record_size])
        self.mft_runs = self.runs(self.attribute(record0, ATTR_DATA))

    def raw_record(self, number):
        offset = number * self.record_size
        for lcn, length in self.mft_runs:
            extent = length * self.cluster
            if offset < extent:
                start = lcn * self.cluster + offset
                return self.image[start:start + self.record_size]
            offset -= extent
        raise SystemExit(f"record {number} lies past the MFT")

    def record(self, number):
        return self.fixed(self.raw_record(number))

    def fixed(self, raw):
        """The record with its update-sequence fixups applied."""
        r = bytearray(raw)
        usa, count = u16(r, 4), u16(r, 6)
        for i in range(1, count):
            end = i * 512 - 2
            if end + 2 > len(r):
                break
            r[end:end + 2] = r[usa + 2 * i:usa + 2 * i + 2]
        return bytes(r)

    def attributes(self, record):
        at = u16(record, 0x14)
        while at + 8 <= len(record):
            kind, length = u32(record, at), u32(record, at + 4)
            if kind == RECORD_END or length == 0:
                return
            yield kind, record[at:at + length]
            at += length

    def attribute(self, record, kind):
        for k, a in self.attributes(record):
            if k == kind:
                return a
        raise SystemExit(f"no attribute {kind:#x}")

    def runs(self, attribute):
        """(LCN, length) of every run; sparse runs have LCN None."""
        out, at, lcn = [], u16(attribute, 0x20), 0
        while at < len(attribute) and attribute[at] != 0:
            header = attribute[at]
            nlen, noff = header & 0x0F, header >> 4
            length = int.from_bytes(attribute[at + 1:at + 1 + nlen], "little")
            if noff:
                lcn += int.from_bytes(attribute[at + 1 + nlen:at + 1 + nlen + noff], "little", signed=True)
                out.append((lcn, length))
            else:
                out.append((None, length))
            at += 1 + nlen + noff
        return out

    def clusters(self, lcn, count):
        start = lcn * self.cluster
        return self.image[start:start + count * self.cluster]


def lznt1_prefix(stream, limit):
    """The whole chunks at the start of an LZNT1 stream, at most `limit` bytes."""
    at = 0
    while at + 2 <= len(stream):
        header = u16(stream, at)
        if header == 0:
            break
        size = (header & 0x0FFF) + 3
        if at + size > limit:
            break
        at += size
    return stream[:at]


def fat_seed(path):
    """A FAT table seed: width selector, cluster count, the first FAT (at most 4 KiB)."""
    with open(path, "rb") as f:
        boot = f.read(512)
        bps, spc, reserved, fats = u16(boot, 0x0B), boot[0x0D], u16(boot, 0x0E), boot[0x10]
        root_entries, sectors16, spf16 = u16(boot, 0x11), u16(boot, 0x13), u16(boot, 0x16)
        total = sectors16 or u32(boot, 0x20)
        spf = spf16 or u32(boot, 0x24)
        root_sectors = (root_entries * 32 // bps) if spf16 else 0
        clusters = (total - root_sectors - fats * spf - reserved) // spc
        bits = 32 if spf16 == 0 else (12 if clusters < 4087 else 16)
        f.seek(reserved * bps)
        fat = f.read(min(spf * bps, 4096))
    selector = {12: 0, 16: 1, 32: 2}[bits]
    return bytes([selector]) + struct.pack("<I", clusters) + fat


def fat_layout(boot):
    """Bytes per sector, sectors per cluster, the root directory's first sector
    and sector count (FAT12/16), and the data area's first sector."""
    bps, spc, reserved, fats = u16(boot, 0x0B), boot[0x0D], u16(boot, 0x0E), boot[0x10]
    root_entries, spf16 = u16(boot, 0x11), u16(boot, 0x16)
    spf = spf16 or u32(boot, 0x24)
    root_first = reserved + fats * spf
    root_sectors = (root_entries * 32 + bps - 1) // bps
    return bps, spc, root_first, root_sectors, root_first + root_sectors


def fat_directory(path, cluster=None, limit=4096):
    """The root directory of a FAT12/16 volume, or directory cluster `cluster`, at most `limit` bytes."""
    with open(path, "rb") as f:
        bps, spc, root_first, root_sectors, data_first = fat_layout(f.read(512))
        if cluster is None:
            f.seek(root_first * bps)
            return f.read(min(root_sectors * bps, limit))
        f.seek((data_first + (cluster - 2) * spc) * bps)
        return f.read(min(spc * bps, limit))


SECTOR = 512
# Of a stretch of file data, the sectors a whole-volume seed keeps.
KEPT_DATA_SECTORS = 8


def whole_volume_seed(image, choice, protected=(), dropped=()):
    """A seed of the whole-volume target: the choice byte, the size, and the
    volume as pieces of sectors (runs of one byte as a fill byte). Sectors in
    `dropped` ((first, count) ranges) are left out; of every other stretch of
    sectors outside `protected`, only the first KEPT_DATA_SECTORS are kept."""
    sectors = len(image) // SECTOR
    units = len(image) // 4096 - 1
    out = bytearray([choice]) + struct.pack("<H", units)

    def inside(ranges, n):
        return any(first <= n < first + count for first, count in ranges)

    def sector(n):
        return image[n * SECTOR:(n + 1) * SECTOR]

    def fill_of(n):
        s = sector(n)
        return s[0] if s.count(s[0]) == SECTOR else None

    # What each sector becomes: None left out, an int a fill byte, "data" its bytes.
    kinds, run = [], 0
    for n in range(sectors):
        fill = fill_of(n)
        if inside(dropped, n) or fill == 0:
            kinds.append(None)
            run = 0
        elif fill is not None:
            kinds.append(fill)
            run = 0
        elif inside(protected, n):
            kinds.append("data")
        else:
            run += 1
            kinds.append("data" if run <= KEPT_DATA_SECTORS else None)
    n = 0
    while n < sectors:
        kind = kinds[n]
        if kind is None:
            n += 1
            continue
        end = n
        while end < sectors and end - n < 256 and kinds[end] == kind:
            end += 1
        if kind == "data":
            out += struct.pack("<HBB", n, end - n - 1, 0) + image[n * SECTOR:end * SECTOR]
        else:
            out += struct.pack("<HBB", n, end - n - 1, 1) + bytes([kind])
        n = end
    return bytes(out)


def ntfs_sector_ranges(volume, numbers):
    """The (first sector, count) ranges of the unnamed data runs of records `numbers`."""
    per_cluster = volume.cluster // SECTOR
    ranges = []
    for number in numbers:
        try:
            attribute = volume.attribute(volume.record(number), ATTR_DATA)
        except SystemExit:
            continue
        if attribute[8] == 0:
            continue
        for lcn, length in volume.runs(attribute):
            if lcn is not None:
                ranges.append((lcn * per_cluster, length * per_cluster))
    return ranges


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--samples", default=os.path.join(ROOT, "samples"))
    parser.add_argument("--out", default=os.path.join(ROOT, "fuzz", "corpus"))
    args = parser.parse_args()
    seeds = {}

    def seed(target, name, data):
        if not data:
            raise SystemExit(f"{target}/{name}: empty seed")
        seeds.setdefault(target, {})[name] = bytes(data)

    def sample(name):
        return os.path.join(args.samples, name)

    # Boot sectors of every sample.
    for name in sorted(os.listdir(args.samples)):
        if name.endswith(".img"):
            with open(sample(name), "rb") as f:
                seed("boot_sector_fuzz", name[:-4], f.read(512))

    # FAT tables.
    for name in ("fat12", "fat16", "fat32", "fat32-card"):
        seed("fat_table", name, fat_seed(sample(name + ".img")))

    # FAT directories: the continuation test of deleted directories (four
    # bytes of limits first: the last cluster, FAT32 or not), the directory
    # read in pieces (three bytes choose the cluster size and the clusters)
    # and the FAT read through its block cache (eight bytes of geometry).
    directories = {"fat12-root": fat_directory(sample("fat12.img")),
                   "fat16-root": fat_directory(sample("fat16.img")),
                   "fat32-root": fat_directory(sample("fat32.img"), 2)}
    for name, data in directories.items():
        fat32 = name.startswith("fat32")
        seed("fat_directory_cluster", name, bytes([0xFF, 0xFF, 0x00, 1 if fat32 else 0]) + data)
        seed("fat_directory_pieces", name, bytes([0, 7, 0]) + data)
        seed("fat_directory_pieces", name + "-jumps", bytes([2, 40, 9]) + data)
    for name in ("fat12", "fat16", "fat32"):
        table = fat_seed(sample(name + ".img"))
        seed("fat_table_cache", name, bytes([2, table[0], 1, 0]) + table[1:5] + table[5:])

    ntfs = Ntfs(sample("ntfs.img"))
    attrdata = Ntfs(sample("ntfs_attrdata.img"))
    # Records: the system files, the root, and user files (deleted ones on
    # ntfs.img: resident, fragmented, long and non-ASCII names; live ones on
    # ntfs_attrdata.img: compressed, sparse, fragmented, resident).
    ntfs_records = {"mft": 0, "root": 5, "bitmap": 6, "badclus": 8, "secure": 9, "upcase": 10,
                    "fragmented": 68, "resident": 69, "longname": 73, "resume": 75, "empty": 76}
    attrdata_records = {"packed-dir": 64, "words-compressed": 66, "mixed-compressed": 67,
                        "frag-a": 70, "sparse": 72, "tiny-resident": 73}
    for label, number in ntfs_records.items():
        seed("ntfs_attribute_walk", "ntfs-" + label, ntfs.record(number))
    for label, number in attrdata_records.items():
        seed("ntfs_attribute_walk", "attrdata-" + label, attrdata.record(number))

    # Fixups: records and an index record as they lie on disk.
    for label in ("mft", "root", "fragmented", "resume"):
        seed("ntfs_fixups", "ntfs-" + label, ntfs.raw_record(ntfs_records[label]))
    seed("ntfs_fixups", "attrdata-words-compressed", attrdata.raw_record(66))
    root_index = ntfs.runs(ntfs.attribute(ntfs.record(5), ATTR_INDEX_ALLOCATION))
    seed("ntfs_fixups", "ntfs-root-index", ntfs.clusters(root_index[0][0], 1))

    # Records read from a volume: runs of consecutive records as on disk
    # (the target reads the first seven).
    for label, volume, first in (("ntfs-system", ntfs, 1), ("ntfs-deleted", ntfs, 66),
                                 ("attrdata-files", attrdata, 64), ("attrdata-frag", attrdata, 69)):
        seed("ntfs_records", label, b"".join(volume.raw_record(n) for n in range(first, first + 7)))

    # Records at a cluster: four records as a 4096-byte cluster holds them,
    # asked for by a number (the first byte picks the record size: 0 none,
    # 1 512, 2 1024, 3 4096), and one record alone.
    for label, first in (("ntfs-system", 0), ("ntfs-deleted", 66)):
        cluster = b"".join(ntfs.raw_record(n) for n in range(first, first + 4))
        seed("ntfs_record_at_cluster", label + "-1024", bytes([2]) + struct.pack("<i", first + 1) + cluster)
        seed("ntfs_record_at_cluster", label + "-none", bytes([0]) + struct.pack("<i", -1) + cluster)
        seed("ntfs_record_at_cluster", label + "-4096", bytes([3]) + struct.pack("<i", first) + cluster)
    seed("ntfs_record_at_cluster", "ntfs-one-512", bytes([1]) + struct.pack("<i", -1) + ntfs.raw_record(66))

    # Run lists: non-resident data attributes, with and without the merge flag.
    runlists = (("ntfs-mft", ntfs, 0), ("ntfs-fragmented", ntfs, 68), ("attrdata-words-compressed", attrdata, 66),
                ("attrdata-frag-a", attrdata, 70), ("attrdata-sparse", attrdata, 72))
    for label, volume, number in runlists:
        attribute = volume.attribute(volume.record(number), ATTR_DATA)
        seed("ntfs_runlist", label, bytes([0]) + attribute)
        seed("ntfs_runlist", label + "-merge", bytes([2]) + attribute)

    # LZNT1: the first chunks of compressed units (the first byte picks the
    # output size: 7 is 65536 bytes, 4 is 4096).
    for label, number in (("words", 66), ("mixed", 67), ("small", 68)):
        lcn, length = attrdata.runs(attrdata.attribute(attrdata.record(number), ATTR_DATA))[0]
        unit = lznt1_prefix(attrdata.clusters(lcn, min(length, 16)), 6000)
        seed("ntfs_lznt1", label, bytes([7]) + unit)
        seed("ntfs_lznt1", label + "-short-output", bytes([4]) + unit)

    # Whole volumes. The choice byte: scan method (0 deleted files, 1 cluster
    # scan, 2 picture rescue), the drive table's name (0 NTFS, 1 FAT, 2 FAT32,
    # 3 none) << 2, the cluster scan's former file system << 4, formatted anew << 6.
    # NTFS keeps its MFT whole and leaves out $LogFile and $UpCase; FAT keeps
    # everything before its data area and the first cluster of every directory.
    def volume_bytes(name):
        with open(sample(name + ".img"), "rb") as f:
            return f.read()

    for name, choices in (("ntfs", {"deleted": 0, "cluster": 1 | 3 << 4}),
                          ("ntfs-pictures", {"pictures": 2})):
        volume = Ntfs(sample(name + ".img"))
        protected = ntfs_sector_ranges(volume, [0])
        dropped = ntfs_sector_ranges(volume, [2, 10])
        for label, choice in choices.items():
            seed("whole_volume", f"{name}-{label}", whole_volume_seed(volume.image, choice, protected, dropped))
    for name, table, choices in (("fat12", 1, {"deleted": 0, "cluster": 1, "pictures": 2}),
                                 ("fat16", 1, {"deleted": 0}),
                                 ("fat32-card", 2, {"deleted": 0, "pictures": 2}),
                                 ("fat16-formatted", 1, {"cluster-reformatted": 1 | 1 << 4 | 1 << 6})):
        image = volume_bytes(name)
        bps, spc, _, _, data_first = fat_layout(image[:512])
        protected = [(0, data_first * bps // SECTOR)]
        cluster_sectors = spc * bps // SECTOR
        for first in range(data_first * bps // SECTOR, len(image) // SECTOR, cluster_sectors):
            entry = image[first * SECTOR:first * SECTOR + 32]
            if entry[:11] == b".          " and entry[11] & 0x10:
                protected.append((first, cluster_sectors))
        for label, choice in choices.items():
            seed("whole_volume", f"{name}-{label}", whole_volume_seed(image, choice | table << 2, protected))

    if os.path.isdir(args.out):
        for target in seeds:
            shutil.rmtree(os.path.join(args.out, target), ignore_errors=True)
    total = 0
    for target, files in sorted(seeds.items()):
        directory = os.path.join(args.out, target)
        os.makedirs(directory, exist_ok=True)
        for name, data in sorted(files.items()):
            with open(os.path.join(directory, name), "wb") as f:
                f.write(data)
            total += len(data)
        print(f"{target}: {len(files)} seeds")
    print(f"{total} bytes in all")


if __name__ == "__main__":
    sys.exit(main())
