#!/usr/bin/env bash
# Picture rescue of interleaved JPEGs against PhotoRec: 61 JPEGs made by
# ImageMagick are written in pairs onto a quick-formatted FAT32 card of 4 KiB
# clusters, the two of a pair cluster by cluster in turn and then the rest of
# the longer one (as a camera writing two files at once leaves them), the
# last one alone. Both tools recover from the card:
#   quorvel-cli scan --method pictures --format json IMAGE, then
#   quorvel-cli recover --method pictures --to DIR IMAGE
#   photorec /log /d DIR/r /cmd IMAGE partition_none,fileopt,everything,disable,jpg,enable,wholespace,search
#
#   bench/interleaved_bench.sh [--cli PATH] [--dir DIR]
#
# Prints how many pictures each brought back byte-exact (by SHA-256), and for
# this program how many entries it rated "Good" and how many of those are not
# a picture as made (target: 0: a picture mixed with another is never
# "Good"). Exit status 1 when that target is missed.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
DIR=/tmp/quorvel-interleaved-bench
CLI=""
while [ $# -gt 0 ]; do
  case "$1" in
    --cli) CLI=$2; shift 2 ;;
    --dir) DIR=$2; shift 2 ;;
    *) echo "usage: $0 [--cli PATH] [--dir DIR]" >&2; exit 2 ;;
  esac
done
source "$ROOT/bench/find_cli.sh"
CLI=$(find_cli "$ROOT" "$CLI") || exit 2
for tool in mkfs.fat convert photorec python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-test-deps.sh installs it)" >&2; exit 2; }
done
rm -rf "$DIR"
mkdir -p "$DIR/pictures"
IMG=$DIR/card.img

sizes=(320x240 400x300 480x360 640x480 800x600)
for ((i = 0; i < 61; i++)); do
  convert -seed $((i * 5 + 1)) -size "${sizes[$((i % 5))]}" plasma:fractal -quality 88 "$DIR/pictures/$(printf 'IMG_%04d.JPG' "$i")"
done
mkfs.fat -C -F 32 -s 8 "$IMG" $((320 * 1024)) >/dev/null

python3 - "$CLI" "$IMG" "$DIR" <<'PY'
import hashlib, json, os, shutil, struct, subprocess, sys
cli, img, work = sys.argv[1], sys.argv[2], sys.argv[3]
names = sorted(os.listdir(os.path.join(work, "pictures")))
pictures = [open(os.path.join(work, "pictures", n), "rb").read() for n in names]
made = {hashlib.sha256(p).hexdigest(): p for p in pictures}

with open(img, "r+b") as card:
    boot = card.read(512)
    per_sector, per_cluster = struct.unpack_from("<H", boot, 11)[0], boot[13]
    reserved, fats = struct.unpack_from("<H", boot, 14)[0], boot[16]
    per_fat = struct.unpack_from("<I", boot, 36)[0]
    cluster_bytes = per_sector * per_cluster
    data = (reserved + fats * per_fat) * per_sector
    at = 10  # the first cluster written
    def put(cluster, piece):
        card.seek(data + (cluster - 2) * cluster_bytes)
        card.write(piece.ljust(cluster_bytes, b"\0"))
    for first in range(0, len(pictures), 2):
        pair = [pictures[first]] + ([pictures[first + 1]] if first + 1 < len(pictures) else [])
        pieces = [[p[k:k + cluster_bytes] for k in range(0, len(p), cluster_bytes)] for p in pair]
        while any(pieces):
            for rest in pieces:
                if rest:
                    put(at, rest.pop(0))
                    at += 1
        at += 3  # a few clusters of nothing between pairs

listing = subprocess.run([cli, "scan", "--method", "pictures", "--format", "json", img], capture_output=True,
                         text=True, check=False).stdout
entries = [json.loads(line) for line in listing.splitlines() if line.startswith("{")]
with open(img, "rb") as card:
    image = card.read()
good = [e for e in entries if e["condition"] == "Good"]
def bytes_of(e):
    start = data + (e["firstCluster"] - 2) * cluster_bytes
    return image[start:start + e["size"]]
mixed_good = sum(1 for e in good if hashlib.sha256(bytes_of(e)).hexdigest() not in made)

def exact(out):
    found = set()
    for folder, _, files in os.walk(out):
        for f in files:
            if f.endswith(".log") or f == "report.xml":
                continue
            digest = hashlib.sha256(open(os.path.join(folder, f), "rb").read()).hexdigest()
            if digest in made:
                found.add(digest)
    return len(found)

ours_out, photorec_out = os.path.join(work, "ours"), os.path.join(work, "photorec")
for out in (ours_out, photorec_out):
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
subprocess.run([cli, "recover", "--method", "pictures", "--to", ours_out, img], stdout=subprocess.DEVNULL,
               stderr=subprocess.DEVNULL, check=False)
subprocess.run(["photorec", "/log", "/d", os.path.join(photorec_out, "r"), "/cmd", img,
                "partition_none,fileopt,everything,disable,jpg,enable,wholespace,search"], cwd=photorec_out,
               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
print(f"pictures made: {len(pictures)}, listed by this program: {len(entries)}")
print(f"quorvel-cli: {exact(ours_out)} byte-exact, {len(good)} rated Good, {mixed_good} of them mixed (target 0)")
print(f"photorec:    {exact(photorec_out)} byte-exact")
sys.exit(0 if mixed_good == 0 else 1)
PY
