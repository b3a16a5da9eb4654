#!/usr/bin/env bash
# Checks the Debian packages that scripts/package.sh built: unpacks them into
# a clean tree and compares their files with tests/expected/package-files.txt,
# checks their dependencies (from dpkg-shlibdeps), runs the programs from the
# tree (--version, a scan, --thumbnails through the worker under lib/quorvel/),
# and validates the desktop entry, the AppStream description, the manual pages,
# the icons and the bash completion as installed. Exit status non-zero on any
# failure; each one is named.
#   bash scripts/check-package.sh [build-pkg]
set -uo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-pkg}
expected=tests/expected/package-files.txt
version=$(sed -n 's/^project(QuorvelZevu VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
status=0
fail() { echo "check-package: $*" >&2; status=1; }

shopt -s nullglob
debs=("$dir"/quorvel*.deb)
[ "${#debs[@]}" -gt 0 ] || { echo "check-package: no packages in $dir (scripts/package.sh)" >&2; exit 1; }

tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
listed="$tree/listed.txt"
: >"$listed"
for deb in "${debs[@]}"; do
  name=$(dpkg-deb -f "$deb" Package)
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$name: version $(dpkg-deb -f "$deb" Version), not $version"
  depends=$(dpkg-deb -f "$deb" Depends)
  case "$depends" in
    *libc6*libblkid1* | *libblkid1*libc6*) ;;
    *) fail "$name: dependencies not from dpkg-shlibdeps: '$depends'" ;;
  esac
  [[ "$depends" == *libewf2* ]] || fail "$name: no dependency on libewf2 (E01 images): '$depends'"
  if [ "$name" = quorvel-cli ] && [[ "$depends" == *libwx* ]]; then
    fail "quorvel-cli depends on wxWidgets: $depends"
  fi
  dpkg-deb -c "$deb" | awk -v p="$name" '$1 !~ /^d/ { sub(/^\.\//, "/", $6); print p ": " $6 }' >>"$listed"
  dpkg-deb -x "$deb" "$tree/root"
done
if ! diff -u "$expected" <(LC_ALL=C sort "$listed") >"$tree/files.diff"; then
  fail "the packages' files differ from $expected:"
  cat "$tree/files.diff" >&2
fi

root="$tree/root"
usr="$root/usr"
# The program and its version, then the libraries it runs with.
run_version() {
  local out
  out=$("$usr/bin/$1" --version 2>&1)
  [ "$(sed -n 1p <<<"$out")" = "$1 $version" ] || fail "$1 --version printed '$out', not '$1 $version' first"
  [[ "$(sed -n 2p <<<"$out")" == "libblkid "*", libewf "* ]] || fail "$1 --version names no libraries: '$out'"
}
if [ -x "$usr/bin/quorvel-cli" ]; then
  run_version quorvel-cli
  "$usr/bin/quorvel-cli" scan ./samples/ntfs.img >"$tree/scan.txt" 2>"$tree/scan.err" ||
    fail "quorvel-cli from the package could not scan samples/ntfs.img: $(cat "$tree/scan.err")"
  cmp -s "$tree/scan.txt" <(build/quorvel-cli scan ./samples/ntfs.img 2>/dev/null) ||
    [ ! -x build/quorvel-cli ] || fail "quorvel-cli from the package lists samples/ntfs.img differently from build/"
fi
if [ -x "$usr/bin/quorvel" ]; then
  run_version quorvel
  # The thumbnail worker is found from the program's place in the tree.
  mkdir -p "$tree/thumbs"
  if "$usr/bin/quorvel-cli" scan --method pictures --thumbnails "$tree/thumbs" ./samples/fat32-card.img >/dev/null 2>"$tree/thumbs.err"; then
    [ -n "$(ls "$tree/thumbs")" ] || fail "quorvel-cli --thumbnails wrote no thumbnail through the packaged worker"
  else
    fail "quorvel-cli --thumbnails failed with the packaged worker: $(cat "$tree/thumbs.err")"
  fi
  for entry in "$usr"/share/applications/*.desktop; do
    desktop-file-validate "$entry" >"$tree/desktop.txt" 2>&1 && [ ! -s "$tree/desktop.txt" ] ||
      fail "desktop-file-validate: $(cat "$tree/desktop.txt")"
    grep -qx 'Exec=quorvel' "$entry" || fail "$entry does not start the program without arguments"
    icon=$(sed -n 's/^Icon=//p' "$entry")
    for size in 16 22 24 32 48 64 128 256; do
      png="$usr/share/icons/hicolor/${size}x${size}/apps/$icon.png"
      [ "$(identify -format '%wx%h' "$png" 2>/dev/null)" = "${size}x${size}" ] || fail "no ${size}x${size} icon $png"
    done
  done
  for metainfo in "$usr"/share/metainfo/*.metainfo.xml; do
    appstreamcli validate --no-net --pedantic "$metainfo" >"$tree/metainfo.txt" 2>&1 ||
      fail "appstreamcli validate: $(cat "$tree/metainfo.txt")"
    grep -q 'Validation was successful.$' "$tree/metainfo.txt" || fail "appstreamcli validate: $(cat "$tree/metainfo.txt")"
  done
fi
for page in "$usr"/share/man/man1/*.1.gz; do
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
  zcat "$page" | grep -q "@VERSION@" && fail "$(basename "$page"): the version was not filled in"
done
completion="$usr/share/bash-completion/completions/quorvel-cli"
[ -f "$completion" ] && { bash -n "$completion" || fail "the bash completion does not parse"; }

[ "$status" -eq 0 ] && echo "check-package: ${#debs[@]} packages, $(wc -l <"$listed") files: good"
exit "$status"
