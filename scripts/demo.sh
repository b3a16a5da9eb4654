#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job on a bundled sample
# volume: the desktop program when a display is available, else a deleted-file
# scan with quorvel-cli that prints the found files.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh

image=$(ls samples/ntfs.img 2>/dev/null || true)
[ -n "$image" ] || image=$(ls samples/*ntfs*.img 2>/dev/null | head -n 1 || true)
[ -n "$image" ] || image=$(ls samples/*.img 2>/dev/null | head -n 1 || true)
if [ -z "$image" ]; then
  echo "demo: no sample volume in samples/" >&2
  exit 1
fi

if [ -n "${DISPLAY:-}" ] && [ -x build/quorvel ]; then
  echo "demo: scanning $image in the desktop program"
  exec build/quorvel "./$image"
fi
echo "demo: deleted files on $image (quorvel-cli scan ./$image)"
exec build/quorvel-cli scan "./$image"
