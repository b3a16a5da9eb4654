#!/usr/bin/env python3
"""Marks one directory entry of a FAT12/16/32 image deleted by a raw edit.

  fat_mark_deleted.py IMAGE PATH [--free-chain]

PATH is the entry's path from the root with '/' separators, matched against
long names and short names ignoring case. The short entry and the long-name
entries before it get 0xE5 as their first byte, as a deletion writes them;
what the entry points to (a directory's entries, a file's clusters) stays as
it is. With --free-chain the entry's own cluster chain is also marked free in
every FAT copy, as a real deletion does.
"""
import struct
import sys


class Fat:
    def __init__(self, img: bytearray):
        self.img = img
        self.bps, = struct.unpack_from("<H", img, 11)
        self.spc = img[13]
        self.reserved, = struct.unpack_from("<H", img, 14)
        self.nfats = img[16]
        self.root_entries, = struct.unpack_from("<H", img, 17)
        total16, = struct.unpack_from("<H", img, 19)
        spf16, = struct.unpack_from("<H", img, 22)
        total32, = struct.unpack_from("<I", img, 32)
        self.total = total16 or total32
        self.fat32 = spf16 == 0
        self.spf = struct.unpack_from("<I", img, 36)[0] if self.fat32 else spf16
        self.root_cluster = struct.unpack_from("<I", img, 44)[0] if self.fat32 else 0
        root_sectors = (self.root_entries * 32 + self.bps - 1) // self.bps
        self.root_offset = (self.reserved + self.nfats * self.spf) * self.bps
        self.data_offset = self.root_offset + root_sectors * self.bps
        self.clusters = (self.total * self.bps - self.data_offset) // (self.spc * self.bps)
        if self.fat32:
            self.bits = 32
        else:
            self.bits = 12 if self.clusters < 4085 else 16
        self.cluster_bytes = self.bps * self.spc

    def fat_offset(self, copy: int) -> int:
        return (self.reserved + copy * self.spf) * self.bps

    def entry(self, c: int) -> int:
        base = self.fat_offset(0)
        if self.bits == 12:
            v, = struct.unpack_from("<H", self.img, base + c * 3 // 2)
            return (v >> 4) if c & 1 else (v & 0xFFF)
        if self.bits == 16:
            return struct.unpack_from("<H", self.img, base + c * 2)[0]
        return struct.unpack_from("<I", self.img, base + c * 4)[0] & 0x0FFFFFFF

    def set_entry(self, c: int, value: int) -> None:
        for copy in range(self.nfats):
            base = self.fat_offset(copy)
            if self.bits == 12:
                off = base + c * 3 // 2
                v, = struct.unpack_from("<H", self.img, off)
                v = (v & 0x000F) | (value << 4) if c & 1 else (v & 0xF000) | value
                struct.pack_into("<H", self.img, off, v)
            elif self.bits == 16:
                struct.pack_into("<H", self.img, base + c * 2, value)
            else:
                old, = struct.unpack_from("<I", self.img, base + c * 4)
                struct.pack_into("<I", self.img, base + c * 4, (old & 0xF0000000) | value)

    def is_end(self, v: int) -> bool:
        return v >= {12: 0xFF8, 16: 0xFFF8, 32: 0x0FFFFFF8}[self.bits]

    def chain(self, first: int) -> list:
        out = []
        c = first
        while 2 <= c < self.clusters + 2 and len(out) <= self.clusters:
            out.append(c)
            c = self.entry(c)
            if self.is_end(c):
                break
        return out

    def cluster_offset(self, c: int) -> int:
        return self.data_offset + (c - 2) * self.cluster_bytes

    def directory_slots(self, first: int) -> list:
        """Byte offsets of every 32-byte slot of a directory (first 0 = root)."""
        if first == 0 and not self.fat32:
            return [self.root_offset + i * 32 for i in range(self.root_entries)]
        start = self.root_cluster if first == 0 else first
        slots = []
        for c in self.chain(start):
            base = self.cluster_offset(c)
            slots += [base + i * 32 for i in range(self.cluster_bytes // 32)]
        return slots


def short_name(raw: bytes) -> str:
    base = raw[0:8].decode("latin-1").rstrip()
    ext = raw[8:11].decode("latin-1").rstrip()
    return base + ("." + ext if ext else "")


def entries(fat: Fat, first: int):
    """(long name, short name, offsets of the long-name slots, short slot offset)."""
    lfn = []
    for off in fat.directory_slots(first):
        e = fat.img[off:off + 32]
        if e[0] == 0:
            break
        if e[11] == 0x0F:
            if e[0] == 0xE5:
                lfn = []
                continue
            lfn.append(off)
            continue
        if e[0] == 0xE5 or e[11] & 0x08:
            lfn = []
            continue
        units = b""
        for lo in reversed(lfn):
            le = fat.img[lo:lo + 32]
            units += bytes(le[1:11]) + bytes(le[14:26]) + bytes(le[28:32])
        name = units.decode("utf-16-le", errors="replace").split("\x00")[0]
        yield name, short_name(bytes(e)), list(lfn), off
        lfn = []


def main() -> None:
    image, path = sys.argv[1], sys.argv[2]
    free_chain = "--free-chain" in sys.argv[3:]
    with open(image, "rb") as f:
        img = bytearray(f.read())
    fat = Fat(img)
    parts = [p for p in path.split("/") if p]
    directory = 0
    for depth, part in enumerate(parts):
        found = None
        for name, short, lfn, off in entries(fat, directory):
            if part.lower() in (name.lower(), short.lower()):
                found = (lfn, off)
                break
        if found is None:
            sys.exit(f"{path}: '{part}' not found")
        lfn, off = found
        lo, = struct.unpack_from("<H", img, off + 26)
        hi, = struct.unpack_from("<H", img, off + 20)
        cluster = (hi << 16 | lo) if fat.fat32 else lo
        if depth < len(parts) - 1:
            directory = cluster
            continue
        for slot in lfn + [off]:
            img[slot] = 0xE5
        if free_chain:
            for c in fat.chain(cluster):
                fat.set_entry(c, 0)
    with open(image, "r+b") as f:
        f.write(img)


if __name__ == "__main__":
    main()
