#!/usr/bin/env python3
"""Writes a sample volume's manifest from its plan and from The Sleuth Kit.

  manifest.py --image IMG --fs FAT12|FAT16|FAT32|NTFS --plan PLAN --out JSON
              [--name NAME] [--tsk-type fat32] [--reformatted NOTE]

PLAN holds one TAB-separated line per file or directory:
  path  kind  source  deleted  intact  mtime  notes  [fls-path]
path: from the root with '/' separators, as fls prints it; kind: file or dir;
source: the host file whose bytes were written (files) or '-'; deleted and
intact: 0 or 1; mtime: ISO 8601 UTC as it was set, or '-' to take the time
istat reports (directories, whose times change as entries come and go);
fls-path: where fls lists the entry when that is not path (an orphan file).

The entry's place on the volume (the MFT record number on NTFS, the first
cluster on FAT) is taken from `fls -r -p` and `istat`, and its size and time
are checked against what istat reports, so that the manifest describes the
image as it is, not as it was meant to be.

With --reformatted the image was reformatted after the plan's files were
written: IMG is the copy taken before, every entry is recorded deleted, and
NOTE is added to each entry's notes.
"""
import argparse
import os
import hashlib
import json
import re
import subprocess
import sys


def run(args: list) -> str:
    return subprocess.run(args, check=True, capture_output=True).stdout.decode("utf-8", "replace")


def tsk(tool: str, tsk_type: str, *args) -> str:
    cmd = [tool] + (["-f", tsk_type] if tsk_type else []) + list(args)
    return run(cmd)


FLS_LINE = re.compile(r"^(\S+) (\* )?(\d+)[^:]*:\t(.*)$")


def fls_entries(image: str, tsk_type: str) -> list:
    """(path, inode, deleted, is_dir) for every line of fls -r -p."""
    out = []
    for line in tsk("fls", tsk_type, "-r", "-p", image).splitlines():
        m = FLS_LINE.match(line)
        if m:
            kind, star, inode, path = m.groups()
            out.append((path, int(inode), star is not None, kind.endswith("d")))
    return out


def same_path(listed: str, planned: str) -> bool:
    """fls shows the lost first letter of a deleted short name as '_'."""
    a, b = listed.split("/"), planned.split("/")
    return len(a) == len(b) and all(
        x == y or (x.startswith("_") and x[1:] == y[1:]) for x, y in zip(a, b))


def fsstat_values(image: str, tsk_type: str) -> dict:
    text = tsk("fsstat", tsk_type, image)
    values = {}
    for key, pattern in (("sector", r"Sector Size: (\d+)"), ("cluster", r"Cluster Size: (\d+)"),
                         ("cluster_area", r"\*\* Cluster Area: (\d+) -"),
                         ("data_area", r"\* Data Area: (\d+) -"),
                         ("type", r"File System Type: (\S+)")):
        m = re.search(pattern, text)
        if m:
            values[key] = m.group(1) if key == "type" else int(m.group(1))
    return values


def first_cluster(istat: str, fs: dict) -> int:
    """The first cluster of a FAT entry from istat's sector list (0 when none)."""
    m = re.search(r"Sectors:\s*\n([\d\s]+)", istat)
    sectors = [int(s) for s in m.group(1).split()] if m else []
    sectors = [s for s in sectors if s != 0]
    if not sectors:
        return 0
    start = fs.get("cluster_area", fs.get("data_area"))
    per_cluster = fs["cluster"] // fs["sector"]
    return (sectors[0] - start) // per_cluster + 2


def istat_size(istat: str) -> int:
    m = re.search(r"^Size: (\d+)", istat, re.M)
    if m:
        return int(m.group(1))
    m = re.search(r"\$DATA \(128-\d+\)\s+Name: N/A\s+\S+(?:, \S+)*\s+size: (\d+)", istat)
    return int(m.group(1)) if m else -1


sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fat_mark_deleted import Fat  # noqa: E402


