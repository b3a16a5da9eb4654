#!/usr/bin/env bash
# Starts the desktop program under a virtual X server with a sample volume as
# its drive argument, checks that it comes up with its main window and is still
# running, takes a screenshot, and closes it. Also checks that a malformed drive
# argument ends the program with status 2. Exit status non-zero on failure.
#   bash scripts/gui-smoke.sh [path/to/quorvel] [image]
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-build/quorvel}
image=${2:-}
if [ -z "$image" ]; then
  image=$(ls samples/*ntfs*.img 2>/dev/null | head -n 1 || true)
  [ -n "$image" ] || image=$(ls samples/*.img 2>/dev/null | head -n 1 || true)
fi
[ -x "$program" ] || { echo "gui-smoke: $program is not built" >&2; exit 1; }
[ -n "$image" ] && [ -f "$image" ] || { echo "gui-smoke: no sample image" >&2; exit 1; }
command -v xvfb-run >/dev/null || { echo "gui-smoke: xvfb-run is missing (scripts/install-test-deps.sh)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/inner.sh" <<'INNER'
#!/usr/bin/env bash
# Runs inside the virtual X server.
set -u
program=$1 image=$2 work=$3
status=0
"$program" 'D:\TEMP' >"$work/bad.out" 2>&1 &
bad=$!
# The error box waits for an answer: press Return in it.
for _ in $(seq 1 50); do
  box=$(xdotool search --name '^Error$' 2>/dev/null | head -n 1)
  if [ -n "$box" ]; then
    sleep 0.5
    xdotool windowfocus "$box" 2>/dev/null; xdotool key Return
    break
  fi
  kill -0 "$bad" 2>/dev/null || break
  sleep 0.2
done
kill -0 "$bad" 2>/dev/null && { sleep 2; kill "$bad" 2>/dev/null; }
wait "$bad"; rc=$?
if [ "$rc" -ne 2 ]; then echo "gui-smoke: bad drive argument ended with status $rc, not 2" >&2; status=1; fi

"$program" "$image" >"$work/run.out" 2>&1 &
pid=$!
found=""
for _ in $(seq 1 60); do
  sleep 0.5
  kill -0 "$pid" 2>/dev/null || break
  if xwininfo -root -tree 2>/dev/null | grep -q 'Quorvel Zevu'; then found=yes; break; fi
done
sleep 2
if [ -z "$found" ]; then echo "gui-smoke: the main window did not appear" >&2; status=1; fi
if ! kill -0 "$pid" 2>/dev/null; then echo "gui-smoke: the program is not running" >&2; cat "$work/run.out" >&2; status=1; fi
if grep -q 'assertion failed' "$work/run.out"; then echo "gui-smoke: toolkit assertion:" >&2; cat "$work/run.out" >&2; status=1; fi
import -window root "$work/screen.png" 2>/dev/null || { echo "gui-smoke: no screenshot" >&2; status=1; }
if [ -s "$work/screen.png" ]; then
  colours=$(identify -format '%k' "$work/screen.png" 2>/dev/null || echo 0)
  if [ "${colours:-0}" -lt 4 ]; then echo "gui-smoke: the screen is blank" >&2; status=1; fi
  cp "$work/screen.png" "${GUI_SMOKE_SCREENSHOT:-/dev/null}" 2>/dev/null || true
fi
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
exit $status
INNER
chmod +x "$work/inner.sh"
if xvfb-run -a -s "-screen 0 1280x800x24" "$work/inner.sh" "$program" "$image" "$work"; then
  echo "gui-smoke: ok ($image)"
else
  echo "gui-smoke: FAILED" >&2
  exit 1
fi
