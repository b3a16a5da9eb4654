#!/usr/bin/env bash
# Drives the real desktop program under a virtual X server with a window
# manager, as a user would with keyboard and mouse, and checks what it does:
#   1. a sample given on the command line: splash, list, clipboard, sorting by
#      header clicks, select all, the saved list, print preview, help, About;
#   2. a FAT32 volume of many deleted files: the wait dialog on top of the
#      main window, Cancel keeping what was found, Scan again, and a recovery
#      of every file with its progress;
#   3. no argument: scan method, choose drive, Open Disk Image, the scan;
#   4. the cluster scan of a formatted volume: its format question, the saved
#      list and the recovered files, as quorvel-cli gives them;
#   5. the picture rescue of a formatted camera card: the list-style question,
#      the thumbnail view, the saved list as quorvel-cli gives it; a card of
#      dated pictures recovered with names by date from the recovery dialog;
#   6. the sequences of scripts/gui_test_tool.py (scenarios), which wait for
#      windows, files and the clipboard instead of sleeping.
# Screenshots of every window go to $GUI_TEST_SHOTS when it is set.
#   bash scripts/gui-test.sh [path/to/quorvel] [path/to/quorvel-cli]
set -euo pipefail
cd "$(dirname "$0")/.."
program=$(realpath "${1:-build/quorvel}")
cli=$(realpath "${2:-build/quorvel-cli}")
for tool in xvfb-run openbox xdotool xwininfo xprop xclip import convert compare mkfs.fat mcopy mdel python3; do
  command -v "$tool" >/dev/null || { echo "gui-test: $tool is missing (scripts/install-test-deps.sh)" >&2; exit 1; }
