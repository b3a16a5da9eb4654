#!/usr/bin/env bash
# Whole-volume outputs of quorvel-cli against the saved expected outputs.
#
#   check-outputs.sh QUORVEL_CLI           compare (exit 1 on the first difference)
#   check-outputs.sh QUORVEL_CLI --save    write the expected outputs anew
#
# For every sample volume (samples/*.img) and every third-party volume of the
# corpus (../shared/corpus, or $QUORVEL_CORPUS_DIR; skipped when absent) it
# records what `info`, `scan --format json` and `recover` print (stdout,
# stderr, exit status) and the name, size, mode, time and SHA-256 of every file
# `recover` writes, in tests/expected/outputs/NAME.txt. Paths that differ from
# run to run (the image, the destination) are replaced by IMG and DEST.
set -euo pipefail
cd "$(dirname "$0")/.."

cli=${1:?usage: check-outputs.sh QUORVEL_CLI [--save]}
mode=${2:-compare}
cli=$(cd "$(dirname "$cli")" && pwd)/$(basename "$cli")
expected_dir=tests/expected/outputs
corpus=${QUORVEL_CORPUS_DIR:-../shared/corpus}

export TZ=UTC LC_ALL=C.UTF-8
# Sanitizer builds may report on stderr; they must not end the run here.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}

work=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-outputs-XXXXXX")
trap 'rm -rf "$work"' EXIT

# The image is attached to the first free letter, after the machine's own
# drives. Where a private mount namespace can be had (root), the CLI runs in
# one that hides the machine's block devices, so that a loop device another
# program attaches meanwhile does not move the letters.
runner=("$cli")
if unshare -m sh -c 'mount -t tmpfs none /sys/class/block' 2>/dev/null; then
  runner=(unshare -m sh -c 'mount -t tmpfs none /sys/class/block && exec "$0" "$@"' "$cli")
fi

# Runs the CLI; prints a section with its exit status, stdout and stderr,
# the image path and the destination replaced.
run_section() {
  local title=$1 image=$2 dest=$3
  shift 3
  local status=0
  "${runner[@]}" "$@" >"$work/out" 2>"$work/err" </dev/null || status=$?
  echo "== $title (exit $status)"
  echo "-- stdout"
  normalise "$image" "$dest" <"$work/out"
  echo "-- stderr"
  normalise "$image" "$dest" <"$work/err"
}

normalise() {
  local image=$1 dest=$2
  # Literal replacement of the two paths (they contain no newline).
  # The JSON list names the image by its absolute path: that goes first.
  IMAGEABS="$(realpath "$image")" IMAGE="$image" DEST="$dest" \
    perl -pe 's/\Q$ENV{IMAGEABS}\E/IMG/g; s/\Q$ENV{IMAGE}\E/IMG/g; s/\Q$ENV{DEST}\E/DEST/g if length $ENV{DEST}'
}

record_volume() {
  local image=$1
  local dest="$work/recovered"
  rm -rf "$dest"
  mkdir -p "$dest"
  run_section "info" "$image" "" info "$image"
  run_section "scan --format json" "$image" "" scan --format json "$image"
  run_section "recover" "$image" "$dest" recover --to "$dest" "$image"
  # The manifest, its time of writing left out; then every other file.
  echo "-- manifest"
  if [ -f "$dest/recovery.json" ]; then
    sed -E 's/"created":"[^"]*"/"created":TIME/' "$dest/recovery.json" | normalise "$image" "$(realpath "$dest")"
  fi
  echo "-- files written"
  (cd "$dest" && find . -type f ! -path ./recovery.json -print0 | sort -z | while IFS= read -r -d '' f; do
    printf '%s %s %s %s %s\n' "$(sha256sum <"$f" | cut -d' ' -f1)" "$(stat -c '%s %a' "$f")" \
      "$(date -u -r "$f" +%Y-%m-%dT%H:%M:%S)" "${f#./}"
  done)
}

# NAME IMAGE pairs: the samples as they are, the corpus unpacked into $work.
volumes=()
for img in samples/*.img; do
  volumes+=("$(basename "$img" .img)" "$img")
done
if [ -d "$corpus" ]; then
  for z in "$corpus"/*.zip; do
    [ -f "$z" ] || continue
    name=$(basename "$z" .zip)
    mkdir -p "$work/corpus/$name"
    unzip -q -o "$z" '*.dd' -d "$work/corpus/$name"
    volumes+=("$name" "$(find "$work/corpus/$name" -name '*.dd' | head -n 1)")
  done
  for g in "$corpus"/*.gz; do
    [ -f "$g" ] || continue
    name=$(basename "$g" .gz)
    gunzip -c "$g" >"$work/corpus/$name"
    volumes+=("${name%.raw}" "$work/corpus/$name")
  done
else
  echo "check-outputs: no corpus at $corpus; only the samples are compared" >&2
fi

mkdir -p "$expected_dir"
failed=0
for ((i = 0; i < ${#volumes[@]}; i += 2)); do
  name=${volumes[i]}
  image=${volumes[i + 1]}
  record_volume "$image" >"$work/$name.txt"
  if [ "$mode" = "--save" ]; then
    cp "$work/$name.txt" "$expected_dir/$name.txt"
    echo "saved $expected_dir/$name.txt"
  elif ! diff -u "$expected_dir/$name.txt" "$work/$name.txt"; then
    echo "check-outputs: $name differs from $expected_dir/$name.txt" >&2
    failed=1
  else
    echo "same: $name"
  fi
done
exit $failed
