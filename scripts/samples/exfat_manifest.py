#!/usr/bin/env python3
"""Writes the manifest of an exFAT sample from the host copies of its files.

  exfat_manifest.py --image NAME --fs exFAT --reformatted 0|1 --src DIR --out FILE < plan

Plan lines: PATH|deleted|intact|notes[|survived], PATH relative to the volume's root
with '/'; a path without a host copy under DIR is a folder. Sizes, times and
SHA-256 come from the host copies (written with TZ=UTC).
"""
import argparse
import datetime
import hashlib
import json
import os
import sys


def main() -> None:
    p = argparse.ArgumentParser()
    p.add_argument("--image", required=True)
    p.add_argument("--fs", required=True)
    p.add_argument("--reformatted", default="0")
    p.add_argument("--previous-format", default="")
    p.add_argument("--src", required=True)
    p.add_argument("--out", required=True)
    a = p.parse_args()
    files = []
    for line in sys.stdin.read().splitlines():
        if not line.strip():
            continue
        path, deleted, intact, notes, survived = (line.split("|") + ["", "", "", ""])[:5]
        host = os.path.join(a.src, path)
        entry = {"path": "\\" + path.replace("/", "\\"), "deleted": deleted == "1",
                 "first_cluster": None, "mft": None, "intact": intact == "1", "notes": notes}
        if survived:
            entry["survived"] = survived == "1"
        if os.path.isfile(host):
            data = open(host, "rb").read()
            when = datetime.datetime.fromtimestamp(os.stat(host).st_mtime, datetime.timezone.utc)
            entry.update(size=len(data), sha256=hashlib.sha256(data).hexdigest(),
                         mtime=when.strftime("%Y-%m-%dT%H:%M:%SZ"))
        else:
            entry.update(size=0, sha256="", mtime="", dir=True)
        files.append(entry)
    boot = open(os.path.join(os.path.dirname(a.out), a.image), "rb").read(512)
    sector = 1 << boot[0x6C]
    manifest = {"image": a.image, "filesystem": a.fs, "bytes_per_sector": sector,
                "bytes_per_cluster": sector << boot[0x6D], "reformatted": a.reformatted == "1", "files": files}
    if a.previous_format:
        manifest["previous_format"] = a.previous_format
    with open(a.out, "w", encoding="utf-8") as out:
        json.dump(manifest, out, indent=1, ensure_ascii=False)
        out.write("\n")


if __name__ == "__main__":
    main()
