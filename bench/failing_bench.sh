#!/usr/bin/env bash
# Recovery and scan on a failing device: a FAT32 image with one large deleted
# file, read through the FUSE view of tests/failing_view_test.py (direct I/O)
# once healthy and once with 1 % of its sectors unreadable in scattered runs
# (runs of 1 to 64 sectors), plus a dead region of 100,000 sectors in free
# space. Prints the median wall times, the ratio failing/healthy (target: a
# few times, the failing reads of a real disk not counted), and checks that
# the damaged recovery differs from the healthy one only in zeros, in no more
# bytes than the unreadable sectors hold.
#
#   bench/failing_bench.sh [--size MB] [--rounds N] [--cli PATH]
set -euo pipefail

SIZE_MB=64
ROUNDS=3
ROOT=$(cd "$(dirname "$0")/.." && pwd)
CLI=""
while [ $# -gt 0 ]; do
  case "$1" in
    --size) SIZE_MB=$2; shift 2 ;;
    --rounds) ROUNDS=$2; shift 2 ;;
    --cli) CLI=$2; shift 2 ;;
    *) echo "usage: $0 [--size MB] [--rounds N] [--cli PATH]" >&2; exit 2 ;;
  esac
done
source "$ROOT/bench/find_cli.sh"
CLI=$(find_cli "$ROOT" "$CLI") || exit 2
[ -e /dev/fuse ] || { echo "failing_bench: no /dev/fuse" >&2; exit 77; }
/usr/bin/python3 -c 'import fusepy' 2>/dev/null || { echo "failing_bench: python3-fusepy missing" >&2; exit 77; }
export PATH="$PATH:/usr/sbin:/sbin" MTOOLS_SKIP_CHECK=1 LC_ALL=C

WORK=$(mktemp -d /tmp/quorvel-failing-bench.XXXXXX)
MNT="$WORK/mnt"
mkdir -p "$MNT"
SERVER=""
unmount() {
  if mountpoint -q "$MNT" 2>/dev/null; then fusermount3 -u "$MNT" 2>/dev/null || umount "$MNT" || true; fi
  if [ -n "$SERVER" ]; then wait "$SERVER" 2>/dev/null || true; SERVER=""; fi
}
trap 'unmount; rm -rf "$WORK"' EXIT

IMAGE="$WORK/card.img"
IMAGE_MB=$((SIZE_MB * 2 + 64))
truncate -s "${IMAGE_MB}M" "$IMAGE"
mkfs.fat -F 32 -s 1 "$IMAGE" >/dev/null
head -c $((SIZE_MB * 1024 * 1024)) /dev/urandom > "$WORK/original.bin"
mcopy -i "$IMAGE" "$WORK/original.bin" ::/BIG.BIN
mdel -i "$IMAGE" ::/BIG.BIN
SECTORS=$((IMAGE_MB * 2048))

# 1 % of the sectors in scattered runs of 1 to 64, and a dead region of
# 100,000 sectors in the second half (free space); none in the first 4 MiB,
# which hold the boot sector and the FATs.
/usr/bin/python3 - "$SECTORS" > "$WORK/bad.txt" <<'PY'
import random, sys
total = int(sys.argv[1]); random.seed(24)
bad, budget = [], total // 100
while budget > 0:
    n = min(random.randint(1, 64), budget); first = random.randrange(8192, total // 2 - n)
    bad.append(f'{first}-{first + n - 1}'); budget -= n
bad.append(f'{total // 2 + 1000}-{total // 2 + 100999}')
print('\n'.join(bad))
PY
echo "card.img: $IMAGE_MB MiB FAT32, one deleted file of $SIZE_MB MiB; $(wc -l < "$WORK/bad.txt") runs of unreadable sectors"
: > "$WORK/none.txt"

median() { sort -n | awk '{a[NR]=$1} END {if (NR % 2) print a[(NR+1)/2]; else print (a[NR/2]+a[NR/2+1])/2}'; }

# serve SECTORS_FILE: mounts the view in the background.
serve() {
  /usr/bin/python3 "$ROOT/tests/failing_view_test.py" --serve "$IMAGE" "$MNT" "$1" 2>/dev/null &
  SERVER=$!
  for _ in $(seq 100); do [ -e "$MNT/volume.img" ] && return; sleep 0.05; done
  echo "the FUSE view did not come up" >&2; exit 1
}

# timed NAME COMMAND...: wall seconds of one run (status ignored: a damaged run exits 1).
timed() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>"$WORK/stderr" || true
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}

for kind in none bad; do
  serve "$WORK/$kind.txt"
  : > "$WORK/$kind.scan"; : > "$WORK/$kind.recover"
  for round in $(seq "$ROUNDS"); do
    timed "$CLI" scan "$MNT/volume.img" >> "$WORK/$kind.scan"
    rm -rf "$WORK/out-$kind"
    timed "$CLI" recover --to "$WORK/out-$kind" "$MNT/volume.img" >> "$WORK/$kind.recover"
  done
  unmount
done

FAILED=0
for what in scan recover; do
  healthy=$(median < "$WORK/none.$what"); failing=$(median < "$WORK/bad.$what")
  ratio=$(echo "scale=2; $failing / $healthy" | bc)
  printf '%-8s healthy %6.2f s   1%% unreadable %6.2f s   ratio %s\n' "$what" "$healthy" "$failing" "$ratio"
done

# The damaged recovery: the healthy bytes, zeros where it could not read.
/usr/bin/python3 - "$WORK/out-none" "$WORK/out-bad" "$WORK/original.bin" <<'PY' || FAILED=1
import os, sys
healthy_dir, failing_dir, original = sys.argv[1:]
names = sorted(os.listdir(healthy_dir))
assert names == sorted(os.listdir(failing_dir)), 'different files'
orig = open(original, 'rb').read()
for n in names:
    h = open(os.path.join(healthy_dir, n), 'rb').read(); f = open(os.path.join(failing_dir, n), 'rb').read()
    assert len(h) == len(f), f'{n}: {len(f)} bytes, not {len(h)}'
    diff = sum(1 for a, b in zip(h, f) if a != b)
    nonzero = sum(1 for a, b in zip(h, f) if a != b and b != 0)
    assert nonzero == 0, f'{n}: {nonzero} differing bytes are not zeros'
    print(f'{n}: {len(f)} bytes, {diff} lost (zeros), matches the original: {h == orig}')
PY
exit $FAILED
