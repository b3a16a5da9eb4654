#!/usr/bin/env bash
# Picture rescue of the kinds cameras and phones write now, against PhotoRec,
# on quick-formatted FAT32 cards made here from pictures ImageMagick, exiftool
# and ffmpeg make:
#
#   --card kinds  (default) a 1 GiB card of the newer kinds only: HEIC, MP4,
#                 MOV (with and without its ftyp box), 3GP, AVI and camera raw
#                 files (NEF and DNG written by exiftool over TIFFs; CR2, ORF,
#                 RW2, ARW, PEF and RAF laid out around real JPEG previews),
#                 a few of each over 10 MB;
#   --card 4g     a 4 GiB card of every kind: JPEGs with EXIF (some of 15 to
#                 25 MB), PNG, GIF, TIFF, BMP, PSD and the newer kinds above.
#
# Between the pictures lie random files of 1 to 12 MiB; the card is then
# quick-formatted. Both programs rescue the same image in one run,
# alternating, after a warm-up run of each (the image in the page cache):
#   quorvel-cli recover --method pictures --to DIR IMAGE   (the decode check on)
#   photorec /log /d DIR/r /cmd IMAGE partition_none,fileopt,everything,enable,wholespace,search
#
#   bench/picture_kinds_bench.sh [--card kinds|4g] [--rounds N] [--cli PATH] [--dir DIR] [--rebuild] [--build-only]
#
# Prints, per kind and in all, how many of the pictures as made each brought
# back byte-exact (by SHA-256), the median wall time of each and their ratio,
# and the largest memory (resident set) quorvel-cli took. Targets: time
# ours/PhotoRec at most 1.0, at least as many byte-exact as PhotoRec, memory
# a few tens of MiB (at most 64 MiB). Exit status 1 when a target is missed.
# The image is kept in DIR (default /tmp/quorvel-kinds-bench-CARD) and reused
# unless --rebuild.
set -euo pipefail

CARD=kinds
ROUNDS=3
REBUILD=0
BUILD_ONLY=0
DIR=""
ROOT=$(cd "$(dirname "$0")/.." && pwd)
CLI=""
while [ $# -gt 0 ]; do
  case "$1" in
    --card) CARD=$2; shift 2 ;;
    --rounds) ROUNDS=$2; shift 2 ;;
    --cli) CLI=$2; shift 2 ;;
    --dir) DIR=$2; shift 2 ;;
    --rebuild) REBUILD=1; shift ;;
    --build-only) BUILD_ONLY=1; shift ;;
    *) echo "usage: $0 [--card kinds|4g] [--rounds N] [--cli PATH] [--dir DIR] [--rebuild] [--build-only]" >&2
       exit 2 ;;
  esac
done
case "$CARD" in kinds) MIB=1024 ;; 4g) MIB=4096 ;; *) echo "--card is kinds or 4g" >&2; exit 2 ;; esac
DIR=${DIR:-/tmp/quorvel-kinds-bench-$CARD}
source "$ROOT/bench/find_cli.sh"
CLI=$(find_cli "$ROOT" "$CLI") || exit 2
for tool in mkfs.fat mcopy mmd convert exiftool ffmpeg photorec python3 sha256sum; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-test-deps.sh installs it)" >&2; exit 2; }
done
mkdir -p "$DIR"
DIR=$(cd "$DIR" && pwd)
IMG=$DIR/card.img
HASHES=$DIR/pictures.sha256

build_image() {
  local pics=$DIR/pictures
  rm -rf "$pics" "$IMG" "$HASHES"
  mkdir -p "$pics"
  echo "making the pictures ..." >&2
  python3 "$ROOT/bench/make_picture_kinds.py" "$CARD" "$pics"
  (cd "$pics" && sha256sum -- *) >"$HASHES"

  echo "writing the ${MIB} MiB card ..." >&2
  export MTOOLS_SKIP_CHECK=1
  mkfs.fat -C -F 32 -s 8 -n BENCHCARD "$IMG" $((MIB * 1024)) >/dev/null
  mmd -i "$IMG" ::/DCIM ::/DCIM/100QZCAM
  # Room for the random files: the card less every picture and a margin.
  local free_kib=$((MIB * 1024 - 32768 - $(du -sk "$pics" | cut -f1))) rnd=$DIR/random.bin n=0 size f
  python3 - "$pics" >"$DIR/order.txt" <<'PY'
import os, random, sys
names = sorted(os.listdir(sys.argv[1]))
random.Random(13).shuffle(names)
print("\n".join(names))
PY
  while read -r f; do
    mcopy -i "$IMG" "$pics/$f" "::/DCIM/100QZCAM/$f"
    size=$(( (n * 7919 % 12 + 1) << 20 ))
    if [ "$free_kib" -gt $((size / 1024)) ]; then
      free_kib=$((free_kib - size / 1024))
      head -c "$size" /dev/urandom >"$rnd"
      mcopy -i "$IMG" "$rnd" "::/DCIM/R$n.BIN"
    fi
    n=$((n + 1))
  done <"$DIR/order.txt"
  rm -f "$rnd" "$DIR/order.txt"
  mkfs.fat -F 32 -s 8 -n BENCHCARD "$IMG" >/dev/null
}

