#!/usr/bin/env python3
"""Deletes one file of an NTFS image the way Windows does, by a raw edit.

  ntfs_mark_deleted.py IMAGE RECORD

RECORD is the file's base MFT record number. Windows deletes a file by
clearing the in-use flag of its base record and of every extension record
that names it as base (each record's sequence number goes up by one), and by
marking those records free in the MFT bitmap and the file's clusters free in
the volume bitmap ($Bitmap). Everything else stays as it was: the names, the
attribute list and every piece of the data attribute with its runs. (ntfs-3g
deletes differently: it removes the file names, also those in extension
records, and shortens the attribute list first.) The directory index entry is
left alone; nothing here reads it.
"""
import struct
import sys


def decode_runs(attr):
    """(lcn, length) of each run of a non-resident attribute; lcn None when sparse."""
    runs = []
    pos = struct.unpack_from("<H", attr, 0x20)[0]
    lcn = 0
    while pos < len(attr) and attr[pos] != 0:
        header = attr[pos]
        nlen, noff = header & 0x0F, header >> 4
        length = int.from_bytes(attr[pos + 1:pos + 1 + nlen], "little")
        if noff:
            lcn += int.from_bytes(attr[pos + 1 + nlen:pos + 1 + nlen + noff], "little", signed=True)
            runs.append((lcn, length))
        else:
            runs.append((None, length))
        pos += 1 + nlen + noff
    return runs


def attributes(record):
    """(type, attribute bytes) of every attribute of a record."""
    pos = struct.unpack_from("<H", record, 0x14)[0]
    while pos + 8 <= len(record):
        kind, length = struct.unpack_from("<II", record, pos)
        if kind == 0xFFFFFFFF or length < 16 or pos + length > len(record):
            return
        yield kind, record[pos:pos + length]
        pos += length


def unfixed(record):
    """A copy of a record with its update-sequence fixups undone (for reading)."""
    record = bytearray(record)
    offset, count = struct.unpack_from("<HH", record, 4)
    for i in range(1, count):
        record[i * 512 - 2:i * 512] = record[offset + 2 * i:offset + 2 * i + 2]
    return bytes(record)


class Volume:
    def __init__(self, image):
        self.img = image
        bps = struct.unpack_from("<H", image, 11)[0]
        # Sectors per cluster; from 0xF0 up the byte codes 2^(256 - byte).
        spc = image[13] if image[13] < 0xF0 else 1 << (256 - image[13])
        self.cluster = bps * spc
        code = struct.unpack_from("<b", image, 0x40)[0]
        self.record_size = code * self.cluster if code > 0 else 1 << -code
        mft_lcn = struct.unpack_from("<Q", image, 0x30)[0]
        record0 = unfixed(image[mft_lcn * self.cluster:mft_lcn * self.cluster + self.record_size])
        self.mft_runs = self.runs_of(record0, 0x80)
        self.mft_bitmap = self.places_of(record0, 0xB0, mft_lcn * self.cluster)
        self.volume_bitmap = self.places_of(self.record(6), 0x80, None)

    def runs_of(self, record, kind):
        for k, a in attributes(record):
            if k == kind and a[8]:
                return decode_runs(a)
        raise SystemExit(f"no non-resident attribute {kind:#x}")

    def places_of(self, record, kind, record_offset):
        """Byte offsets of an attribute's data, as (offset, length) stretches."""
        for k, a in attributes(record):
            if k != kind:
                continue
            if not a[8]:  # resident: its value inside the record on disk
                value = struct.unpack_from("<H", a, 0x14)[0]
                start = bytes(record).find(a)
                return [(record_offset + start + value, struct.unpack_from("<I", a, 0x10)[0])]
            return [(lcn * self.cluster, n * self.cluster) for lcn, n in decode_runs(a) if lcn is not None]
        raise SystemExit(f"no attribute {kind:#x}")

    def record_offset(self, number):
        byte = number * self.record_size
        for lcn, n in self.mft_runs:
            if byte < n * self.cluster:
                return lcn * self.cluster + byte
            byte -= n * self.cluster
        raise SystemExit(f"record {number} is past the MFT")

    def record(self, number):
        at = self.record_offset(number)
        return unfixed(self.img[at:at + self.record_size])

    def set_bit(self, places, bit, value):
        byte = bit // 8
        for offset, length in places:
            if byte < length:
                mask = 1 << (bit % 8)
                self.img[offset + byte] = (self.img[offset + byte] | mask) if value else (self.img[offset + byte] & ~mask)
                return
            byte -= length
        raise SystemExit(f"bit {bit} is past the bitmap")

    def free_record(self, number):
        at = self.record_offset(number)
        flags = struct.unpack_from("<H", self.img, at + 0x16)[0]
        sequence = struct.unpack_from("<H", self.img, at + 0x10)[0]
        struct.pack_into("<H", self.img, at + 0x16, flags & ~1)
        struct.pack_into("<H", self.img, at + 0x10, (sequence + 1) & 0xFFFF or 1)
        self.set_bit(self.mft_bitmap, number, False)

    def free_clusters(self, record):
        for _, a in attributes(record):
            if not a[8]:
                continue
            for lcn, n in decode_runs(a):
                if lcn is None:
                    continue
                for c in range(lcn, lcn + n):
                    self.set_bit(self.volume_bitmap, c, False)


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    path, base = sys.argv[1], int(sys.argv[2])
    with open(path, "rb") as f:
        vol = Volume(bytearray(f.read()))
    records = sum(n for _, n in vol.mft_runs) * vol.cluster // vol.record_size
    members = [base] + [n for n in range(records) if n != base and vol.record(n)[:4] == b"FILE"
                        and struct.unpack_from("<Q", vol.record(n), 0x20)[0] & 0xFFFFFFFFFFFF == base]
    for number in members:
        vol.free_clusters(vol.record(number))
        vol.free_record(number)
    with open(path, "r+b") as f:
        f.write(vol.img)
    print(f"deleted record {base} and extension records {members[1:]}")


if __name__ == "__main__":
    main()
