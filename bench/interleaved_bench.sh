#!/usr/bin/env bash
# Picture rescue of JPEGs in pieces against PhotoRec, on two quick-formatted
# FAT32 cards of 4 KiB clusters holding the same 61 JPEGs made by ImageMagick:
#   interleaved: written in pairs, the two of a pair cluster by cluster in
#     turn and then the rest of the longer one (as a camera writing two files
#     at once leaves them), the last one alone;
#   two pieces: each picture cut in two by another file's clusters (1 to 40
#     clusters of random bytes, or every third time another of the pictures,
#     whole), as a file written into fragmented free space lies.
# Both tools recover from each card:
#   quorvel-cli scan --method pictures --format json IMAGE, then
#   quorvel-cli recover --method pictures --to DIR IMAGE
#   photorec /log /d DIR/r /cmd IMAGE partition_none,fileopt,everything,disable,jpg,enable,wholespace,search
#
#   bench/interleaved_bench.sh [--cli PATH] [--dir DIR]
#
# Prints for each card how many pictures each brought back byte-exact (by
# SHA-256), their times (scan and recovery for this program) and ratio, and
# their peak memory; for this program how many entries it rated "Good", how
# many of those are not a picture as made (read from the clusters its list
# names: target 0, a picture mixed with another is never "Good") and how many
# it joined from pieces. Exit status 1 when a mixed picture is "Good" or
# PhotoRec brings more back byte-exact.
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
for tool in mkfs.fat convert photorec python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-test-deps.sh installs it)" >&2; exit 2; }
done
rm -rf "$DIR"
mkdir -p "$DIR/pictures"
IMG=$DIR/blank.img

sizes=(320x240 400x300 480x360 640x480 800x600)
for ((i = 0; i < 61; i++)); do
  convert -seed $((i * 5 + 1)) -size "${sizes[$((i % 5))]}" plasma:fractal -quality 88 "$DIR/pictures/$(printf 'IMG_%04d.JPG' "$i")"
done
mkfs.fat -C -F 32 -s 8 "$IMG" $((320 * 1024)) >/dev/null

python3 - "$CLI" "$DIR" <<'PY'
import hashlib, json, os, random, shutil, struct, subprocess, sys, time
cli, work = sys.argv[1], sys.argv[2]
names = sorted(os.listdir(os.path.join(work, "pictures")))
pictures = [open(os.path.join(work, "pictures", n), "rb").read() for n in names]
made = {hashlib.sha256(p).hexdigest(): p for p in pictures}

blank = os.path.join(work, "blank.img")
with open(blank, "rb") as card:
    boot = card.read(512)
per_sector, per_cluster = struct.unpack_from("<H", boot, 11)[0], boot[13]
reserved, fats = struct.unpack_from("<H", boot, 14)[0], boot[16]
per_fat = struct.unpack_from("<I", boot, 36)[0]
cluster_bytes = per_sector * per_cluster
data = (reserved + fats * per_fat) * per_sector

def clusters_of(p):
    return [p[k:k + cluster_bytes] for k in range(0, len(p), cluster_bytes)]

def interleaved(put):
    at = 10  # the first cluster written
    for first in range(0, len(pictures), 2):
        pieces = [clusters_of(p) for p in pictures[first:first + 2]]
        while any(pieces):
            for rest in pieces:
                if rest:
                    put(at, rest.pop(0))
                    at += 1
        at += 3  # a few clusters of nothing between pairs

def two_pieces(put):
    rng = random.Random(27)
    at = 10
    for i, p in enumerate(pictures):
        pieces = clusters_of(p)
        cut = rng.randint(1, max(1, len(pieces) - 1))
        if i % 3 == 2:
            between = clusters_of(pictures[(i + 7) % len(pictures)])
        else:
            between = clusters_of(rng.randbytes(rng.randint(1, 40) * cluster_bytes))
        for piece in pieces[:cut] + between + pieces[cut:]:
            put(at, piece)
            at += 1
        at += 2

def measured(command, cwd=None):
    # The peak memory as /usr/bin/time sees it (a child of this script would
    # count the script's own pages).
    report = os.path.join(work, "time.txt")
    start = time.perf_counter()
    out = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report] + command, cwd=cwd, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True, check=False).stdout
    seconds = time.perf_counter() - start
    return seconds, int(open(report).read().split()[-1]) / 1024, out

def exact(out):
    found = set()
    for folder, _, files in os.walk(out):
        for f in files:
            if f.endswith(".log") or f == "report.xml" or f.startswith("recovery"):
                continue
            digest = hashlib.sha256(open(os.path.join(folder, f), "rb").read()).hexdigest()
            if digest in made:
                found.add(digest)
    return len(found)

def stretches(text):
    for part in text.split(","):
        first, _, last = part.partition("-")
        yield int(first), int(last or first) - int(first) + 1

failed = False
for card_name, layout in (("interleaved", interleaved), ("two pieces", two_pieces)):
    img = os.path.join(work, "card.img")
    shutil.copyfile(blank, img)
    with open(img, "r+b") as card:
        def put(cluster, piece):
            card.seek(data + (cluster - 2) * cluster_bytes)
            card.write(piece.ljust(cluster_bytes, b"\0"))
        layout(put)
    with open(img, "rb") as card:
        image = card.read()
    scan_time, scan_memory, listing = measured([cli, "scan", "--method", "pictures", "--format", "json", img])
    entries = [json.loads(line) for line in listing.splitlines() if line.startswith("{")]
    def bytes_of(e):
        pieces = stretches(e["clusters"]) if "clusters" in e else [(e["firstCluster"], 1 << 40)]
        out = b"".join(image[data + (c - 2) * cluster_bytes:data + (c - 2 + n) * cluster_bytes] for c, n in pieces)
        return out[:e["size"]]
    good = [e for e in entries if e["condition"] == "Good"]
    mixed_good = sum(1 for e in good if hashlib.sha256(bytes_of(e)).hexdigest() not in made)
    joined = sum(1 for e in entries if "clusters" in e)

    ours_out, photorec_out = os.path.join(work, "ours"), os.path.join(work, "photorec")
    for out in (ours_out, photorec_out):
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
    recover_time, recover_memory, _ = measured([cli, "recover", "--method", "pictures", "--to", ours_out, img])
    photorec_time, photorec_memory, _ = measured(
        ["photorec", "/log", "/d", os.path.join(photorec_out, "r"), "/cmd", img,
         "partition_none,fileopt,everything,disable,jpg,enable,wholespace,search"], cwd=photorec_out)
    ours, theirs = exact(ours_out), exact(photorec_out)
    ours_time = scan_time + recover_time
    print(f"{card_name} card: pictures made: {len(pictures)}, listed by this program: {len(entries)}, "
          f"joined from pieces: {joined}")
    print(f"  quorvel-cli: {ours} byte-exact, {len(good)} rated Good, {mixed_good} of them mixed (target 0); "
          f"{ours_time:.2f} s (scan {scan_time:.2f} s, recover {recover_time:.2f} s), "
          f"{max(scan_memory, recover_memory):.0f} MiB")
    print(f"  photorec:    {theirs} byte-exact; {photorec_time:.2f} s, {photorec_memory:.0f} MiB")
    print(f"  byte-exact ours/PhotoRec: {ours}/{theirs} (target >=); time ours/PhotoRec: "
          f"{ours_time / photorec_time:.2f}")
    failed = failed or mixed_good != 0 or ours < theirs
sys.exit(1 if failed else 0)
PY
