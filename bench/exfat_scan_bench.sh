#!/usr/bin/env bash
# exFAT deleted-file scan speed and memory: a volume made with mkfs.exfat and
# written through exfat-fuse on a loop device (root needed) holds N files
# (default 10,000) of 1 to 20 KiB in 100 folders; half the files of every
# folder and ten whole folders are deleted. `quorvel-cli scan` is timed
# against The Sleuth Kit's `fls -r -d` on the same image, alternating, after
# one warm-up run of each.
#
#   bench/exfat_scan_bench.sh [--files N] [--rounds N] [--cli PATH] [--dir DIR] [--rebuild]
#
# Prints the median wall time of each, the ratio ours/fls (target <= 0.2),
# our peak resident memory (/usr/bin/time -v; bounded by the found list) and
# the deleted files each found (every file fls lists must be ours). The image
# is kept in DIR (default /tmp/quorvel-exfat-bench) and reused unless
# --rebuild. Exit status 1 when a target is missed or the tools disagree.
set -euo pipefail

FILES=10000
ROUNDS=11
REBUILD=0
DIR=/tmp/quorvel-exfat-bench
ROOT=$(cd "$(dirname "$0")/.." && pwd)
CLI=""
while [ $# -gt 0 ]; do
  case "$1" in
    --files) FILES=$2; shift 2 ;;
    --rounds) ROUNDS=$2; shift 2 ;;
    --cli) CLI=$2; shift 2 ;;
    --dir) DIR=$2; shift 2 ;;
    --rebuild) REBUILD=1; shift ;;
    *) echo "usage: $0 [--files N] [--rounds N] [--cli PATH] [--dir DIR] [--rebuild]" >&2; exit 2 ;;
  esac
done
if [ -z "$CLI" ]; then
  for candidate in "$ROOT"/build/quorvel-cli "$ROOT"/build-*/quorvel-cli; do
    if [ -x "$candidate" ]; then CLI=$candidate; break; fi
  done
fi
[ -x "$CLI" ] || { echo "no quorvel-cli found; build it or pass --cli" >&2; exit 2; }
for tool in fls mkfs.exfat mount.exfat-fuse losetup /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 2; }
done
mkdir -p "$DIR"
IMG=$DIR/exfat.img

build_image() {
  local mnt=$DIR/mnt loop
  rm -f "$IMG"
  mkdir -p "$mnt"
  truncate -s 512M "$IMG"
  mkfs.exfat -c 4096 "$IMG" >/dev/null
  loop=$(losetup -f --show "$IMG")
  mount.exfat-fuse "$loop" "$mnt" >/dev/null
  python3 - "$mnt" "$FILES" <<'PY'
import os, random, shutil, sys
mnt, files = sys.argv[1], int(sys.argv[2])
rnd = random.Random(25)
folders = 100
for d in range(folders):
    folder = os.path.join(mnt, "Folder %03d with a long name" % d)
    os.makedirs(folder)
    for i in range(files // folders):
        with open(os.path.join(folder, "Document number %05d of the folder.txt" % (d * 1000 + i)), "wb") as f:
            f.write(rnd.randbytes(rnd.randint(1024, 20480)))
for d in range(folders):
    folder = os.path.join(mnt, "Folder %03d with a long name" % d)
    if d % 10 == 0:
        shutil.rmtree(folder)
        continue
    for i in range(0, files // folders, 2):
        os.remove(os.path.join(folder, "Document number %05d of the folder.txt" % (d * 1000 + i)))
PY
  sync
  fusermount -u "$mnt" 2>/dev/null || umount "$mnt"
  losetup -d "$loop"
}

if [ "$REBUILD" = 1 ] || [ ! -f "$IMG" ]; then
  echo "building the exFAT image ($FILES files) ..." >&2
  build_image
fi

python3 - "$CLI" "$IMG" "$ROUNDS" <<'PY'
import re, statistics, subprocess, sys, time
cli, img, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])

def run(cmd):
    start = time.perf_counter()
    subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    return time.perf_counter() - start

def peak_kib(cmd):
    p = subprocess.run(["/usr/bin/time", "-v"] + cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    m = re.search(r"Maximum resident set size \(kbytes\): (\d+)", p.stderr)
    return int(m.group(1)) if m else -1

OURS, FLS = "quorvel-cli scan", "fls -r -d"
tools = {OURS: [cli, "scan", "--format", "json", img], FLS: ["fls", "-r", "-d", img]}
for cmd in tools.values():
    run(cmd)
times = {t: [] for t in tools}
for _ in range(rounds):
    for t, cmd in tools.items():
        times[t].append(run(cmd))
medians = {t: statistics.median(v) for t, v in times.items()}
print("exFAT (%s)" % img)
for t, m in medians.items():
    print("  %-18s median %8.3f s  (min %.3f, max %.3f, %d runs)" % (t, m, min(times[t]), max(times[t]), rounds))
ratio = medians[OURS] / medians[FLS]
print("  ratio ours/fls      %.3f  (target <= 0.2)" % ratio)
failed = ratio > 0.2
print("  peak memory: ours %d KiB, fls %d KiB" % (peak_kib(tools[OURS]), peak_kib(tools[FLS])))
ours = set()
for line in subprocess.run([cli, "scan", img], capture_output=True, text=True).stdout.splitlines():
    if line:
        name, folder = line.split("\t")[:2]
        ours.add((folder[2:].strip("\\") + "\\" + name).strip("\\"))
theirs = set()
for line in subprocess.run(["fls", "-r", "-d", "-p", img], capture_output=True, text=True).stdout.splitlines():
    if line.startswith("r/r * ") and ":\t" in line:
        theirs.add(line.split(":\t", 1)[1].replace("/", "\\"))
missing = theirs - ours
print("  deleted files found: ours %d, fls %d, fls's missing from ours %d" % (len(ours), len(theirs), len(missing)))
failed |= bool(missing)
sys.exit(1 if failed else 0)
PY
