#!/usr/bin/env bash
# Deleted-file scan speed, system calls and memory on large volumes, made with
# the real tools (mkntfs + ntfs-3g, mkfs.fat + mtools) in DIR:
#   - FAT32 and NTFS with 50,000 small files each, half of them deleted;
#   - NTFS "data": a volume of 2.2 GB holding 20,000 files of real data (1 KB
#     to 280 KB, 1.8 GB in all) in 500 folders, of which 17,600 are deleted:
#     whole folders and most files of the others.
# `quorvel-cli scan` is timed against The Sleuth Kit's `fls -r -d` and, on
# NTFS, `ntfsundelete --scan`, alternating, after one warm-up run of each.
#
#   bench/scan_bench.sh [--files N] [--data-files N] [--rounds N] [--cli PATH] [--dir DIR] [--rebuild] [--build-only]
#
# Prints per volume the median wall time of each tool, the ratios ours/theirs
# (targets: <= 0.2 against fls, <= 0.5 against ntfsundelete), the system calls
# each tool makes (strace -c -f; target: fewer than ntfsundelete), our peak
# resident memory (/usr/bin/time -v) and the number of deleted files each
# tool found (every file fls lists must be ours; on NTFS we and ntfsundelete
# must find as many; fls may find fewer, it lists only what the directory
# indexes and its orphan search reach). The images are kept in DIR (default
# /tmp/quorvel-scan-bench) and reused unless --rebuild. The NTFS images need
# root and FUSE (ntfs-3g). Exit status 1 when a target is missed or the tools
# disagree on the deleted files.
set -euo pipefail

FILES=50000
DATA_FILES=20000
ROUNDS=11
REBUILD=0
BUILD_ONLY=0
DIR=/tmp/quorvel-scan-bench
ROOT=$(cd "$(dirname "$0")/.." && pwd)
CLI=""
while [ $# -gt 0 ]; do
  case "$1" in
    --files) FILES=$2; shift 2 ;;
    --data-files) DATA_FILES=$2; shift 2 ;;
    --rounds) ROUNDS=$2; shift 2 ;;
    --cli) CLI=$2; shift 2 ;;
    --dir) DIR=$2; shift 2 ;;
    --rebuild) REBUILD=1; shift ;;
    --build-only) BUILD_ONLY=1; shift ;;
    *) echo "usage: $0 [--files N] [--data-files N] [--rounds N] [--cli PATH] [--dir DIR] [--rebuild] [--build-only]" >&2; exit 2 ;;
  esac
done
source "$ROOT/bench/find_cli.sh"
CLI=$(find_cli "$ROOT" "$CLI") || exit 2
export PATH="$PATH:/usr/sbin:/sbin"
for tool in fls ntfsundelete strace mkfs.fat mcopy mdel /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 2; }
done
mkdir -p "$DIR"

