#!/usr/bin/env bash
# Picture rescue against PhotoRec: a 1 GiB FAT32 card with about 120 pictures
# of the six kinds (JPEG with and without EXIF, PNG, GIF, TIFF, BMP, PSD, made
# by ImageMagick) among random data, quick-formatted by mkfs.fat, is rescued by
#   quorvel-cli recover --method pictures --to DIR IMAGE
# and by
#   photorec /log /d DIR/r /cmd IMAGE partition_none,fileopt,everything,disable,
#            jpg,enable,png,enable,gif,enable,tif,enable,bmp,enable,psd,enable,wholespace,search
# in one run, alternating, after one warm-up run of each (the image in the
# page cache).
#
#   bench/picture_rescue_bench.sh [--rounds N] [--cli PATH] [--dir DIR] [--rebuild] [--build-only]
#
# Prints the median wall time of each and their ratio (target: ours/PhotoRec
# at most 1.0), and how many of the pictures as made each brought back
# byte-exact, counted by SHA-256 (target: at least as many as PhotoRec).
# The image is kept in DIR (default /tmp/quorvel-picture-bench) and reused
# unless --rebuild. Exit status 1 when a target is missed.
set -euo pipefail

ROUNDS=5
REBUILD=0
BUILD_ONLY=0
DIR=/tmp/quorvel-picture-bench
ROOT=$(cd "$(dirname "$0")/.." && pwd)
CLI=""
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) ROUNDS=$2; shift 2 ;;
    --cli) CLI=$2; shift 2 ;;
    --dir) DIR=$2; shift 2 ;;
    --rebuild) REBUILD=1; shift ;;
    --build-only) BUILD_ONLY=1; shift ;;
    *) echo "usage: $0 [--rounds N] [--cli PATH] [--dir DIR] [--rebuild] [--build-only]" >&2; exit 2 ;;
  esac
done
source "$ROOT/bench/find_cli.sh"
CLI=$(find_cli "$ROOT" "$CLI") || exit 2
for tool in mkfs.fat mcopy mmd convert photorec python3 sha256sum; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-test-deps.sh installs it)" >&2; exit 2; }
done
mkdir -p "$DIR"
DIR=$(cd "$DIR" && pwd)
IMG=$DIR/card.img
HASHES=$DIR/pictures.sha256

# The pictures, each followed on the card by a random file of 1 to 12 MiB;
# the card is then quick-formatted. Its folders survive (DCIM is written
# first), as they do on a card formatted in a camera.
build_image() {
  local pics=$DIR/pictures i kind size seed f n=0 cam
  rm -rf "$pics" "$IMG" "$HASHES"
  mkdir -p "$pics"
  # kind:count:sizes — 120 pictures in all.
  for kinds in JPEG:66:"640x480 1024x768 1600x1200 2048x1536" PNG:14:"320x240 800x600" GIF:10:"200x150 400x300" \
    TIFF:10:"320x240 640x480" BMP3:10:"256x192 640x480" PSD:10:"200x150 400x300"; do
    IFS=: read -r kind count sizes <<<"$kinds"
    read -r -a sizes <<<"$sizes"
    for ((i = 0; i < count; i++)); do
      seed=$((n * 7 + 3))
      size=${sizes[$((i % ${#sizes[@]}))]}
      case $kind in JPEG) f=$(printf 'IMG_%04d.JPG' "$n") ;; PNG) f=$(printf 'PIC_%04d.PNG' "$n") ;;
        GIF) f=$(printf 'ANI_%04d.GIF' "$n") ;; TIFF) f=$(printf 'SCN_%04d.TIF' "$n") ;;
        BMP3) f=$(printf 'ICO_%04d.BMP' "$n") ;; PSD) f=$(printf 'LAY_%04d.PSD' "$n") ;; esac
      convert -seed "$seed" -size "$size" plasma:fractal -depth 8 -strip -quality 90 \
        -define png:exclude-chunks=date,time "$kind:$pics/$f"
      if [ "$kind" = JPEG ] && [ $((i % 3)) != 2 ]; then
        python3 "$ROOT/scripts/samples/pictures.py" exif "$pics/$f" "$pics/exif.tmp" \
          "$([ $((i % 3)) = 0 ] && echo first || echo after-jfif)" "2012:05:$(printf %02d $((i % 28 + 1))) 10:00:00" \
          QUORVEL QZ-100
        mv "$pics/exif.tmp" "$pics/$f"
      fi
      n=$((n + 1))
    done
  done
  (cd "$pics" && sha256sum -- *) >"$HASHES"

  export MTOOLS_SKIP_CHECK=1
  mkfs.fat -C -F 32 -s 8 -n BENCHCARD "$IMG" $((1024 * 1024)) >/dev/null
  mmd -i "$IMG" ::/DCIM ::/DCIM/100QZCAM
  local free_kib=$((1024 * 1024 - 16384)) rnd=$DIR/random.bin
  python3 - "$pics" >"$DIR/order.txt" <<'PY'