done
[ -x "$program" ] || { echo "gui-test: $program is not built" >&2; exit 1; }
[ -x "$cli" ] || { echo "gui-test: $cli is not built" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
shots=${GUI_TEST_SHOTS:-}
[ -z "$shots" ] || mkdir -p "$shots"

cat >"$work/inner.sh" <<'INNER'
#!/usr/bin/env bash
# Runs inside the virtual X server.
set -u
program=$1 cli=$2 work=$3 shots=$4 root=$5
tool="python3 $root/scripts/gui_test_tool.py"
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
mkdir -p "$HOME"
status=0
app=""
log=""

fail() { echo "gui-test: FAIL: $*" >&2; status=1; }
note() { echo "gui-test: $*"; }
shot() { [ -z "$shots" ] || import -window root "$shots/$1.png" 2>/dev/null || true; }

# The first window whose title matches, waited for up to $2 seconds.
wait_window() {
  local pattern=$1 limit=$2 id
  for _ in $(seq 1 $((limit * 20))); do
    id=$(xdotool search --onlyvisible --name "$pattern" 2>/dev/null | head -n 1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.05
  done
  return 1
}
wait_gone() {
  local pattern=$1 limit=$2
  for _ in $(seq 1 $((limit * 10))); do
    xdotool search --onlyvisible --name "$pattern" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  return 1
}
start_app() {
  log=$work/app-$(date +%s%N).log
  "$program" "$@" >"$log" 2>&1 &
  app=$!
}
stop_app() {
  [ -n "$app" ] || return 0
  kill "$app" 2>/dev/null
  wait "$app" 2>/dev/null
  app=""
  if grep -q 'assertion failed' "$log"; then fail "toolkit assertion:"; cat "$log" >&2; fi
}
main_window() { xdotool search --onlyvisible --name '^Varnholt' 2>/dev/null | head -n 1; }
activate() { xdotool windowactivate --sync "$1" 2>/dev/null; sleep 0.3; }
# The main window's client area, absolute: sets cx, cy.
client_origin() {
  local info
  info=$(xwininfo -id "$1")
  cx=$(echo "$info" | awk '/Absolute upper-left X/ {print $4}')
  cy=$(echo "$info" | awk '/Absolute upper-left Y/ {print $4}')
}
clipboard() { xclip -o -selection clipboard >"$1" 2>/dev/null; }
# Types a path into the file dialog that has the focus and confirms it.
type_path() {
  local dialog=$1 path=$2
  xdotool key ctrl+a
  xdotool type --delay 10 "$path"
  sleep 0.4
  for _ in 1 2 3 4 5; do
    xdotool key Return
    wait_gone "^$dialog\$" 2 && return 0
  done
  return 1
}
# Selects every row and copies their paths (right-click menu, Copy).
copy_rows() {
  local main=$1 out=$2
  activate "$main"
  client_origin "$main"
  xdotool key ctrl+a
  sleep 0.2
  xdotool mousemove $((cx + 300)) $((cy + 170)) click 3
  sleep 0.6
  xdotool key c
  sleep 0.5
  clipboard "$out"
}
# A click on a column heading (offsets of the default theme: menu bar and
# toolbar above the list, the columns' widths 200/180/80/140/...).
# Ctrl+S, a name, and the saved file compared with quorvel-cli's list.
# save_list LABEL EXPECTED SAVED [SHOT]: SHOT names a screenshot of the dialog.
save_list() {
  local label=$1 expected=$2 saved=$3 picture=${4:-}
  xdotool key ctrl+s
  if wait_window '^Save File List$' 10 >/dev/null; then
    sleep 0.5
    [ -z "$picture" ] || shot "$picture"
    type_path "Save File List" "$saved" || fail "$label: the save dialog did not close"
    sleep 0.5
    $tool same-text "$expected" "$saved" && note "$label: the saved list equals quorvel-cli's" ||
      fail "$label: the saved list differs from quorvel-cli's"
  else
    fail "$label: Ctrl+S showed no save dialog"
  fi
}

click_header() {
  local main=$1 column=$2 x width extra
  # The name and folder columns share the window's width beyond the seven
  # columns' own 905 pixels; the list's border and scroll bar take about 16.
  width=$(xwininfo -id "$main" | awk '/Width:/ {print $2}')
  extra=$((width - 905 - 16))
  [ "$extra" -gt 0 ] || extra=0
  case $column in
    name) x=100 ;; size) x=$((420 + extra)) ;; modified) x=$((530 + extra)) ;;
  esac
  activate "$main"
  xdotool key Escape  # a menu left open would take the click
  sleep 0.3
  client_origin "$main"
  # The pointer first, then the click: a press that comes with the move can
  # reach the heading before the toolkit knows the pointer is over it.
  xdotool mousemove $((cx + x)) $((cy + 79))
  sleep 0.3
  xdotool click 1
  sleep 0.8
}

# ---------------------------------------------------------------- 1. a sample on the command line
sample=$root/samples/fat16.img
"$cli" scan --format json "$sample" >"$work/fat16.json" 2>/dev/null
"$cli" scan --format list "$sample" >"$work/fat16.list" 2>/dev/null
start_app "$sample"
if splash=$(wait_window '^Quorvel Zevu$' 5); then
  shot 01-splash
  wait_gone '^Quorvel Zevu$' 5 || fail "the splash stayed longer than two seconds"
else
  fail "no splash picture at start"
