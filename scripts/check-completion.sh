#!/usr/bin/env bash
# Checks the bash completion of quorvel-cli (resources/completion/quorvel-cli)
# on a table of command lines: what it offers after each. The drive letters
# come from `quorvel-cli drives`: first from a stand-in that prints a table of
# two drives as the real one prints it, then from the quorvel-cli in DIR. The
# options and their values come from the help of the quorvel-cli in DIR.
#   bash scripts/check-completion.sh DIR
set -uo pipefail
cd "$(dirname "$0")/.."
real_dir="$(cd "${1:?the directory of quorvel-cli}" && pwd)"
source resources/completion/quorvel-cli

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
cat >"$work/bin/quorvel-cli" <<TABLE
#!/bin/sh
[ "\$2" = --help ] && exec '$real_dir/quorvel-cli' "\$@"
[ "\$1" = drives ] || exit 2
printf '%-4s %-10s %-6s %s\\n' 'C:\\' fixed NTFS /dev/sda1 'E:\\' removable FAT32 /dev/sdc1
TABLE
chmod +x "$work/bin/quorvel-cli"
PATH="$work/bin:$PATH"
mkdir "$work/dest" "$work/dest2"
: >"$work/card.img"
cd "$work"

# What the completion offers for the words of a command line, the last one
# being completed: sorted, one line.
offers() {
  COMP_WORDS=(quorvel-cli "$@")
  COMP_CWORD=$(($# ))
  COMPREPLY=()
  _quorvel_cli
  printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//'
}

status=0
check() {
  local expected=$1
  shift
  local got
  got=$(offers "$@")
  if [ "$got" != "$expected" ]; then
    echo "check-completion: after 'quorvel-cli $*': '$got', expected '$expected'" >&2
    status=1
  fi
}

# Each of the words in $1 is offered (others may be too).
check_has() {
  local word got
  got=" $(offers "${@:2}") "
  for word in $1; do
    [[ $got == *" $word "* ]] || { echo "check-completion: after 'quorvel-cli ${*:2}': no '$word' in '$got'" >&2; status=1; }
  done
}
# None of the words in $1 is offered.
check_lacks() {
  local word got
  got=" $(offers "${@:2}") "
  for word in $1; do
    [[ $got != *" $word "* ]] || { echo "check-completion: after 'quorvel-cli ${*:2}': '$word' offered" >&2; status=1; }
  done
}

check "--help --version drives info recover scan" ""
check "recover" "re"
check "--help --version" "--"
check_has "--format --help --method --output --partition --pattern --previous-format --skip-temp --strict --thumbnails --version" scan --
check_lacks "--allow-same-volume --entry --to" scan --
check_has "--allow-same-volume --entry --help --method --partition --pattern --previous-format --skip-temp --strict --to --version" recover --
check_lacks "--format --output --thumbnails" recover --
check_has "--help --strict --version" info --
check_lacks "--method --to" info --
check "--help --version" drives --
check "--to" recover --t
check "cluster" scan --method c
check "deleted" recover --strict --method d
check "json" scan --format j
check "FAT12 FAT16 FAT32" scan --previous-format FAT
check "dest dest2" recover --to de
check "dest dest2" scan --method pictures --thumbnails de
check "card.img" scan --output ca
check "" scan --pattern ""
check "card.img" scan --strict ca
check "" recover --entry ""
check "" scan --partition ""
check "./card.img" scan ./ca
check "C: E: bin card.img dest dest2" scan ""
check "E:" info E
check "C:" recover --to dest C
check "card.img" recover --to dest c
# The real table: whatever drives this machine has are offered.
PATH="$real_dir:$PATH"
for letter in $(quorvel-cli drives 2>/dev/null | sed -n 's/^\([C-Z]:\)\\ .*/\1/p'); do
  [[ " $(offers scan "") " == *" $letter "* ]] || { echo "check-completion: drive $letter not offered" >&2; status=1; }
done
[ "$status" -eq 0 ] && echo "check-completion: good"
exit "$status"