import os, random, sys
names = sorted(os.listdir(sys.argv[1]))
random.Random(11).shuffle(names)
print("\n".join(names))
PY
  n=0
  while read -r f; do
    mcopy -i "$IMG" "$pics/$f" "::/DCIM/100QZCAM/$f"
    size=$(( (n * 7919 % 12 + 1) << 20 ))
    free_kib=$((free_kib - $(stat -c %s "$pics/$f") / 1024 - size / 1024))
    if [ "$free_kib" -gt 8192 ]; then
      head -c "$size" /dev/urandom >"$rnd"
      mcopy -i "$IMG" "$rnd" "::/DCIM/R$n.BIN"
    fi
    n=$((n + 1))
  done <"$DIR/order.txt"
  rm -f "$rnd" "$DIR/order.txt"
  mkfs.fat -F 32 -s 8 -n BENCHCARD "$IMG" >/dev/null
}

if [ "$REBUILD" = 1 ] || [ ! -f "$IMG" ] || [ ! -f "$HASHES" ]; then
  echo "building the 1 GiB card image with 120 pictures ..." >&2
  build_image
fi

if [ "$BUILD_ONLY" = 1 ]; then exit 0; fi

python3 - "$CLI" "$IMG" "$HASHES" "$DIR" "$ROUNDS" <<'PY'
import hashlib, os, shutil, statistics, subprocess, sys, time
cli, img, hashes_file, work, rounds = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5])
made = {line.split()[0] for line in open(hashes_file)}
options = ("partition_none,fileopt,everything,disable,jpg,enable,png,enable,gif,enable,tif,enable,"
           "bmp,enable,psd,enable,wholespace,search")

def ours(out):
    return [cli, "recover", "--method", "pictures", "--to", out, img]

def photorec(out):
    return ["photorec", "/log", "/d", os.path.join(out, "r"), "/cmd", img, options]

def run(make, name):
    out = os.path.join(work, name)
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    start = time.perf_counter()
    subprocess.run(make(out), cwd=out, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    return time.perf_counter() - start, out

def exact(out):
    found = set()
    for folder, _, files in os.walk(out):
        for f in files:
            if f.endswith(".log") or f == "report.xml":
                continue
            with open(os.path.join(folder, f), "rb") as data:
                digest = hashlib.sha256(data.read()).hexdigest()
            if digest in made:
                found.add(digest)
    return len(found)

run(ours, "ours"); run(photorec, "photorec")
times = {"ours": [], "photorec": []}
for _ in range(rounds):
    t, ours_out = run(ours, "ours")
    times["ours"].append(t)
    t, photorec_out = run(photorec, "photorec")
    times["photorec"].append(t)
count = {"ours": exact(ours_out), "photorec": exact(photorec_out)}
med = {k: statistics.median(v) for k, v in times.items()}
print(f"pictures made: {len(made)}")
print(f"quorvel-cli recover --method pictures: median {med['ours']:7.3f} s, {count['ours']} byte-exact")
print(f"photorec:                              median {med['photorec']:7.3f} s, {count['photorec']} byte-exact")
ratio = med["ours"] / med["photorec"]
print(f"time ours/PhotoRec: {ratio:.2f} (target <= 1.0); byte-exact ours/PhotoRec: {count['ours']}/{count['photorec']}")
sys.exit(0 if ratio <= 1.0 and count["ours"] >= count["photorec"] else 1)
PY