fi
main=$(wait_window '^Varnholt' 20) || fail "the main window did not appear"
if [ -n "${main:-}" ]; then
  sleep 1
  activate "$main"
  shot 02-main-window
  if grep -q 'Gtk-CRITICAL\|Gtk-WARNING' "$log"; then fail "GTK warnings at start:"; cat "$log" >&2; fi

  # Edit > Copy: every found file's full path, CR LF each, in the order found.
  xdotool key ctrl+c
  sleep 0.5
  clipboard "$work/clip-all"
  $tool paths "$work/fat16.json" >"$work/expected-paths"
  $tool same-text "$work/expected-paths" "$work/clip-all" && note "Ctrl+C: the copied text" ||
    fail "Ctrl+C did not put the full paths on the clipboard"

  # Every row, as the CLI lists them.
  copy_rows "$main" "$work/rows"
  $tool same-set "$work/fat16.json" "$work/rows" || fail "the rows differ from the CLI's listing"

  # Header clicks: names A to Z, then Z to A; sizes smallest first; times newest first.
  for step in name:name-asc name:name-desc size:size-asc modified:time-desc; do
    click_header "$main" "${step%%:*}"
    [ "${step#*:}" = name-asc ] && shot 03-sorted-by-name
    copy_rows "$main" "$work/rows-${step#*:}"
    $tool check-order "$work/fat16.json" "${step#*:}" "$work/rows-${step#*:}" || fail "sorting ${step#*:}"
  done
  shot 04-select-all

  # File > Save File List: the saved-list format, as quorvel-cli writes it.
  activate "$main"
  save_list "Ctrl+S" "$work/fat16.list" "$work/saved.txt" 05-save-dialog

  # File > Print Preview: the first page holds title, headings, 20 entries and the footer.
  activate "$main"
  xdotool key alt+f
  sleep 0.5
  xdotool key v
  if preview=$(wait_window '^Print Preview' 10); then
    sleep 1.5
    shot 06-print-preview
    import -window "$preview" "$work/preview.png"
    $tool page-bands "$work/preview.png" "$root/tests/expected/print-preview-page1.png" ||
      fail "the print preview page is not the list's first page"
    activate "$preview"
    xdotool key Escape
    wait_gone '^Print Preview' 5 || fail "Esc did not close the print preview"
  else
    fail "Print Preview showed no window"
  fi

  # Help > Contents (F1) and the About box, closed with Enter.
  activate "$main"
  xdotool key F1
  if wait_window '^Quorvel Zevu Help' 10 >/dev/null; then
    sleep 1
    shot 07-help
  else
    fail "F1 opened no help"
  fi
  activate "$main"
  xdotool key alt+h
  sleep 0.5
  xdotool key a
  if about=$(wait_window '^About Quorvel Zevu$' 5); then
    shot 08-about
    activate "$about"
    xdotool key Return
    wait_gone '^About Quorvel Zevu$' 3 || fail "Enter did not close the About box"
  else
    fail "Help > About showed no About box"
  fi
fi
stop_app