def fat_recovered(img: bytes, first: int, size: int) -> bytes:
    """A deleted FAT file's data as recovery reads it: consecutive clusters
    from the first, passing over clusters the FAT marks in use after it."""
    fat = Fat(bytearray(img))
    out = bytearray()
    c = first
    while len(out) < size and 2 <= c < fat.clusters + 2:
        off = fat.cluster_offset(c)
        out += img[off:off + fat.cluster_bytes]
        c += 1
        while 2 <= c < fat.clusters + 2 and fat.entry(c) != 0:
            c += 1
    return bytes(out[:size])


def istat_mtime(istat: str) -> str:
    """The last-write time istat reports first (standard information on NTFS)."""
    m = re.search(r"(?:Written|File Modified):\s*(\d{4}-\d\d-\d\d) (\d\d:\d\d:\d\d)", istat)
    return f"{m.group(1)}T{m.group(2)}Z" if m else ""


def main() -> None:
    ap = argparse.ArgumentParser()
    ap.add_argument("--image", required=True)
    ap.add_argument("--name")
    ap.add_argument("--fs", required=True)
    ap.add_argument("--plan", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--tsk-type", default="")
    ap.add_argument("--reformatted")
    a = ap.parse_args()

    fs = fsstat_values(a.image, a.tsk_type)
    listed = fls_entries(a.image, a.tsk_type)
    files = []
    problems = []
    image_bytes = open(a.image, "rb").read()
    for line in open(a.plan, encoding="utf-8"):
        line = line.rstrip("\n")
        if not line:
            continue
        fields = line.split("\t")
        path, kind, source, deleted, intact, mtime, notes = fields[:7]
        fls_path = fields[7] if len(fields) > 7 else path
        deleted = deleted == "1"
        is_dir = kind == "dir"
        matches = [e for e in listed if same_path(e[0], fls_path) and e[2] == deleted and e[3] == is_dir]
        if not matches:
            problems.append(f"{path}: not listed by fls as {'deleted' if deleted else 'live'}")
            continue
        inode = matches[0][1]
        info = tsk("istat", a.tsk_type, a.image, str(inode))
        reported_time = istat_mtime(info)
        if mtime == "-":
            mtime = reported_time
        elif mtime != reported_time:
            problems.append(f"{path}: istat time {reported_time}, set {mtime}")
        entry = {"path": "\\" + path.replace("/", "\\"), "size": 0, "mtime": mtime,
                 "deleted": deleted or bool(a.reformatted), "first_cluster": None,
                 "mft": None, "sha256": "", "intact": intact == "1", "notes": notes}
        if is_dir:
            entry["dir"] = True
        else:
            data = open(source, "rb").read()
            entry["size"] = len(data)
            entry["sha256"] = hashlib.sha256(data).hexdigest()
            reported = istat_size(info)
            if reported != len(data):
                problems.append(f"{path}: istat size {reported}, written {len(data)}")
        if a.fs == "NTFS":
            entry["mft"] = inode
        else:
            entry["first_cluster"] = first_cluster(info, fs)
        if not is_dir:
            # Live files read back through fls' inode; deleted ones as recovery
            # reads them. Whether that gives the written bytes must match intact.
            if a.fs == "NTFS" or not deleted:
                got = subprocess.run(["icat"] + (["-f", a.tsk_type] if a.tsk_type else []) +
                                     [a.image, str(inode)], capture_output=True).stdout
            else:
                got = fat_recovered(image_bytes, entry["first_cluster"], entry["size"])
            same = hashlib.sha256(got).hexdigest() == entry["sha256"]
            if same != entry["intact"]:
                problems.append(f"{path}: data {'matches' if same else 'differs'}, "
                                f"planned intact={entry['intact']}")
        if a.reformatted:
            entry["notes"] = (notes + "; " if notes else "") + a.reformatted
        files.append(entry)
    if problems:
        sys.exit("\n".join(problems))
    manifest = {"image": a.name or a.image.split("/")[-1], "filesystem": a.fs,
                "bytes_per_sector": fs["sector"], "bytes_per_cluster": fs["cluster"]}
    if a.reformatted:
        manifest["reformatted"] = True
    manifest["files"] = files
    with open(a.out, "w", encoding="utf-8") as f:
        json.dump(manifest, f, indent=1, ensure_ascii=False)
        f.write("\n")


if __name__ == "__main__":
    main()
