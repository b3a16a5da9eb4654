# Sourced by the benchmarks.
#
#   CLI=$(find_cli "$ROOT" "$CLI") || exit 2
#
# The absolute path of the quorvel-cli given (when not empty), else of the
# first one built under ROOT (build/, then the other build-* folders); a
# message and a failing status when there is none.
find_cli() {
  local root=$1 cli=${2:-} candidate
  if [ -z "$cli" ]; then
    for candidate in "$root"/build/quorvel-cli "$root"/build-*/quorvel-cli; do
      if [ -x "$candidate" ]; then cli=$candidate; break; fi
    done
  fi
  if [ ! -x "$cli" ]; then
    echo "no quorvel-cli found; build it or pass --cli PATH" >&2
    return 2
  fi
  echo "$(cd "$(dirname "$cli")" && pwd)/$(basename "$cli")"
}
