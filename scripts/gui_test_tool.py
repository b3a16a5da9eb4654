#!/usr/bin/env python3
"""Helpers of scripts/gui-test.sh: what the desktop program should have put on
the clipboard or in a file, checks of sort orders, and the reading of a print
preview page from a screenshot.

    gui_test_tool.py paths LISTING.json            all full paths, CR LF each
    gui_test_tool.py same-text EXPECTED GOT          equal, whatever drive letters

    gui_test_tool.py check-order LISTING.json KEY CLIPBOARD
                     KEY: name-asc name-desc size-asc time-desc
    gui_test_tool.py same-set LISTING.json CLIPBOARD
    gui_test_tool.py page-bands SCREENSHOT.png [REFERENCE.png [SAVE-PAGE.png]]
    gui_test_tool.py make-tree DIR FILES FOLDERS
    gui_test_tool.py stacking SPY.log MAIN-WINDOW-ID
    gui_test_tool.py thumbnail-view SCREENSHOT.png [MIN-PICTURE-PIXELS]
"""
import json
import os
import re
import subprocess
import sys


# The drive letter a volume gets depends on the disks this machine has: the
# program and quorvel-cli may give the same image different letters.
DRIVE = re.compile(r"(^|\t)[A-Z]:\\", re.M)


def without_drives(text):
    return DRIVE.sub(r"\1?:\\", text)


def load_listing(path):
    with open(path, encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.strip()]


def full_path(entry):
    directory = without_drives(entry["directory"])
    return directory + ("" if directory.endswith("\\") else "\\") + entry["name"]


def clipboard_lines(path):
    with open(path, "rb") as f:
        text = f.read().decode("utf-8")
    if text and not text.endswith("\r\n"):
        raise SystemExit("clipboard text does not end with CR LF")
    return without_drives(text).split("\r\n")[:-1] if text else []


def cmd_paths(listing):
    sys.stdout.buffer.write("".join(full_path(e) + "\r\n" for e in load_listing(listing)).encode("utf-8"))


def cmd_same_text(expected, got):
    with open(expected, "rb") as a, open(got, "rb") as b:
        if without_drives(a.read().decode("utf-8")) != without_drives(b.read().decode("utf-8")):
            raise SystemExit("%s differs from %s" % (got, expected))


def cmd_same_set(listing, clipboard):
    expected = sorted(full_path(e) for e in load_listing(listing))
    got = sorted(clipboard_lines(clipboard))
    if expected != got:
        raise SystemExit("rows differ from the CLI's listing: %d expected, %d shown" % (len(expected), len(got)))
    print("rows: %d, the same as the CLI's listing" % len(got))


def cmd_check_order(listing, key, clipboard):
    entries = load_listing(listing)
    by_path = {}
    for e in entries:
        by_path.setdefault(full_path(e), []).append(e)
    if any(len(v) > 1 for v in by_path.values()):
        raise SystemExit("the sample lists a path twice; choose another sample")
    rows = [by_path[p][0] for p in clipboard_lines(clipboard)]
    if len(rows) != len(entries):
        raise SystemExit("%d rows shown, %d entries listed" % (len(rows), len(entries)))
    keys = {
        "name-asc": lambda e: e["name"].lower(),
        "name-desc": lambda e: e["name"].lower(),
        "size-asc": lambda e: e["size"],
        "time-desc": lambda e: e["modified"] or "",
    }[key]
    values = [keys(e) for e in rows]
    descending = key.endswith("desc")
    for a, b in zip(values, values[1:]):
        if (a < b) if descending else (a > b):
            raise SystemExit("rows are not in %s order: %r before %r" % (key, a, b))
    print("order %s: %d rows" % (key, len(rows)))


def gray_pixels(png):
    size = subprocess.run(["identify", "-format", "%w %h", png], capture_output=True, text=True, check=True).stdout
    width, height = (int(v) for v in size.split())
    raw = subprocess.run(["convert", png, "-colorspace", "gray", "-depth", "8", "gray:-"],
                         capture_output=True, check=True).stdout
    return width, height, raw


def find_page(width, height, raw):
    """The largest rectangle of pure white: the previewed sheet of paper."""
    best = None
    for y in range(0, height, 4):
        row = raw[y * width:(y + 1) * width]
        x = 0
        while x < width:
            if row[x] >= 250:
                start = x
                while x < width and row[x] >= 250:
                    x += 1
                if best is None or x - start > best[1] - best[0]:
                    best = (start, x, y)
            else:
                x += 1
    if best is None:
        raise SystemExit("no page in the screenshot")
    left, right, y = best
    column = left + (right - left) // 50  # inside the margin, left of any text
    top = y
    while top > 0 and raw[(top - 1) * width + column] >= 250:
        top -= 1
    bottom = y
    while bottom + 1 < height and raw[(bottom + 1) * width + column] >= 250:
        bottom += 1
    return left, top, right, bottom + 1


