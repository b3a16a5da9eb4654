#!/usr/bin/env python3
"""Marks which files of a quick-formatted volume a cluster scan can bring back.

  survival.py --before OLD --after NEW --manifest JSON [--tsk-type fat32]

OLD is the image as it was before the format, NEW the same volume after it;
JSON is the manifest written from OLD (manifest.py --reformatted), rewritten in
place with two fields per file:

  deleted_before_format   the entry was already deleted before the format
  survived                what the cluster scan needs is still on NEW, unchanged

On NTFS a file survived when its MFT record and every cluster of its data runs
(as istat lists them on OLD) hold the same bytes on NEW. On FAT a file survived
when it was not in the root directory (which the format clears), the cluster of
its directory still starts with the "." and ".." entries and holds the same
bytes on NEW, and its data read from consecutive clusters of NEW (the new FAT
marks everything free) equals what was written.
"""
import argparse
import hashlib
import json
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fat_mark_deleted import Fat  # noqa: E402


def istat(image: str, tsk_type: str, inode: int) -> str:
    cmd = ["istat"] + (["-f", tsk_type] if tsk_type else []) + [image, str(inode)]
    return subprocess.run(cmd, check=True, capture_output=True).stdout.decode("utf-8", "replace")


def ntfs_data_clusters(text: str, attr: str = "$DATA") -> list:
    """Clusters of the unnamed non-resident attribute, in VCN order (istat's list)."""
    m = re.search(r"Type: " + re.escape(attr) + r" \(\d+-\d+\)\s+Name: N/A\s+Non-Resident[^\n]*\n"
                  r"((?:[\d ]+\n)+)", text)
    return [int(c) for c in m.group(1).split()] if m else []


def same(a: bytes, b: bytes, offset: int, length: int) -> bool:
    return a[offset:offset + length] == b[offset:offset + length]


def ntfs_survival(old: bytes, new: bytes, before: str, files: list) -> None:
    cluster = int.from_bytes(old[11:13], "little") * old[13]
    raw = int.from_bytes(old[0x40:0x41], "little", signed=True)
    record = 1 << -raw if raw < 0 else raw * cluster
    mft = ntfs_data_clusters(istat(before, "", 0))
    for f in files:
        n = f["mft"]
        pos = n * record
        if pos // cluster >= len(mft):
            f["survived"] = False
            continue
        at = mft[pos // cluster] * cluster + pos % cluster
        ok = same(old, new, at, record)
        if ok and not f.get("dir"):
            ok = all(same(old, new, c * cluster, cluster)
                     for c in ntfs_data_clusters(istat(before, "", n)))
        f["survived"] = ok


def fat_survival(old: bytes, new: bytes, files: list) -> None:
    fat = Fat(bytearray(new))
    by_path = {f["path"]: f for f in files}
    for f in files:
        parent = f["path"].rsplit("\\", 1)[0]
        if not parent or parent not in by_path:
            f["survived"] = False  # in the root directory, which the format cleared
            continue
        c = by_path[parent]["first_cluster"]
        at = fat.cluster_offset(c)
        ok = same(old, new, at, fat.cluster_bytes) and \
            new[at:at + 11] == b".          " and new[at + 32:at + 43] == b"..         "
        if ok and not f.get("dir"):
            data = bytearray()
            c = f["first_cluster"]
            while len(data) < f["size"] and 2 <= c < fat.clusters + 2:
                off = fat.cluster_offset(c)
                data += new[off:off + fat.cluster_bytes]
                c += 1
            ok = hashlib.sha256(bytes(data[:f["size"]])).hexdigest() == f["sha256"]
        f["survived"] = ok


def main() -> None:
    ap = argparse.ArgumentParser()
    ap.add_argument("--before", required=True)
    ap.add_argument("--after", required=True)
    ap.add_argument("--manifest", required=True)
    ap.add_argument("--deleted", default="", help="paths deleted before the format, one per line")
    a = ap.parse_args()
    m = json.load(open(a.manifest, encoding="utf-8"))
    old = open(a.before, "rb").read()
    new = open(a.after, "rb").read()
    deleted = {line.rstrip("\n") for line in open(a.deleted, encoding="utf-8")} if a.deleted else set()
    for f in m["files"]:
        f["deleted_before_format"] = f["path"] in deleted
    if m["filesystem"] == "NTFS":
        ntfs_survival(old, new, a.before, m["files"])
    else:
        fat_survival(old, new, m["files"])
    with open(a.manifest, "w", encoding="utf-8") as out:
        json.dump(m, out, indent=1, ensure_ascii=False)
        out.write("\n")
    kept = sum(1 for f in m["files"] if f["survived"] and not f.get("dir"))
    total = sum(1 for f in m["files"] if not f.get("dir"))
    print(f"{m['image']}: {kept} of {total} files survived the format")


if __name__ == "__main__":
    main()
