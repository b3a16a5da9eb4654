#!/usr/bin/env bash
# Checks that no folder includes a header from a folder above it. The layers,
# lowest first:
#
#   base, resources < ui < volume < fat < exfat < ntfs < scan < recover < listview < cli, app
#   picture: a pure library over bytes, above base only (scan uses it)
#   thumbnail: above picture (wx's image handlers; app and cli use it)
#
# ntfs sits above fat and exfat: opening a volume decides between the three,
# and the volume load builds a FAT volume's bitmap from its FAT and reads an
# exFAT volume's allocation bitmap. exfat reads its FAT through fat's table. tests/, bench/ and
# fuzz/ may include anything. Prints every upward include and fails when
# there is one.
#
#   scripts/check-layers.sh [SOURCE_DIR]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

declare -A allowed=(
  [base]="base"
  [resources]="resources"
  [ui]="base resources ui"
  [volume]="base resources ui volume"
  [fat]="base resources ui volume fat"
  [exfat]="base resources ui volume fat exfat"
  [ntfs]="base resources ui volume fat exfat ntfs"
  [picture]="base picture"
  [scan]="base resources ui volume fat exfat ntfs picture scan"
  [recover]="base resources ui volume fat exfat ntfs picture scan recover"
  [listview]="base resources ui volume fat exfat ntfs picture scan recover listview"
  [thumbnail]="base picture thumbnail"
  [cli]="base resources ui volume fat exfat ntfs picture scan recover listview thumbnail cli"
  [app]="base resources ui volume fat exfat ntfs picture scan recover listview thumbnail app"
)

status=0
for folder in "${!allowed[@]}"; do
  [ -d "$folder" ] || continue
  for file in "$folder"/*.h "$folder"/*.cpp; do
    [ -f "$file" ] || continue
    while IFS= read -r line; do
      number=${line%%:*}
      included=${line#*:}
      included=${included#*\"}
      included=${included%%\"*}
      target=${included%%/*}
      [ "$target" = "$included" ] && continue  # a header without a folder (generated, or the same folder's own)
      [ -d "$target" ] || continue             # not one of the program's folders
      if [[ " ${allowed[$folder]} " != *" $target "* ]]; then
        echo "$file:$number: $folder/ includes $included from a folder above it" >&2
        status=1
      fi
    done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
  done
done
# Every folder of the program has its place in the layers.
for dir in */; do
  dir=${dir%/}
  case "$dir" in tests|bench|fuzz|scripts|samples|cmake|build*) continue ;; esac
  compgen -G "$dir/*.cpp" >/dev/null || compgen -G "$dir/*.h" >/dev/null || continue
  if [ -z "${allowed[$dir]+set}" ]; then
    echo "check-layers: $dir/ has no place in the layers (scripts/check-layers.sh)" >&2
    status=1
  fi
done
exit $status
