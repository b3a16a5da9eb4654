#!/usr/bin/env bash
# Cluster-scan throughput: a 1 GiB FAT32 volume filled with real folders and
# files among random data, then quick-formatted by mkfs.fat, is scanned with
# `quorvel-cli scan --method cluster --previous-format FAT32` and read with
# `cat image > /dev/null`, alternating, after one warm-up run of each (the
# image in the page cache).
#
#   bench/cluster_scan_bench.sh [--size-mib N] [--rounds N] [--cli PATH] [--dir DIR] [--rebuild]
#
# Prints the median wall time of each, our throughput as a share of cat's
# (target: at least 0.60), our peak resident memory (/usr/bin/time -v;
# target: a few MiB plus the found list) and the number of files found
# against the number of files in the surviving folders. The image is kept in
# DIR (default /tmp/quorvel-cluster-bench) and reused unless --rebuild.
# Exit status 1 when a target is missed.
set -euo pipefail

SIZE_MIB=1024
ROUNDS=7
REBUILD=0
DIR=/tmp/quorvel-cluster-bench
ROOT=$(cd "$(dirname "$0")/.." && pwd)
CLI=""
while [ $# -gt 0 ]; do
  case "$1" in
    --size-mib) SIZE_MIB=$2; shift 2 ;;
    --rounds) ROUNDS=$2; shift 2 ;;
    --cli) CLI=$2; shift 2 ;;
    --dir) DIR=$2; shift 2 ;;
    --rebuild) REBUILD=1; shift ;;
    *) echo "usage: $0 [--size-mib N] [--rounds N] [--cli PATH] [--dir DIR] [--rebuild]" >&2; exit 2 ;;
  esac
done
source "$ROOT/bench/find_cli.sh"
CLI=$(find_cli "$ROOT" "$CLI") || exit 2
for tool in mkfs.fat mcopy mmd /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 2; }
done
mkdir -p "$DIR"
IMG=$DIR/card.img

# A camera-card-like volume: 40 folders of 25 files (4 KiB to 1 MiB of random
# bytes), then large random files until it is nearly full, then a quick format.
build_image() {
  local tree=$DIR/tree
  rm -rf "$tree" "$IMG"
  python3 - "$tree" <<'PY'
import os, random, sys
tree = sys.argv[1]
rnd = random.Random(7)
for d in range(40):
    folder = os.path.join(tree, "DCIM", "%03dCAMERA" % (100 + d))
    os.makedirs(folder)
    for i in range(25):
        size = rnd.choice((4096, 30000, 250000, 1000000))
        with open(os.path.join(folder, "IMG_%04d.JPG" % (d * 25 + i)), "wb") as f:
            f.write(os.urandom(size))
PY
  export MTOOLS_SKIP_CHECK=1
  mkfs.fat -C -F 32 -s 8 -n BENCHCARD "$IMG" $((SIZE_MIB * 1024)) >/dev/null
  mcopy -s -i "$IMG" "$tree"/DCIM ::/
  # Random data over the rest of the card, so that the whole volume is real bytes.
  local free_kib
  free_kib=$(( $(stat -c %s "$IMG") / 1024 - $(du -sk "$tree" | cut -f1) - 8192 ))
  local n=0
  while [ "$free_kib" -gt 65536 ]; do
    head -c $((64 << 20)) /dev/urandom >"$DIR/filler.bin"
    mcopy -i "$IMG" "$DIR/filler.bin" "::/FILL$n.BIN" 2>/dev/null || break
    free_kib=$((free_kib - 65536))
    n=$((n + 1))
  done
  rm -f "$DIR/filler.bin"
  rm -rf "$tree"
  mkfs.fat -F 32 -s 8 -n BENCHCARD "$IMG" >/dev/null
}

if [ "$REBUILD" = 1 ] || [ ! -f "$IMG" ]; then
  echo "building the ${SIZE_MIB} MiB card image ..." >&2
  build_image
fi

python3 - "$CLI" "$IMG" "$ROUNDS" <<'PY'
import re, statistics, subprocess, sys, time
cli, img, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
ours = [cli, "scan", "--method", "cluster", "--previous-format", "FAT32", "--output", "/dev/null", img]
cat = ["sh", "-c", 'cat "$0" > /dev/null', img]

def run(cmd):
    start = time.perf_counter()
    subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    return time.perf_counter() - start

run(ours); run(cat)
times = {"quorvel-cli scan --method cluster": [], "cat": []}
for _ in range(rounds):
    times["quorvel-cli scan --method cluster"].append(run(ours))
    times["cat"].append(run(cat))
med = {k: statistics.median(v) for k, v in times.items()}
size_mib = __import__("os").path.getsize(img) / (1 << 20)
for k, v in med.items():
    print(f"{k:36s} median {v:7.3f} s  {size_mib / v:8.1f} MiB/s")
share = med["cat"] / med["quorvel-cli scan --method cluster"]
print(f"throughput ours/cat: {share:.2f} (target >= 0.60)")

p = subprocess.run(["/usr/bin/time", "-v"] + ours, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
m = re.search(r"Maximum resident set size \(kbytes\): (\d+)", p.stderr)
peak = int(m.group(1)) if m else -1
listed = subprocess.run(ours[:-3] + [img], capture_output=True, text=True).stdout.count("\n")
print(f"peak memory: {peak / 1024:.1f} MiB; files found: {listed} (1000 were written in 40 folders)")
ok = share >= 0.60 and listed >= 1000
sys.exit(0 if ok else 1)
PY
