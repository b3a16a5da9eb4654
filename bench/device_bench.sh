#!/usr/bin/env bash
# Speed at a device's limit. Every run reads its image through a fresh view
# that behaves like a card reader or a disk: nbdkit serves the image read-only
# with 1 ms of latency per read request and a bandwidth limit
#   nbdkit -r -s --filter=delay --filter=rate file IMAGE delay-read=1ms rate=1600M burstiness=0.2
# (about 200 MB/s; the rate filter's default lets a fresh server burst at
# full speed for 2 s, which a device does not) and nbdfuse shows it as a file, so nothing a run reads comes from the page
# cache of an earlier one. The tools run alternating, after one warm-up run
# each, and the median wall times are compared:
#   - picture rescue (recover --method pictures: the scan, then the copies)
#     and the cluster scan of the 1 GiB card of bench/picture_rescue_bench.sh
#     against PhotoRec and `dd bs=4M` of the card (targets: within 1.1 x dd, at
#     most PhotoRec's time; the picture scan alone is shown beside them);
#   - the deleted-file scan of the NTFS volume of 20,000 files of
#     bench/scan_bench.sh against ntfsundelete --scan and fls -r -d (targets:
#     at most ntfsundelete's time, at most 0.2 x fls);
#   - the deleted-file scan of its FAT32 volume against fls -r -d (target: at
#     most 0.2 x fls);
#   - the deleted-file scan of a FAT32 volume of 20,000 deleted JPEGs whose
#     entries lost the high word of their first cluster, so that the probes
#     for it are most of what the scan reads (target: at most 0.2 x fls);
#   - the recovery of a deleted 200 MB file against `dd` of its sectors
#     (target: within 1.2 x dd).
#
#   bench/device_bench.sh [--rounds N] [--cli PATH] [--dir DIR] [--delay MS] [--rate BITS]
#                         [--burst SECS] [--baseline CLI] [--only picture|cluster|ntfs|fat|lost|recover]...
#
# --baseline CLI times another build of quorvel-cli beside this one on the
# lost-start volume (this build / baseline is printed).
# The images are built by the other two benchmarks (in their default folders)
# and, for the recovery and the lost-start volume, here in DIR (default /tmp/quorvel-device-bench); all
# are kept and reused. Needs root or FUSE for nbdfuse, nbdkit, PhotoRec, The
# Sleuth Kit, ntfs-3g. Prints every median and ratio; exit status 1 when a
# target is missed.
set -euo pipefail

ROUNDS=3
DIR=/tmp/quorvel-device-bench
DELAY=1
RATE=1600M
BURST=0.2
ONLY=()
BASELINE=""
ROOT=$(cd "$(dirname "$0")/.." && pwd)
CLI=""
usage="usage: $0 [--rounds N] [--cli PATH] [--dir DIR] [--delay MS] [--rate BITS] [--burst SECS] [--baseline CLI] [--only picture|cluster|ntfs|fat|lost|recover]..."
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) ROUNDS=$2; shift 2 ;;
    --cli) CLI=$2; shift 2 ;;
    --dir) DIR=$2; shift 2 ;;
    --delay) DELAY=$2; shift 2 ;;
    --rate) RATE=$2; shift 2 ;;
    --burst) BURST=$2; shift 2 ;;
    --only) ONLY+=("$2"); shift 2 ;;
    --baseline) BASELINE=$2; shift 2 ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done