def cmd_page_bands(screenshot, reference=None, save=None):
    width, height, raw = gray_pixels(screenshot)
    left, top, right, bottom = find_page(width, height, raw)
    page_width = right - left
    if page_width < 200:
        raise SystemExit("the page is too small to read (%d pixels wide)" % page_width)
    # Lines of text: runs of rows with ink. An entry's path and fields are the
    # closest lines on the page; anything more than half as far again apart
    # starts a new group.
    ink = []
    for y in range(top, bottom):
        row = raw[y * width + left:y * width + right]
        ink.append(any(v < 160 for v in row))
    lines = []
    y = 0
    while y < len(ink):
        if ink[y]:
            start = y
            while y < len(ink) and ink[y]:
                y += 1
            lines.append((start, y))
        else:
            y += 1
    gaps = [b[0] - a[1] for a, b in zip(lines, lines[1:])]
    gap = 1.5 * min(gaps) if gaps else 0
    groups = []
    for line in lines:
        if groups and line[0] - groups[-1][-1][1] < gap:
            groups[-1].append(line)
        else:
            groups.append([line])
    shape = [len(g) for g in groups]
    print("page %dx%d at %d,%d: %d lines in %d groups %s" % (page_width, bottom - top, left, top, len(lines),
                                                             len(groups), shape))
    # Title, headings, twenty entries of two lines each, the footer.
    if len(lines) != 43 or shape != [1, 1] + [2] * 20 + [1]:
        raise SystemExit("the page does not show a title, headings, 20 entries of two lines and a footer")
    if save or reference:
        page = "/tmp/gui-test-page-%d.png" % os.getpid()
        subprocess.run(["convert", screenshot, "-crop", "%dx%d+%d+%d" % (page_width, bottom - top, left, top),
                        "+repage", "-colorspace", "gray", "-resize", "170x220!", page], check=True)
        if save:
            subprocess.run(["cp", page, save], check=True)
        if reference:
            # Both blurred, so that another font's strokes hardly matter, then
            # their normalised cross-correlation: 1 the same layout, near 0
            # a blank page or columns in other places.
            blurred = [page + ".a.png", page + ".b.png"]
            for source, target in zip((page, reference), blurred):
                subprocess.run(["convert", source, "-colorspace", "gray", "-resize", "170x220!", "-blur", "0x2",
                                target], check=True)
            result = subprocess.run(["compare", "-metric", "NCC", blurred[0], blurred[1], "null:"],
                                    capture_output=True, text=True)
            for name in blurred:
                os.unlink(name)
            similarity = float(result.stderr.split()[0])
            print("likeness to the reference page: %.3f (1 the same, at least 0.6 wanted)" % similarity)
            if similarity < 0.6:
                raise SystemExit("the page does not look like the reference picture (%.3f)" % similarity)
        os.unlink(page)


def cmd_make_tree(dest, files, folders):
    """FILES files spread over FOLDERS folders, with short upper-case names
    (F0000000.TXT: quick for mtools to add) and contents that name the file."""
    files, folders = int(files), int(folders)
    per = (files + folders - 1) // folders
    for i in range(files):
        folder = os.path.join(dest, "D%03d" % (i // per))
        if i % per == 0:
            os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "F%07d.TXT" % i), "wb") as f:
            f.write(("Report %07d\n" % i).encode() * (1 + i % 40))


def cmd_stacking(log, main_id):
    """`xprop -spy -root _NET_CLIENT_LIST_STACKING` output: the third window
    to appear (after the main window and the splash) is the wait dialog; in
    every stacking order that holds it, it must be the top window."""
    main_id = int(main_id)
    orders = []
    with open(log) as f:
        for line in f:
            if "#" in line:
                orders.append([int(w, 16) for w in line.split("#", 1)[1].replace(",", " ").split()])
    seen = []
    for order in orders:
        for w in order:
            if w not in seen:
                seen.append(w)
    if main_id not in seen or len(seen) < 3:
        raise SystemExit("no wait dialog appeared (windows: %s)" % [hex(w) for w in seen])
    after_main = seen[seen.index(main_id) + 1:]
    if len(after_main) < 2:
        raise SystemExit("no wait dialog appeared (windows: %s)" % [hex(w) for w in seen])
    wait = after_main[1]
    holding = [o for o in orders if wait in o]
    for order in holding:
        if order[-1] != wait:
            raise SystemExit("the wait dialog was under %s" % [hex(w) for w in order[order.index(wait) + 1:]])
    print("the wait dialog %s was the top window in all %d stacking orders that held it" % (hex(wait), len(holding)))


def cmd_thumbnail_view(screenshot, min_picture_pixels="30000"):
    """The thumbnail view's blue-green field covers much of the window, and
    colourful pixels (the pictures' own, not the field's, not gray) stand on it."""
    size = subprocess.run(["identify", "-format", "%w %h", screenshot], capture_output=True, text=True,
                          check=True).stdout
    width, height = (int(v) for v in size.split())
    raw = subprocess.run(["convert", screenshot, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    field = picture = 0
    for i in range(0, len(raw) - 2, 3):
        r, g, b = raw[i], raw[i + 1], raw[i + 2]
        if abs(r - 8) <= 3 and abs(g - 192) <= 3 and abs(b - 208) <= 3:
            field += 1
        elif max(r, g, b) - min(r, g, b) > 60:
            picture += 1
    total = width * height
    print("thumbnail view: %d field pixels, %d picture pixels of %d" % (field, picture, total))
    if field < total // 10:
        raise SystemExit("no thumbnail field in the window")
    if picture < int(min_picture_pixels):
        raise SystemExit("too few picture pixels: the thumbnails are missing")


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    command, args = sys.argv[1], sys.argv[2:]
    {"paths": cmd_paths, "same-text": cmd_same_text, "same-set": cmd_same_set, "check-order": cmd_check_order,
     "page-bands": cmd_page_bands, "make-tree": cmd_make_tree, "stacking": cmd_stacking,
     "thumbnail-view": cmd_thumbnail_view}[command](*args)


if __name__ == "__main__":
    main()
