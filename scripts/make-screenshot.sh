#!/usr/bin/env bash
# Takes the screenshot that the AppStream description shows: the desktop
# program under a virtual X server with a window manager, after scanning the
# NTFS sample, its main window at 1024 x 768. Writes
# resources/desktop/main-window.png (committed; look at it before committing).
#   bash scripts/make-screenshot.sh [path/to/quorvel] [output.png]
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-build/quorvel}
out=${2:-resources/desktop/main-window.png}
[ -x "$program" ] || { echo "make-screenshot: $program is not built" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/inner.sh" <<'INNER'
#!/usr/bin/env bash
set -euo pipefail
program=$1 out=$2 work=$3
openbox >/dev/null 2>&1 &
sleep 1
HOME=$work "$program" ./samples/ntfs.img >"$work/run.out" 2>&1 &
pid=$!
window=""
# The main window's title ends with the product name; the splash has none.
for _ in $(seq 1 60); do
  sleep 0.5
  window=$(xdotool search --onlyvisible --name 'Quorvel Zevu™$' 2>/dev/null | head -n 1 || true)
  [ -n "$window" ] && break
done
[ -n "$window" ] || { echo "make-screenshot: no main window" >&2; cat "$work/run.out" >&2; exit 1; }
sleep 4  # the splash goes and the scan ends
xdotool windowsize "$window" 1024 768
sleep 1
import -window "$window" "$out"
kill "$pid" 2>/dev/null || true
INNER
xvfb-run -a -s "-screen 0 1280x900x24" bash "$work/inner.sh" "$program" "$work/shot.png" "$work"
convert "$work/shot.png" -strip -define png:exclude-chunks=date,time "PNG24:$out"
identify "$out"