source "$ROOT/bench/find_cli.sh"
CLI=$(find_cli "$ROOT" "$CLI") || exit 2
for tool in nbdkit nbdfuse fusermount3 photorec fls istat ntfsundelete mkfs.fat mcopy mdel convert python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-test-deps.sh installs it)" >&2; exit 2; }
done
[ -e /dev/fuse ] || { echo "no /dev/fuse: the device view needs FUSE" >&2; exit 2; }
mkdir -p "$DIR"
DIR=$(cd "$DIR" && pwd)
wants() { [ ${#ONLY[@]} -eq 0 ] || printf '%s\n' "${ONLY[@]}" | grep -qx "$1"; }

if wants picture || wants cluster; then
  bash "$ROOT/bench/picture_rescue_bench.sh" --cli "$CLI" --build-only
fi
if wants ntfs || wants fat; then
  bash "$ROOT/bench/scan_bench.sh" --cli "$CLI" --build-only
fi
if wants recover && [ ! -f "$DIR/recover.img" ]; then
  echo "building the recovery image (a deleted 200 MB file on FAT32) ..." >&2
  export MTOOLS_SKIP_CHECK=1
  head -c 200000000 /dev/urandom >"$DIR/big.bin"
  mkfs.fat -F 32 -C "$DIR/recover.img" $((512 * 1024)) >/dev/null
  mcopy -i "$DIR/recover.img" "$DIR/big.bin" ::/BIG.BIN
  mdel -i "$DIR/recover.img" ::/BIG.BIN
fi

if wants lost && [ ! -f "$DIR/lost-start.img" ]; then
  # 20,000 deleted JPEGs in 40 folders on a FAT32 volume of five 65536-cluster
  # bands, their entries' high words cleared as some systems do on deletion:
  # each first cluster is looked for among the candidates of its low word,
  # band 0's (a deleted filler's random data) first, then its own.
  echo "building the lost-start image (20,000 deleted files that lost their high word) ..." >&2
  export MTOOLS_SKIP_CHECK=1
  tree=$DIR/lost-tree
  rm -rf "$tree" "$DIR/lost-start.img.part"
  mkdir -p "$tree"
  convert -size 64x48 plasma:fractal -seed 7 "$tree/seed.jpg"
  python3 - "$tree" <<'MAKE'
import os, random, sys
tree = sys.argv[1]
seed = open(os.path.join(tree, "seed.jpg"), "rb").read()
rnd = random.Random(3)
for i in range(20000):
    d = os.path.join(tree, "D%03d" % (i // 500))
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "P%05d.JPG" % i), "wb") as f:
        f.write(seed + rnd.randbytes(rnd.choice((1000, 5000, 12000))))
MAKE
  rm "$tree/seed.jpg"
  head -c $((260 << 20)) /dev/urandom >"$DIR/filler.bin"
  mkfs.fat -F 32 -s 8 -C "$DIR/lost-start.img.part" $((5 * 65536 * 4 + 8192)) >/dev/null
  mcopy -i "$DIR/lost-start.img.part" "$DIR/filler.bin" ::/FILLER.BIN
  mcopy -s -i "$DIR/lost-start.img.part" "$tree"/* ::/
  mdel -i "$DIR/lost-start.img.part" ::/FILLER.BIN
  for d in "$tree"/D*; do mdel -i "$DIR/lost-start.img.part" "::/$(basename "$d")/*.JPG"; done
  rm -rf "$tree" "$DIR/filler.bin"
  python3 - "$DIR/lost-start.img.part" <<'CLEAR'
import struct, sys
# Clears the high word of the first cluster of every deleted entry in the
# root's folders (which are live: their chains are in the FAT).
f = open(sys.argv[1], "r+b")
boot = f.read(512)
bps, spc, reserved, fats = struct.unpack_from("<HBHB", boot, 11)
fat_sectors, root = struct.unpack_from("<I", boot, 36)[0], struct.unpack_from("<I", boot, 44)[0]
cluster_bytes = bps * spc
data = (reserved + fats * fat_sectors) * bps
def chain(c):
    while 2 <= c < 0x0FFFFFF8:
        yield c
        f.seek(reserved * bps + 4 * c)
        c = struct.unpack("<I", f.read(4))[0] & 0x0FFFFFFF
def entries(c):
    for k in chain(c):
        at = data + (k - 2) * cluster_bytes
        f.seek(at)
        block = f.read(cluster_bytes)
        for i in range(0, cluster_bytes, 32):
            yield at + i, block[i:i + 32]
cleared = 0
for _, e in entries(root):
    if e[0] in (0, 0xE5) or e[11] & 0x10 == 0 or e[11] == 0x0F:
        continue
    first = struct.unpack_from("<H", e, 26)[0] | struct.unpack_from("<H", e, 20)[0] << 16
    for at, child in entries(first):
        if child[0] == 0xE5 and child[11] != 0x0F:
            f.seek(at + 20)
            f.write(b"\0\0")
            cleared += 1
print(f"{cleared} deleted entries lost their high word", file=sys.stderr)
CLEAR
  mv "$DIR/lost-start.img.part" "$DIR/lost-start.img"
fi

python3 - "$CLI" "$DIR" "$ROUNDS" "$DELAY" "$RATE" "$BURST" "$BASELINE" "${ONLY[@]}" <<'PY'
import contextlib, hashlib, os, re, shutil, statistics, subprocess, sys, tempfile, time
cli, work, rounds, delay, rate, burst, baseline = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4], sys.argv[5], sys.argv[6], sys.argv[7]
only = set(sys.argv[8:])
card = "/tmp/quorvel-picture-bench/card.img"
ntfs = "/tmp/quorvel-scan-bench/ntfs-data.img"
fat32 = "/tmp/quorvel-scan-bench/fat32.img"
recover_img = os.path.join(work, "recover.img")
photorec_options = ("partition_none,fileopt,everything,disable,jpg,enable,png,enable,gif,enable,tif,enable,"
                    "bmp,enable,psd,enable,wholespace,search")

@contextlib.contextmanager
def device(img):
    # A fresh view of IMG with a device's latency and bandwidth; nothing of it
    # is in the page cache yet.
    mnt = tempfile.mkdtemp(prefix="view-", dir=work)
    server = subprocess.Popen(["nbdfuse", "-r", mnt, "--command", "nbdkit", "-r", "-s", "--exit-with-parent",
                               "--filter=delay", "--filter=rate", "file", img, f"delay-read={delay}ms", f"rate={rate}", f"burstiness={burst}"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    path = os.path.join(mnt, "nbd")
    try:
        for _ in range(500):
            if os.path.exists(path) and os.path.getsize(path) == os.path.getsize(img):
                break
            time.sleep(0.01)
        else:
            raise SystemExit(f"nbdfuse did not show {img}")
        yield path
    finally:
        subprocess.run(["fusermount3", "-u", mnt], stderr=subprocess.DEVNULL)
        server.wait()
        os.rmdir(mnt)

def timed(img, make, cwd=None):
    # Wall time of the command make(view) returns, run on a fresh view of img.
    with device(img) as view:
        start = time.perf_counter()
        subprocess.run(make(view), cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        return time.perf_counter() - start

def fresh(name):
    out = os.path.join(work, name)
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    return out

def compare(title, img, tools):
    # tools: [(name, make(view), cwd-maker or None)]; returns {name: median}.
    times = {name: [] for name, _, _ in tools}
    for r in range(rounds + 1):
        for name, make, cwd in tools:
            t = timed(img, make, cwd() if cwd else None)
            if r:
                times[name].append(t)
    med = {name: statistics.median(v) for name, v in times.items()}
    print(f"{title} ({os.path.basename(img)}, {os.path.getsize(img) / 2**20:.0f} MiB, {rounds} rounds):")
    for name, m in med.items():
        print(f"  {name:34s} median {m:8.3f} s")
    return med

failed = []
def target(what, value, limit):
    ok = value <= limit
    print(f"  {what}: {value:.2f} (target <= {limit}){'' if ok else '  MISSED'}")
    if not ok:
        failed.append(what)

def dd_all(view):
    return ["dd", f"if={view}", "of=/dev/null", "bs=4M"]

if not only or "picture" in only:
    med = compare("picture rescue", card, [
        ("quorvel-cli recover --method pictures", lambda v: [cli, "recover", "--method", "pictures", "--to", fresh("ours"), v], None),
        ("photorec", lambda v: ["photorec", "/log", "/d", os.path.join(work, "photorec", "r"), "/cmd", v, photorec_options],
         lambda: fresh("photorec")),
        ("quorvel-cli scan --method pictures", lambda v: [cli, "scan", "--method", "pictures", v], None),
        ("dd bs=4M", dd_all, None)])
    # The scan alone reads the card once; the rescue then opens the card again
    # and reads the pictures it copies a second time.
    print(f"  picture scan alone / dd: {med['quorvel-cli scan --method pictures'] / med['dd bs=4M']:.2f}")
    target("picture rescue / dd", med["quorvel-cli recover --method pictures"] / med["dd bs=4M"], 1.1)
    target("picture rescue / PhotoRec", med["quorvel-cli recover --method pictures"] / med["photorec"], 1.0)

if not only or "cluster" in only:
    med = compare("cluster scan", card, [
        ("quorvel-cli scan --method cluster", lambda v: [cli, "scan", "--method", "cluster", v], None),
        ("dd bs=4M", dd_all, None)])
    target("cluster scan / dd", med["quorvel-cli scan --method cluster"] / med["dd bs=4M"], 1.1)

if (not only or "ntfs" in only) and os.path.exists(ntfs):
    med = compare("NTFS deleted-file scan", ntfs, [
        ("quorvel-cli scan", lambda v: [cli, "scan", v], None),
        ("ntfsundelete --scan", lambda v: ["ntfsundelete", "--scan", "-f", v], None),
        ("fls -r -d", lambda v: ["fls", "-r", "-d", v], None)])
    target("NTFS scan / ntfsundelete", med["quorvel-cli scan"] / med["ntfsundelete --scan"], 1.0)
    target("NTFS scan / fls", med["quorvel-cli scan"] / med["fls -r -d"], 0.2)

if (not only or "fat" in only) and os.path.exists(fat32):
    med = compare("FAT32 deleted-file scan", fat32, [
        ("quorvel-cli scan", lambda v: [cli, "scan", v], None),
        ("fls -r -d", lambda v: ["fls", "-r", "-d", v], None)])
    target("FAT32 scan / fls", med["quorvel-cli scan"] / med["fls -r -d"], 0.2)

lost_img = os.path.join(work, "lost-start.img")
if (not only or "lost" in only) and os.path.exists(lost_img):
    tools = [("quorvel-cli scan", lambda v: [cli, "scan", v], None),
             ("fls -r -d", lambda v: ["fls", "-r", "-d", v], None)]
    if baseline:
        tools.append(("baseline quorvel-cli scan", lambda v: [baseline, "scan", v], None))
    med = compare("FAT32 deleted-file scan, 20,000 lost first clusters", lost_img, tools)
    if baseline:
        print(f"  this build / baseline: {med['quorvel-cli scan'] / med['baseline quorvel-cli scan']:.2f}")
    target("FAT32 lost-start scan / fls", med["quorvel-cli scan"] / med["fls -r -d"], 0.2)

if not only or "recover" in only:
    # The deleted file's sectors as The Sleuth Kit sees them, as dd ranges.
    listing = subprocess.run(["fls", "-d", recover_img], capture_output=True, text=True).stdout
    inode = re.search(r"\* (\d+):\s+.IG\.BIN", listing, re.I).group(1)
    sectors = [int(s) for s in re.findall(r"\b\d+\b", subprocess.run(
        ["istat", recover_img, inode], capture_output=True, text=True).stdout.split("Sectors:", 1)[1])]
    runs, start = [], sectors[0]
    for a, b in zip(sectors, sectors[1:] + [None]):
        if b != a + 1:
            runs.append((start, a - start + 1))
            start = b
    script = " && ".join(f'dd if="$1" of=/dev/null bs=4M skip={s * 512} count={n * 512} '
                         f'iflag=skip_bytes,count_bytes 2>/dev/null' for s, n in runs)
    med = compare(f"recovery of a 200 MB file ({len(runs)} extent(s))", recover_img, [
        ("quorvel-cli recover", lambda v: [cli, "recover", "--entry", "0", "--to", fresh("recovered"), v], None),
        ("dd of its extents", lambda v: ["sh", "-c", script, "dd", v], None)])
    got = os.path.join(work, "recovered")
    # What was recovered, without the manifest the recovery writes beside it.
    files = [os.path.join(got, f) for f in os.listdir(got) if f != "recovery.json"]
    with open(os.path.join(work, "big.bin"), "rb") as a, open(files[0], "rb") as b:
        if hashlib.sha256(a.read()).digest() != hashlib.sha256(b.read()).digest():
            print("  the recovered file differs from the one written  MISSED")
            failed.append("recovery byte-exact")
    target("recovery / dd", med["quorvel-cli recover"] / med["dd of its extents"], 1.2)

print("targets missed: " + (", ".join(failed) if failed else "none"))
sys.exit(1 if failed else 0)
PY