# make_tree DEST N: N files in directories of 500, sizes from 100 bytes to
# 20 KB; the files whose number is odd are named b_*, the others a_*.
make_tree() {
  python3 - "$1" "$2" <<'PY'
import os, random, sys
dest, n = sys.argv[1], int(sys.argv[2])
rnd = random.Random(1)
block = bytes(rnd.getrandbits(8) for _ in range(20000))
for i in range(n):
    d = os.path.join(dest, "d%03d" % (i // 500))
    if i % 500 == 0:
        os.makedirs(d, exist_ok=True)
    size = rnd.choice((100, 600, 3000, 9000, 20000))
    with open(os.path.join(d, "%s_%06d.dat" % ("b" if i % 2 else "a", i)), "wb") as f:
        f.write(block[:size])
PY
}

build_fat32() {
  local img=$DIR/fat32.img tree=$DIR/tree-fat
  rm -rf "$tree" "$img"
  make_tree "$tree" "$FILES"
  mkfs.fat -C -F 32 -s 8 "$img" $((FILES * 12 + 65536)) >/dev/null
  export MTOOLS_SKIP_CHECK=1
  mcopy -s -i "$img" "$tree"/* ::/
  local d
  for d in "$tree"/d*; do mdel -i "$img" "::/$(basename "$d")/b_*"; done
  rm -rf "$tree"
}

build_ntfs() {
  local img=$DIR/ntfs.img tree=$DIR/tree-ntfs mnt=$DIR/mnt
  rm -rf "$tree" "$img"
  mkdir -p "$mnt"
  truncate -s $((FILES * 16 / 1024 + 256))M "$img"
  mkntfs -F -Q -q "$img"
  ntfs-3g "$img" "$mnt"
  make_tree "$mnt" "$FILES"
  find "$mnt" -name 'b_*' -delete
  sync
  fusermount -u "$mnt"
}

# make_data_tree DEST N: N files of real data, 40 to a folder in 10 x 50
# folders, sizes from 1 KB to 280 KB (random bytes, every file different).
make_data_tree() {
  python3 - "$1" "$2" <<'PY'
import os, random, sys
dest, n = sys.argv[1], int(sys.argv[2])
rnd = random.Random(2)
block = bytes(rnd.getrandbits(8) for _ in range(1 << 20))
for i in range(n):
    d = os.path.join(dest, "p%02d" % (i // 2000), "f%03d" % (i // 40))
    if i % 40 == 0:
        os.makedirs(d, exist_ok=True)
    size = rnd.choice((1000, 8000, 40000, 120000, 280000))
    start = rnd.randrange(0, len(block) - size)
    with open(os.path.join(d, "doc_%05d.bin" % i), "wb") as f:
        f.write(i.to_bytes(4, "little") + block[start:start + size - 4])
PY
}

# delete_data_tree DEST: every fifth folder goes whole; the others keep 6 of
# their 40 files (with 500 folders: 4,000 + 13,600 = 17,600 files deleted).
delete_data_tree() {
  python3 - "$1" <<'PY'
import os, shutil, sys
dest = sys.argv[1]
for top in sorted(os.listdir(dest)):
    for j, folder in enumerate(sorted(os.listdir(os.path.join(dest, top)))):
        path = os.path.join(dest, top, folder)
        if int(folder[1:]) % 5 == 0:
            shutil.rmtree(path)
            continue
        for k, name in enumerate(sorted(os.listdir(path))):
            if k % 40 >= 6:
                os.remove(os.path.join(path, name))
PY
}

build_ntfs_data() {
  local img=$DIR/ntfs-data.img mnt=$DIR/mnt
  rm -f "$img"
  mkdir -p "$mnt"
  truncate -s 2200M "$img"
  mkntfs -F -Q -q "$img"
  ntfs-3g "$img" "$mnt"
  make_data_tree "$mnt" "$DATA_FILES"
  delete_data_tree "$mnt"
  sync
  fusermount -u "$mnt"
}

if [ "$REBUILD" = 1 ] || [ ! -f "$DIR/fat32.img" ]; then
  echo "building the FAT32 image ($FILES files) ..." >&2
  build_fat32
fi
HAVE_NTFS=1
if [ "$REBUILD" = 1 ] || [ ! -f "$DIR/ntfs.img" ]; then
  echo "building the NTFS image ($FILES files) ..." >&2
  if ! build_ntfs; then
    echo "could not build the NTFS image (root and FUSE needed); NTFS not measured" >&2
    rm -f "$DIR/ntfs.img"
    HAVE_NTFS=0
  fi
fi

if [ "$HAVE_NTFS" = 1 ] && { [ "$REBUILD" = 1 ] || [ ! -f "$DIR/ntfs-data.img" ]; }; then
  echo "building the NTFS data image ($DATA_FILES files) ..." >&2
  if ! build_ntfs_data; then
    echo "could not build the NTFS data image; not measured" >&2
    rm -f "$DIR/ntfs-data.img"
  fi
fi

if [ "$BUILD_ONLY" = 1 ]; then exit 0; fi

python3 - "$CLI" "$DIR" "$ROUNDS" <<'PY'
import os, re, statistics, subprocess, sys, tempfile, time
cli, folder, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])

def run(cmd):
    start = time.perf_counter()
    subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    return time.perf_counter() - start

def peak_kib(cmd):
    p = subprocess.run(["/usr/bin/time", "-v"] + cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    m = re.search(r"Maximum resident set size \(kbytes\): (\d+)", p.stderr)
    return int(m.group(1)) if m else -1

def syscalls(cmd):
    # (all system calls, pread64 calls) of one run, children included.
    with tempfile.NamedTemporaryFile("r", suffix=".strace") as log:
        subprocess.run(["strace", "-c", "-U", "calls,name", "-f", "-o", log.name] + cmd, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=False)
        calls = dict(reversed(l.split()) for l in log.read().splitlines() if re.fullmatch(r"\s*\d+ \S+", l))
        return int(calls.get("total", -1)), int(calls.get("pread64", 0))

def ours_names(img):
    out = subprocess.run([cli, "scan", img], capture_output=True, text=True).stdout
    return [l.split("\t")[0] for l in out.splitlines() if l]

def fls_names(img):
    # Deleted files with their names (orphans included), the lost first letter as '?'.
    out = subprocess.run(["fls", "-r", "-d", img], capture_output=True, text=True).stdout
    names = []
    for l in out.splitlines():
        if l.startswith(("r/r * ", "-/r * ")) and ":\t" in l:
            name = l.split(":\t", 1)[1].rsplit("/", 1)[-1]
            # named data streams aside, and the names fls makes up for records without one
            if ":" not in name and not re.fullmatch(r"OrphanFile-\d+", name):
                names.append(name)
    return names

def ntfsundelete_count(img):
    out = subprocess.run(["ntfsundelete", "--scan", "-f", img], capture_output=True, text=True).stdout
    m = re.search(r"Files with potentially recoverable content: (\d+)", out)
    return int(m.group(1)) if m else -1

OURS, FLS, NU = "quorvel-cli scan", "fls -r -d", "ntfsundelete --scan"
failed = False
volumes = [(n, f) for n, f in (("FAT32", "fat32.img"), ("NTFS", "ntfs.img"), ("NTFS data", "ntfs-data.img"))
           if os.path.isfile(os.path.join(folder, f))]
for name, file in volumes:
    img = os.path.join(folder, file)
    ntfs = name.startswith("NTFS")
    # As a user runs it: the JSON list on stdout (here /dev/null).
    tools = {OURS: [cli, "scan", "--format", "json", img], FLS: ["fls", "-r", "-d", img]}
    if ntfs:
        tools[NU] = ["ntfsundelete", "--scan", "-f", img]
    for cmd in tools.values():
        run(cmd)  # warm-up: the image in the page cache
    times = {t: [] for t in tools}
    for _ in range(rounds):
        for t, cmd in tools.items():
            times[t].append(run(cmd))
    medians = {t: statistics.median(v) for t, v in times.items()}
    print("%s (%s, %.1f GB)" % (name, img, os.path.getsize(img) / 1e9))
    for t, m in medians.items():
        print("  %-22s median %8.3f s  (min %.3f, max %.3f, %d runs)" % (t, m, min(times[t]), max(times[t]), rounds))
    ours = medians[OURS]
    ratio_fls = ours / medians[FLS]
    print("  ratio ours/fls          %.3f  (target <= 0.2)" % ratio_fls)
    failed |= ratio_fls > 0.2
    if NU in medians:
        ratio_nu = ours / medians[NU]
        print("  ratio ours/ntfsundelete %.3f  (target <= 0.5)" % ratio_nu)
        failed |= ratio_nu > 0.5
    counts = {t: syscalls(cmd) for t, cmd in tools.items()}
    print("  system calls (pread64): " + ", ".join("%s %d (%d)" % (t.split()[0], c[0], c[1]) for t, c in counts.items()),
          end="")
    if NU in counts and counts[OURS][0] >= counts[NU][0]:
        failed = True
        print("  -- target missed: fewer than ntfsundelete", end="")
    print()
    print("  peak memory: ours %d KiB, fls %d KiB" % (peak_kib(tools[OURS]), peak_kib(tools[FLS])))
    ours_list = ours_names(img)
    theirs = fls_names(img)
    print("  deleted files found: ours %d, fls %d" % (len(ours_list), len(theirs)), end="")
    ours_set = set(n.replace("?", "_") for n in ours_list)
    missing = [n for n in theirs if n.replace("?", "_") not in ours_set]
    if ntfs:
        nu = ntfsundelete_count(img)
        print(", ntfsundelete %d" % nu, end="")
        if nu != len(ours_list):
            failed = True
            print("\n  MISMATCH: ntfsundelete found %d, we found %d" % (nu, len(ours_list)), end="")
    print()
    if missing:
        failed = True
        print("  MISMATCH: %d files fls lists are not ours, e.g. %s" % (len(missing), missing[:5]))
sys.exit(1 if failed else 0)
PY