# ---------------------------------------------------------------- 2. many deleted files
# Enough files that Cancel, clicked as soon as the wait dialog shows, comes
# while the scan still runs.
files=100000
tree=$work/tree
big=$work/big.img
$tool make-tree "$tree" $files 40
# A FAT deleted entry loses its first letter: F0000001.TXT comes back as ~0000001.TXT.
( cd "$tree" && find . -type f -exec md5sum {} + | sed 's|  \./[^/]*/F|  ~|' | sort -k2 ) >"$work/tree.md5"
mkfs.fat -C -F 32 -s 8 -n MANYFILES "$big" $((files * 12 + 65536)) >/dev/null
export MTOOLS_SKIP_CHECK=1
mcopy -s -i "$big" "$tree"/* ::/
for folder in "$tree"/*; do mdel -i "$big" "::/$(basename "$folder")/*"; done
rm -rf "$tree"
note "made a FAT32 volume with $files deleted files"

# The window manager's stacking order, every change of it, from before the
# start: the first scan may be over before a poll would see its dialog.
xprop -spy -root _NET_CLIENT_LIST_STACKING >"$work/stacking.log" 2>/dev/null &
spy=$!
sleep 0.3
start_app "$big"
main=$(wait_window '^Varnholt' 20) || fail "the main window did not appear"
wait_gone '^Wait$' 120 || fail "the first scan did not end"
sleep 0.5
kill $spy 2>/dev/null
wait $spy 2>/dev/null
if [ -n "${main:-}" ]; then
  # The windows in the order they appeared: the main window, the splash, the
  # wait dialog. The wait dialog must be the top window all the while.
  $tool stacking "$work/stacking.log" "$main" || fail "the wait dialog of the first scan was not on top"
  wait_gone '^Quorvel Zevu$' 5

  # Scan Again (F5) scans the same drive without asking; Cancel (Esc) in
  # its wait dialog stops it and keeps what was found.
  # The dialog is caught the moment the window manager stacks it, and its
  # Cancel button clicked.
  activate "$main"
  xprop -spy -root _NET_CLIENT_LIST_STACKING >"$work/rescan.log" 2>/dev/null &
  spy=$!
  sleep 0.3
  xdotool key F5
  wait=""
  for _ in $(seq 1 2000); do
    last=$(tail -n 1 "$work/rescan.log" | sed 's/.*# //; s/,//g')
    if [ "$(echo "$last" | wc -w)" -ge 2 ]; then wait=$(( $(echo "$last" | awk '{print $NF}') )); break; fi
    sleep 0.005
  done
  kill $spy 2>/dev/null
  wait $spy 2>/dev/null
  if [ -n "$wait" ] && info=$(xwininfo -id "$wait" 2>/dev/null); then
    x=$(echo "$info" | awk '/Absolute upper-left X/ {print $4}')
    y=$(echo "$info" | awk '/Absolute upper-left Y/ {print $4}')
    w=$(echo "$info" | awk '/Width:/ {print $2}')
    h=$(echo "$info" | awk '/Height:/ {print $2}')
    xdotool mousemove $((x + w / 2)) $((y + h - 27)) click 1
    shot 09-wait-dialog
    wait_gone '^Wait$' 30 || fail "the scan did not stop after Cancel"
  else
    fail "no wait dialog for Scan again"
  fi
  sleep 0.5
  activate "$main"
  xdotool key ctrl+c
  sleep 1
  clipboard "$work/clip-cancelled"
  found=$(grep -c $'\r$' "$work/clip-cancelled" || true)
  if [ "$found" -gt 0 ] && [ "$found" -lt $files ]; then
    note "Cancel kept the $found files found so far"
  else
    fail "after Cancel the list holds $found of $files files"
  fi

  # Scan again to the end: every file.
  xdotool key F5
  wait_window '^Wait$' 20 >/dev/null && wait_gone '^Wait$' 120
  sleep 1
  activate "$main"
  xdotool key ctrl+c
  sleep 1
  clipboard "$work/clip-full"
  found=$(grep -c $'\r$' "$work/clip-full" || true)
  [ "$found" -eq $files ] && note "Scan again found all $files files" || fail "Scan again found $found of $files files"

  # Select all, Ctrl+U, a destination: the progress shows and every file comes back.
  xdotool key ctrl+a
  sleep 0.3
  xdotool key ctrl+u
  # The note that the first letters were lost, then the destination.
  if note=$(wait_window '^Quorvel Zevu( for Windows)?$' 10); then
    shot 10-lost-letters-note
    activate "$note"
    xdotool key Return
  fi
  if dest=$(wait_window '^Recover file\(s\) to path$' 10); then
    shot 11-recover-to
    activate "$dest"
    xdotool key ctrl+a
    xdotool type --delay 5 "$work/recovered"
    xdotool key Return
    if wait_window '^Wait$' 30 >/dev/null; then
      sleep 1
      shot 12-recovery-progress
      wait_gone '^Wait$' 600 || fail "the recovery did not finish"
    else
      fail "no progress while recovering $files files"
    fi
    if summary=$(wait_window '^Quorvel Zevu( for Windows)?$' 30); then
      shot 13-recovery-summary
      activate "$summary"
      xdotool key Return
    fi
    ( cd "$work/recovered" && find . -maxdepth 1 -type f -exec md5sum {} + | sed 's|  \./|  |' | sort -k2 ) \
      >"$work/recovered.md5" 2>/dev/null
    cmp -s "$work/tree.md5" "$work/recovered.md5" && note "all $files files recovered with their contents" ||
      fail "the recovered files differ from the deleted ones ($(wc -l <"$work/recovered.md5") files)"
  else
    fail "Ctrl+U showed no destination dialog"
  fi
fi
stop_app
rm -f "$big"

# ---------------------------------------------------------------- 3. no argument: Open Disk Image
image=$root/samples/fat32.img
"$cli" scan --format json "$image" >"$work/fat32.json" 2>/dev/null
$tool paths "$work/fat32.json" >"$work/fat32-paths"
start_app
if method=$(wait_window '^File Scan Mode$' 20); then
  shot 14-scan-method
  activate "$method"
  xdotool key Return
  if choose=$(wait_window '^Choose Drive' 10); then
    sleep 0.5
    shot 15-choose-drive-empty
    activate "$choose"
    xdotool key alt+d
    if wait_window '^Open Disk Image$' 10 >/dev/null; then
      sleep 0.5
      xdotool key ctrl+l
      type_path "Open Disk Image" "$image" || fail "the Open Disk Image dialog did not close"
      sleep 0.5
      shot 16-choose-drive-image
      activate "$choose"
      xdotool key Return
      wait_gone '^Choose Drive' 5 || fail "Enter did not start the scan of the opened image"
      sleep 2
      main=$(main_window)
      activate "$main"
      xdotool key ctrl+c
      sleep 0.5
      clipboard "$work/clip-opened"
      $tool same-text "$work/fat32-paths" "$work/clip-opened" && note "Open Disk Image scanned the image" ||
        fail "the opened image's list differs from quorvel-cli's"
    else
      fail "Open Disk Image showed no file dialog"
    fi
  else
    fail "no choose-drive dialog after the scan method"
  fi
else
  fail "no scan-method dialog without an argument"
fi
stop_app

# ---------------------------------------------------------------- 4. the cluster scan of a formatted volume
image=$root/samples/ntfs-formatted.img
"$cli" scan --method cluster --format list "$image" >"$work/cluster.list" 2>/dev/null
"$cli" recover --method cluster --to "$work/cluster-cli" "$image" >/dev/null 2>&1
start_app
if method=$(wait_window '^File Scan Mode$' 20); then
  activate "$method"
  xdotool key Down   # the second choice: Cluster Scan
  sleep 0.3
  shot 17-scan-method-cluster
  xdotool key Return
  if choose=$(wait_window '^Choose Drive' 10); then
    activate "$choose"
    xdotool key alt+d
    if wait_window '^Open Disk Image$' 10 >/dev/null; then
      sleep 0.5
      xdotool key ctrl+l
      type_path "Open Disk Image" "$image" || fail "the Open Disk Image dialog did not close"
      sleep 0.5
      activate "$choose"
      xdotool key Return
      if format=$(wait_window '^Verify Filesystem Format$' 10); then
        sleep 0.5
        shot 18-filesystem-format
        activate "$format"
        xdotool key Return   # not reformatted: the volume is read as it is now
      else
        fail "the cluster scan did not ask how the volume was formatted"
      fi
      wait_gone '^Wait$' 60 || fail "the cluster scan did not end"
      sleep 1
      main=$(main_window)
      activate "$main"
      shot 19-cluster-scan-list
      save_list "Cluster Scan" "$work/cluster.list" "$work/cluster-saved.txt"

      # Every file recovered, as quorvel-cli recovers them: the notes about
      # lost names and hopeless files first, then the destination.
      activate "$main"
      xdotool key ctrl+a
      sleep 0.3
      xdotool key ctrl+u
      # A key pressed while the machine is busy may be lost: pressed again
      # while neither a note nor the destination dialog came.
      for _ in 1 2 3; do
        wait_window '^(Recover file\(s\) to path|Quorvel Zevu( for Windows)?)$' 5 >/dev/null && break
        activate "$main"
        xdotool key ctrl+u
      done
      for _ in 1 2 3; do
        wait_window '^Recover file\(s\) to path$' 1 >/dev/null && break
        if box=$(wait_window '^Quorvel Zevu( for Windows)?$' 5); then
          activate "$box"
          xdotool key Return
          sleep 0.3
        fi
      done
      if dest=$(wait_window '^Recover file\(s\) to path$' 10); then
        activate "$dest"
        xdotool key ctrl+a
        xdotool type --delay 5 "$work/cluster-gui"
        xdotool key Return
        if summary=$(wait_window '^Quorvel Zevu( for Windows)?$' 30); then
          activate "$summary"
          xdotool key Return
        fi
        # quorvel-cli's recovery manifest aside: the desktop program writes one only when asked.
        ( cd "$work/cluster-cli" && rm -f recovery.json && md5sum -- * | sort -k2 ) >"$work/cluster-cli.md5" 2>/dev/null
        ( cd "$work/cluster-gui" && md5sum -- * | sort -k2 ) >"$work/cluster-gui.md5" 2>/dev/null
        if [ -s "$work/cluster-cli.md5" ] && cmp -s "$work/cluster-cli.md5" "$work/cluster-gui.md5"; then
          note "Cluster Scan: $(wc -l <"$work/cluster-gui.md5") files recovered as quorvel-cli recovers them"
        else
          fail "the files recovered after the cluster scan differ from quorvel-cli's"
        fi
      else
        fail "Ctrl+U showed no destination dialog after the cluster scan"
      fi
    else
      fail "Open Disk Image showed no file dialog"
    fi
  else
    fail "no choose-drive dialog after choosing the cluster scan"
  fi
else
  fail "no scan-method dialog without an argument"
fi
stop_app

# ---------------------------------------------------------------- 5. the picture rescue in thumbnails
image=$root/samples/fat32-card-formatted.img
"$cli" scan --method pictures --thumbnails "$work/thumbs-cli" --format list "$image" >"$work/pictures.list" 2>/dev/null
start_app
if method=$(wait_window '^File Scan Mode$' 20); then
  activate "$method"
  xdotool key Down Down   # the third choice: Picture Rescue
  sleep 0.3
  xdotool key Return
  if choose=$(wait_window '^Choose Drive' 10); then
    activate "$choose"
    xdotool key alt+d
    if wait_window '^Open Disk Image$' 10 >/dev/null; then
      sleep 0.5
      xdotool key ctrl+l
      type_path "Open Disk Image" "$image" || fail "the Open Disk Image dialog did not close"
      sleep 0.5
      activate "$choose"
      xdotool key Return
      if format=$(wait_window '^Verify Filesystem Format$' 10); then
        sleep 0.5
        activate "$format"
        xdotool key Return
      else
        fail "the picture rescue did not ask how the volume was formatted"
      fi
      if style=$(wait_window '^List Style$' 10); then
        sleep 0.5
        shot 20-list-style
        activate "$style"
        xdotool key Return   # the thumbnails, chosen from the start
      else
        fail "the picture rescue did not ask for the list style"
      fi
      wait_gone '^Wait$' 60 || fail "the picture rescue did not end"
      sleep 1
      main=$(main_window)
      activate "$main"
      shot 21-picture-thumbnails
      import -window "$main" "$work/thumbnails.png" 2>/dev/null
      # The thumbnail view: its blue-green field, and the pictures' own colours on it.
      $tool thumbnail-view "$work/thumbnails.png" &&
        note "Picture Rescue: the thumbnails are shown" ||
        fail "the picture rescue showed no thumbnails"
      save_list "Picture Rescue" "$work/pictures.list" "$work/pictures-saved.txt"
    else
      fail "Open Disk Image showed no file dialog"
    fi
  else
    fail "no choose-drive dialog after choosing the picture rescue"
  fi
else
  fail "no scan-method dialog without an argument"
fi
stop_app

# ---------------------------------------------------------------- 5b. names by date in the recovery dialog
# A card of two pictures dated by exiftool, quick-formatted: carved, recovered
# with the dialog's choice of names by when they were taken and the camera.
dated=$work/dated
mkdir -p "$dated/pics"
( cd "$dated/pics" && convert -size 90x60 plasma:fractal a.jpg && convert -size 60x90 plasma:fractal b.jpg &&
  exiftool -q -overwrite_original -Make='NIKON CORPORATION' -Model='NIKON D70' \
    '-DateTimeOriginal=2008:10:22 16:28:05' a.jpg &&
  exiftool -q -overwrite_original -Make=Apple '-Model=iPhone 12' '-DateTimeOriginal=2021:03:04 05:06:07' b.jpg ) &&
  mkfs.fat -C -F 32 -s 1 "$dated/card.img" 40960 >/dev/null && mcopy -i "$dated/card.img" "$dated"/pics/*.jpg ::/ &&
  mkfs.fat -F 32 -s 1 "$dated/card.img" >/dev/null 2>&1 || fail "could not make the dated card"
start_app
if method=$(wait_window '^File Scan Mode$' 20); then
  activate "$method"
  xdotool key Down Down   # Picture Rescue
  sleep 0.3
  xdotool key Return
  if choose=$(wait_window '^Choose Drive' 10); then
    activate "$choose"
    xdotool key alt+d
    if wait_window '^Open Disk Image$' 10 >/dev/null; then
      sleep 0.5
      xdotool key ctrl+l
      type_path "Open Disk Image" "$dated/card.img" || fail "the Open Disk Image dialog did not close"
      sleep 0.5
      activate "$choose"
      xdotool key Return
      if format=$(wait_window '^Verify Filesystem Format$' 10); then
        sleep 0.5; activate "$format"; xdotool key Return
      fi
      if style=$(wait_window '^List Style$' 10); then
        sleep 0.5; activate "$style"; xdotool key Return
      fi
      wait_gone '^Wait$' 60 || fail "the picture rescue did not end"
      sleep 1
      main=$(main_window)
      activate "$main"
      xdotool key ctrl+a
      sleep 0.3
      xdotool key ctrl+u
      if note=$(wait_window '^Quorvel Zevu( for Windows)?$' 10); then
        activate "$note"
        xdotool key Return
      fi
      if dest=$(wait_window '^Recover file\(s\) to path$' 10); then
        activate "$dest"
        xdotool key ctrl+a
        xdotool type --delay 5 "$dated/out"
        xdotool key alt+n   # Name pictures ... by the date they were taken
        sleep 0.3
        shot 22-recover-by-date
        xdotool key Return
        if summary=$(wait_window '^Quorvel Zevu( for Windows)?$' 30); then
          activate "$summary"
          xdotool key Return
        fi
        names=$(cd "$dated/out" 2>/dev/null && ls | sort | tr '\n' '|')
        [ "$names" = "2008-10-22 16.28.05 NIKON D70.jpg|2021-03-04 05.06.07 Apple iPhone 12.jpg|" ] &&
          note "the recovery dialog named the carved pictures by date and camera" ||
          fail "names by date: got '$names'"
      else
        fail "no destination dialog after a picture rescue"
      fi
    fi
  fi
fi
stop_app

# ---------------------------------------------------------------- 6. the sequences of the Python helper
# A single-file recovery of a '?' name, settings across a restart, a pattern
# with '?', New Scan after an empty deleted-file scan, the thumbnail grid of
# 1,000 pictures: each step waits for what it needs to see.
$tool scenarios "$program" "$cli" "$work" "$shots" || status=1
exit $status
INNER
chmod +x "$work/inner.sh"

run() {
  xvfb-run -a -s "-screen 0 1280x1024x24" bash -c \
    'openbox >/dev/null 2>&1 & wm=$!; sleep 1; "$@"; rc=$?; kill $wm 2>/dev/null; exit $rc' _ \
    "$work/inner.sh" "$program" "$cli" "$work" "$shots" "$PWD"
}
if run; then
  echo "gui-test: ok"
else
  echo "gui-test: FAILED" >&2
  exit 1
fi
