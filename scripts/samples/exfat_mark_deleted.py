#!/usr/bin/env python3
"""Deletes a file of an exFAT image the way a driver that keeps FAT chains does.

  exfat_mark_deleted.py IMAGE PATH

PATH is '/'-separated from the root. The in-use bit of every entry of the
file's entry set is cleared and its clusters are marked free in the
allocation bitmap; its FAT entries are left as they are, so a fragmented
file's chain still links its clusters (exfat-fuse and the Linux driver clear
the chain instead).
"""
import struct
import sys


def main() -> None:
    image, path = sys.argv[1], sys.argv[2]
    with open(image, "r+b") as f:
        data = bytearray(f.read())
        boot = data[:512]
        sector = 1 << boot[0x6C]
        cluster_bytes = sector << boot[0x6D]
        fat_at = struct.unpack_from("<I", boot, 0x50)[0] * sector
        heap_at = struct.unpack_from("<I", boot, 0x58)[0] * sector
        root = struct.unpack_from("<I", boot, 0x60)[0]

        def fat(c):
            return struct.unpack_from("<I", data, fat_at + 4 * c)[0]

        def where(c):
            return heap_at + (c - 2) * cluster_bytes

        def chain(first, length, contiguous):
            n = max(1, -(-length // cluster_bytes))
            if contiguous:
                return list(range(first, first + n))
            out = [first]
            while len(out) < n:
                out.append(fat(out[-1]))
            return out

        def entries(clusters):
            for c in clusters:
                for i in range(cluster_bytes // 32):
                    yield where(c) + 32 * i

        def root_clusters():
            out = [root]
            while fat(out[-1]) not in (0, 0xFFFFFFFF):
                out.append(fat(out[-1]))
            return out

        bitmap = None
        for at in entries(root_clusters()):
            if data[at] == 0x81:
                bitmap = chain(struct.unpack_from("<I", data, at + 20)[0],
                               struct.unpack_from("<Q", data, at + 24)[0], False)
                break
        directory = root_clusters()
        parts = path.split("/")
        for depth, part in enumerate(parts):
            slots = list(entries(directory))
            found = None
            for k, at in enumerate(slots):
                if data[at] != 0x85:
                    continue
                count = data[at + 1]
                stream = slots[k + 1]
                length = data[stream + 3]
                units = b"".join(data[slots[k + 2 + j] + 2:slots[k + 2 + j] + 32] for j in range(count - 1))
                name = units[:2 * length].decode("utf-16-le")
                if name == part:
                    found = (k, count, stream)
                    break
            if found is None:
                raise SystemExit(f"{part}: not found")
            k, count, stream = found
            first = struct.unpack_from("<I", data, stream + 20)[0]
            size = struct.unpack_from("<Q", data, stream + 24)[0]
            contiguous = bool(data[stream + 1] & 2)
            clusters = chain(first, size, contiguous)
            if depth < len(parts) - 1:
                directory = clusters
                continue
            for j in range(count + 1):
                data[slots[k + j]] &= 0x7F
            bits = bytearray(b"".join(data[where(c):where(c) + cluster_bytes] for c in bitmap))
            for c in clusters:
                bits[(c - 2) // 8] &= ~(1 << ((c - 2) % 8)) & 0xFF
            for i, c in enumerate(bitmap):
                data[where(c):where(c) + cluster_bytes] = bits[i * cluster_bytes:(i + 1) * cluster_bytes]
        f.seek(0)
        f.write(data)


if __name__ == "__main__":
    main()