if [ "$REBUILD" = 1 ] || [ ! -f "$IMG" ] || [ ! -f "$HASHES" ]; then
  start=$(date +%s)
  build_image
  echo "card built in $(( $(date +%s) - start )) s" >&2
fi
if [ "$BUILD_ONLY" = 1 ]; then exit 0; fi

python3 - "$CLI" "$IMG" "$HASHES" "$DIR" "$ROUNDS" <<'PY'
import collections, hashlib, os, resource, shutil, statistics, subprocess, sys, time
cli, img, hashes_file, work, rounds = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5])
made = {}  # sha256 -> the kind (the made file's extension)
for line in open(hashes_file):
    digest, name = line.split(None, 1)
    made[digest] = name.strip().rsplit(".", 1)[-1].lower()

def ours(out):
    return [cli, "recover", "--method", "pictures", "--to", out, img]

def photorec(out):
    return ["photorec", "/log", "/d", os.path.join(out, "r"), "/cmd", img,
            "partition_none,fileopt,everything,enable,wholespace,search"]

def run(make, name):
    out = os.path.join(work, name)
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    # The largest resident set of the run, from a wrapper of its own (the
    # children's figure is the largest of all the children one process waited for).
    wrapper = ("import resource, subprocess, sys; subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, "
               "stderr=subprocess.DEVNULL); print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)")
    start = time.perf_counter()
    done = subprocess.run([sys.executable, "-c", wrapper] + make(out), cwd=out, capture_output=True, text=True)
    elapsed = time.perf_counter() - start
    return elapsed, out, int(done.stdout.strip() or 0)

def exact(out):
    found = set()
    for folder, _, files in os.walk(out):
        for f in files:
            if f.endswith(".log") or f in ("report.xml", "recovery.json"):
                continue
            h = hashlib.sha256()
            with open(os.path.join(folder, f), "rb") as data:
                for block in iter(lambda: data.read(1 << 20), b""):
                    h.update(block)
            if h.hexdigest() in made:
                found.add(h.hexdigest())
    return found

run(ours, "ours"); run(photorec, "photorec")
times = {"ours": [], "photorec": []}
rss = 0
for _ in range(rounds):
    t, ours_out, kib = run(ours, "ours")
    times["ours"].append(t)
    rss = max(rss, kib)
    t, photorec_out, _ = run(photorec, "photorec")
    times["photorec"].append(t)
found = {"ours": exact(ours_out), "photorec": exact(photorec_out)}
med = {k: statistics.median(v) for k, v in times.items()}
kinds = collections.Counter(made.values())
print(f"{'kind':6} {'made':>5} {'ours':>5} {'PhotoRec':>8}")
for kind in sorted(kinds):
    mine = sum(1 for d in found["ours"] if made[d] == kind)
    theirs = sum(1 for d in found["photorec"] if made[d] == kind)
    print(f"{kind:6} {kinds[kind]:5} {mine:5} {theirs:8}")
print(f"pictures made: {len(made)} ({os.path.getsize(img) >> 20} MiB card)")
print(f"quorvel-cli recover --method pictures: median {med['ours']:7.3f} s, {len(found['ours'])} byte-exact, "
      f"largest memory {rss / 1024:.1f} MiB")
print(f"photorec:                              median {med['photorec']:7.3f} s, {len(found['photorec'])} byte-exact")
ratio = med["ours"] / med["photorec"]
print(f"time ours/PhotoRec: {ratio:.2f} (target <= 1.0); byte-exact ours/PhotoRec: "
      f"{len(found['ours'])}/{len(found['photorec'])}; memory {rss / 1024:.1f} MiB (target <= 64)")
missed = [d for d in found["photorec"] if d not in found["ours"]]
for d in missed[:20]:
    print(f"  PhotoRec brought back a {made[d]} byte-exact that we did not: {d[:16]}")
ok = ratio <= 1.0 and len(found["ours"]) >= len(found["photorec"]) and rss <= 64 * 1024
sys.exit(0 if ok else 1)
PY
