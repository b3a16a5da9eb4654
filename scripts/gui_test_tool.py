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
    gui_test_tool.py make-card IMAGE PICTURES       a FAT32 card whose pictures were deleted
    gui_test_tool.py scenarios PROGRAM CLI WORK [SHOTS]
                     drives the desktop program (under an X server with a
                     window manager): each step waits for what it needs to see
                     (a window, a file, the clipboard) instead of sleeping
"""
import hashlib
import json
import os
import re
import subprocess
import sys
import tempfile
import time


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


def picture_pixels(screenshot):
    """Pixels of the pictures' own colours (not gray, not the field, not white)
    and of the neutral background, in a screenshot."""
    raw = subprocess.run(["convert", screenshot, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    picture = background = 0
    for i in range(0, len(raw) - 2, 3):
        r, g, b = raw[i], raw[i + 1], raw[i + 2]
        if max(r, g, b) - min(r, g, b) > 60:
            picture += 1
        elif min(r, g, b) >= 225:
            background += 1
    return picture, background, len(raw) // 3


def cmd_thumbnail_view(screenshot, min_picture_pixels="30000"):
    """The thumbnail grid: colourful pixels (the pictures' own) on a neutral,
    light background."""
    picture, background, total = picture_pixels(screenshot)
    print("thumbnail view: %d picture pixels, %d background pixels of %d" % (picture, background, total))
    if background < total // 10:
        raise SystemExit("no neutral background around the thumbnails")
    if picture < int(min_picture_pixels):
        raise SystemExit("too few picture pixels: the thumbnails are missing")


def cmd_make_card(image, pictures):
    """A 64 MiB FAT32 card holding PICTURES small JPEG files that were then
    deleted: their data stays in the clusters, where picture rescue finds it.
    Twenty-five distinct pictures (a hue and a number each) repeat."""
    pictures = int(pictures)
    work = image + ".d"
    os.makedirs(work, exist_ok=True)
    for i in range(25):
        subprocess.run(["convert", "-size", "320x240",
                        "gradient:hsb(%d,90%%,90%%)-hsb(%d,80%%,40%%)" % (i * 14, i * 14 + 120),
                        "-fill", "white", "-pointsize", "64", "-gravity", "center", "-annotate", "0", str(i),
                        "-quality", "85", os.path.join(work, "p%d.jpg" % i)], check=True)
    subprocess.run(["mkfs.fat", "-C", "-F", "32", "-n", "CARD", image, "65536"], check=True,
                   capture_output=True)
    env = dict(os.environ, MTOOLS_SKIP_CHECK="1")
    names = []
    for i in range(pictures):
        name = os.path.join(work, "IMG_%04d.JPG" % i)
        os.link(os.path.join(work, "p%d.jpg" % (i % 25)), name)
        names.append(name)
    for start in range(0, len(names), 200):
        subprocess.run(["mcopy", "-i", image] + names[start:start + 200] + ["::/"], check=True, env=env)
    subprocess.run(["mdel", "-i", image, "::/*.JPG"], check=True, env=env)
    for name in os.listdir(work):
        os.unlink(os.path.join(work, name))
    os.rmdir(work)


class Failed(Exception):
    pass


class Desktop:
    """The X server the program runs on, seen through xdotool, xwininfo,
    xclip and import. Every wait is for a condition, with a time limit."""

    def __init__(self, shots):
        self.shots = shots
        self.failures = []

    @staticmethod
    def run(*args, check=False):
        result = subprocess.run(list(args), capture_output=True, text=True)
        if check and result.returncode != 0:
            raise Failed("%s failed: %s" % (args[0], result.stderr.strip()))
        return result.stdout

    def wait(self, condition, seconds, what):
        deadline = time.monotonic() + seconds
        while True:
            value = condition()
            if value:
                return value
            if time.monotonic() > deadline:
                raise Failed("waited %g s for %s" % (seconds, what))
            time.sleep(0.05)

    def windows(self, pattern):
        out = self.run("xdotool", "search", "--onlyvisible", "--name", pattern)
        return [int(w) for w in out.split()]

    def window(self, pattern, seconds=20):
        return self.wait(lambda: (self.windows(pattern) or [None])[0], seconds, "a window named %r" % pattern)

    def gone(self, pattern, seconds=20):
        self.wait(lambda: not self.windows(pattern), seconds, "the window %r to close" % pattern)

    def answer(self, pattern, *keys, seconds=10):
        """Waits for the dialog `pattern`, gives it `keys` and waits for it to
        close. A dialog that has just appeared may miss keys under load: the
        keys (each of which means the same given twice: mnemonics, Return,
        Escape) are given again while it stays."""
        window = self.window(pattern, seconds)
        for attempt in range(5):
            self.activate(window)
            time.sleep(0.3)  # the toolkit takes keys only once the window is mapped and focused
            self.key(*keys)
            try:
                self.gone(pattern, 3)
                return
            except Failed:
                continue
        raise Failed("the dialog %r did not close on %s" % (pattern, " ".join(keys)))

    def title(self, window):
        return self.run("xdotool", "getwindowname", str(window)).strip()

    def activate(self, window):
        self.run("xdotool", "windowactivate", "--sync", str(window))
        self.wait(lambda: self.run("xdotool", "getactivewindow").strip() == str(window), 5,
                  "window %d to take the focus" % window)

    def key(self, *keys):
        self.run("xdotool", "key", *keys)

    def type(self, text):
        self.run("xdotool", "type", "--delay", "10", text)

    def geometry(self, window):
        info = self.run("xwininfo", "-id", str(window))
        field = lambda name: int(re.search(name + r":\s+(-?\d+)", info).group(1))
        return field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height")

    def click(self, x, y, button=1, double=False):
        self.run("xdotool", "mousemove", str(x), str(y))
        self.run("xdotool", "click", "--repeat", "2" if double else "1", "--delay", "80", str(button))

    def shot(self, name, window="root"):
        if not self.shots:
            return None
        path = os.path.join(self.shots, name + ".png")
        self.run("import", "-window", str(window), path)
        return path

    def grab(self, path, window="root"):
        self.run("import", "-window", str(window), path, check=True)
        return path

    def clipboard(self):
        return subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True).stdout

    def clear_clipboard(self):
        subprocess.run(["xclip", "-i", "-selection", "clipboard"], input=b"-", check=True)

    def copy_all(self, main, seconds=10):
        """Edit > Copy with nothing selected: every found file's path; waits
        for the clipboard to change."""
        self.clear_clipboard()
        self.activate(main)
        self.key("ctrl+c")
        return self.wait(lambda: (lambda t: t if t and t != b"-" else None)(self.clipboard()), seconds,
                         "the clipboard to take the list").decode("utf-8")

    def check(self, ok, message):
        if ok:
            print("gui-test: " + message)
        else:
            self.failures.append(message)
            print("gui-test: FAIL: " + message, file=sys.stderr)


class Program:
    """One run of the desktop program."""

    def __init__(self, desktop, path, *args):
        self.desktop = desktop
        self.log = tempfile.NamedTemporaryFile(prefix="quorvel-gui-", suffix=".log", delete=False)
        self.process = subprocess.Popen([path] + list(args), stdout=self.log, stderr=subprocess.STDOUT)

    def main(self, seconds=30):
        return self.desktop.window("^Varnholt", seconds)

    def exited(self, seconds=20):
        try:
            return self.process.wait(seconds)
        except subprocess.TimeoutExpired:
            return None

    def stop(self):
        if sys.exc_info()[0] is not None:  # a step failed: what the screen showed then
            self.desktop.shot("fail-%d" % int(time.time() * 1000))
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        text = ""
        if os.path.exists(self.log.name):
            with open(self.log.name, encoding="utf-8", errors="replace") as f:
                text = f.read()
        if os.path.exists(self.log.name):
            os.unlink(self.log.name)
        return text


def md5(path):
    return hashlib.md5(open(path, "rb").read()).hexdigest()


def scenario_single_file(d, program, cli, work):
    """A deleted FAT entry whose first letter was lost ("?TEM01.TXT"):
    Ctrl+U, OK, Save lands as ~TEM01.TXT in ~/Recovered, the folder the
    dialog shows, with the data quorvel-cli recovers."""
    sample = os.path.join(ROOT, "samples", "fat16.img")
    expected = os.path.join(work, "single-cli")
    subprocess.run([cli, "recover", "--entry", "0", "--to", expected, sample], capture_output=True)
    recovered = os.path.join(os.environ["HOME"], "Recovered", "~TEM01.TXT")
    app = Program(d, program, sample)
    try:
        main = app.main()
        d.gone("^Quorvel Zevu$", 10)  # the splash
        listing = d.copy_all(main)
        d.check(listing.startswith("C:\\?RCHIVE\\?TEM01.TXT") or "?TEM01.TXT" in listing.split("\r\n")[0],
                "the first row is ?TEM01.TXT")
        d.activate(main)
        d.key("Home")  # the first row takes the focus and the selection
        d.key("ctrl+u")
        d.answer("^Do you want to recover this file\\?$", "Return")
        d.activate(d.window("^Recover the File As$", 10))
        d.shot("30-single-file-save")
        d.answer("^Recover the File As$", "Return")
        d.window("^Quorvel Zevu$", 20)
        d.shot("31-single-file-recovered")
        d.wait(lambda: os.path.exists(recovered), 10, recovered)
        d.check(md5(recovered) == md5(os.path.join(expected, "~TEM01.TXT")),
                "?TEM01.TXT was recovered as ~/Recovered/~TEM01.TXT with the data quorvel-cli recovers")
        strays = [n for n in os.listdir(os.path.dirname(os.environ["HOME"])) if n.startswith("~")]
        d.check(not strays, "nothing was written beside the home folder")
        d.answer("^Quorvel Zevu$", "Escape")
    finally:
        app.stop()


def scenario_settings(d, program, cli, work):
    """The window's size and place survive a restart, and closing the
    program shows no box."""
    sample = os.path.join(ROOT, "samples", "fat12.img")
    config = os.path.join(os.environ["XDG_CONFIG_HOME"], "Varnholt", "Quorvel Zevu.conf")
    app = Program(d, program, sample)
    try:
        main = app.main()
        d.gone("^Quorvel Zevu$", 10)
        d.run("xdotool", "windowsize", str(main), "820", "560")
        d.run("xdotool", "windowmove", str(main), "150", "90")
        d.wait(lambda: d.geometry(main)[2:] == (820, 560), 5, "the window to take its new size")
        placed = d.geometry(main)
        d.activate(main)
        d.key("alt+F4")
        boxes = []
        # Anything but the main window that shows while the program ends is a box.
        end = time.monotonic() + 15
        while app.process.poll() is None and time.monotonic() < end:
            boxes += [d.title(w) for w in d.windows(".") if w != main and d.title(w)]
            time.sleep(0.05)
        d.check(app.process.poll() is not None, "the program ended on Alt+F4")
        d.check(not boxes, "no box while the program ended %s" % (sorted(set(boxes)) or ""))
        d.check(os.path.exists(config), "the settings are in %s" % config)
    finally:
        log = app.stop()
    d.check("configuration" not in log, "no settings error on stderr")
    again = Program(d, program, sample)
    try:
        main = again.main()
        d.wait(lambda: d.geometry(main) == placed, 10, "the window where it was left")
        d.check(d.geometry(main) == placed, "the window came back at %s" % (placed,))
    except Failed as e:
        d.check(False, "the window came back where it was left %s: %s (now %s)" % (placed, e, d.geometry(main)))
        print(again.stop(), file=sys.stderr)
    finally:
        again.stop()


def choose_drive_with_image(d, choose, image, pattern=None, cluster=False):
    """In the choose-drive dialog: Open Disk Image with `image`, the pattern
    typed when given, then OK."""
    d.activate(choose)
    time.sleep(0.3)
    d.key("alt+d")
    opened = d.window("^Open Disk Image$", 10)
    d.activate(opened)
    time.sleep(0.3)
    d.key("ctrl+l")
    d.type(image)
    d.answer("^Open Disk Image$", "Return")
    if pattern is not None:
        d.activate(choose)
        d.key("alt+m")  # "Deleted files matching this pattern:", whose box then has the focus
        d.key("ctrl+a")
        d.type(pattern)
    d.answer("^Choose Drive", "Return")


def scenario_pattern(d, program, cli, work):
    """A pattern with '?': one character each, as the CLI lists them."""
    image = os.path.join(ROOT, "samples", "fat16.img")
    pattern = "?TEM0?.TXT"
    expected = subprocess.run([cli, "scan", "--format", "json", "--pattern", pattern, image], capture_output=True,
                              text=True).stdout
    paths = [full_path(json.loads(line)) for line in expected.splitlines() if line.strip()]
    app = Program(d, program)
    try:
        d.answer("^File Scan Mode$", "Return", seconds=30)
        choose_drive_with_image(d, d.window("^Choose Drive", 10), image, pattern)
        main = app.main()
        d.gone("^Wait$", 60)
        got = [without_drives(p) for p in d.copy_all(main).split("\r\n") if p]
        d.shot("32-pattern-list", main)
        d.check(len(paths) == 9 and got == paths,
                "the pattern %s lists the %d files quorvel-cli lists (%d shown)" % (pattern, len(paths), len(got)))
    finally:
        app.stop()


def scenario_new_scan(d, program, cli, work):
    """A deleted-file scan of a formatted volume offers the other methods;
    File > New Scan switches to the cluster scan, whose list is quorvel-cli's."""
    image = os.path.join(ROOT, "samples", "ntfs-formatted.img")
    expected = subprocess.run([cli, "scan", "--method", "cluster", "--format", "json", image], capture_output=True,
                              text=True).stdout
    paths = sorted(full_path(json.loads(line)) for line in expected.splitlines() if line.strip())
    app = Program(d, program, image)
    try:
        main = app.main()
        d.window("^No Deleted Files Found$", 60)
        d.shot("33-no-deleted-files")
        d.answer("^No Deleted Files Found$", "Escape")
        d.activate(main)
        time.sleep(0.5)  # the place the box covered is painted again
        d.shot("34-empty-window", main)
        d.key("ctrl+n")
        d.answer("^File Scan Mode$", "alt+l", "Return")
        d.answer("^Choose Drive", "Return")  # the drive of the command line is selected
        d.answer("^Verify Filesystem Format$", "Return")
        d.gone("^Wait$", 60)
        got = sorted(without_drives(p) for p in d.copy_all(main).split("\r\n") if p)
        d.shot("35-new-scan-cluster", main)
        d.check(paths and got == paths, "New Scan ran the cluster scan: %d files as quorvel-cli lists" % len(got))
    finally:
        app.stop()


def scenario_grid(d, program, cli, work):
    """Picture rescue of a card of 1,000 pictures in the thumbnail grid:
    dozens to a screen, scrolling a page shows other pictures, and a
    picture recovered from the grid is the one quorvel-cli recovers."""
    card = os.path.join(work, "card1000.img")
    cmd_make_card(card, 1000)
    listing = subprocess.run([cli, "scan", "--method", "pictures", "--format", "json", card], capture_output=True,
                             text=True).stdout
    entries = [json.loads(line) for line in listing.splitlines() if line.strip()]
    d.check(len(entries) >= 1000, "quorvel-cli's picture rescue lists %d pictures of the card" % len(entries))
    first = os.path.join(work, "grid-cli")
    subprocess.run([cli, "recover", "--method", "pictures", "--entry", "0", "--to", first, card], capture_output=True)
    app = Program(d, program, card)
    try:
        main = app.main()
        d.gone("^Wait$", 60)
        d.activate(main)
        d.key("ctrl+n")
        d.answer("^File Scan Mode$", "alt+p", "Return")
        d.answer("^Choose Drive", "Return")
        d.answer("^Verify Filesystem Format$", "Return")
        d.answer("^List Style$", "Return")  # thumbnails
        try:
            d.shot("36-picture-rescue-progress", d.window("^Wait$", 5))
        except Failed:
            pass  # a quick scan may be over before its dialog is seen
        d.gone("^Wait$", 120)
        d.activate(main)
        d.run("xdotool", "windowsize", str(main), "1200", "900")
        d.wait(lambda: d.geometry(main)[2:] == (1200, 900), 5, "the larger window")
        pictures = lambda: picture_pixels(d.grab(os.path.join(work, "grid.png"), main))[0]
        # Every cell of the first screen drawn: many pictures' worth of colour.
        cells = 160 * 120
        d.wait(lambda: pictures() > 20 * cells * 0.6, 20, "twenty thumbnails and more on the first screen")
        d.shot("37-grid-first-screen", main)
        before = open(os.path.join(work, "grid.png"), "rb").read()
        for _ in range(5):
            d.key("Next")
        d.wait(lambda: pictures() > 20 * cells * 0.6 and open(os.path.join(work, "grid.png"), "rb").read() != before,
               20, "other pictures five pages on")
        d.shot("38-grid-five-pages-on", main)
        d.check(True, "the grid shows dozens of pictures a screen, also five pages on")
        d.key("Home")
        d.key("ctrl+u")
        d.answer("^Do you want to recover this file\\?$", "Return")
        d.answer("^Recover the File As$", "Return")
        d.window("^Quorvel Zevu$", 20)
        # quorvel-cli's recovery manifest aside
        names = [n for n in os.listdir(first) if n != "recovery.json"] if os.path.isdir(first) else []
        name = names[0] if names else None
        got = os.path.join(os.environ["HOME"], "Recovered", name) if name else None
        d.check(got is not None and os.path.exists(got) and md5(got) == md5(os.path.join(first, name)),
                "the first picture of the grid was recovered as quorvel-cli recovers it (%s)" % name)
        d.answer("^Quorvel Zevu$", "Escape")
    finally:
        app.stop()
        os.unlink(card)


def scenario_damaged_file(d, program, cli, work):
    """multi.bin of the NTFS sample, read through a view of the image whose
    one sector in the middle of the file fails with EIO (a FUSE file system,
    tests/failing_view_test.py): Ctrl+U, OK, Save; the advice to image the
    device, then the box naming the bytes that could not be read; the file
    keeps its length, with zeros in that sector only; its row is Damaged."""
    sample = os.path.join(ROOT, "samples", "ntfs.img")
    healthy = os.path.join(work, "damaged-cli")
    subprocess.run([cli, "recover", "--to", healthy, sample], capture_output=True)
    with open(os.path.join(healthy, "multi.bin"), "rb") as f:
        good = f.read()
    with open(sample, "rb") as f:
        image = f.read()
    at = image.find(good[20480:20992])
    d.check(at > 0 and at % 512 == 0, "multi.bin's sector at byte 20480 is found in the image")
    mount = os.path.join(work, "failing-view")
    os.makedirs(mount, exist_ok=True)
    bad = os.path.join(work, "bad-sectors")
    with open(bad, "w") as f:
        f.write("%d\n" % (at // 512))
    server = subprocess.Popen(["/usr/bin/python3", os.path.join(ROOT, "tests", "failing_view_test.py"), "--serve",
                               sample, mount, bad], stderr=subprocess.DEVNULL)
    view = os.path.join(mount, "volume.img")
    recovered = os.path.join(os.environ["HOME"], "Recovered", "multi.bin")
    app = None
    try:
        d.wait(lambda: os.path.exists(view), 10, view)
        app = Program(d, program, view)
        main = app.main()
        d.gone("^Quorvel Zevu$", 10)  # the splash
        rows = d.copy_all(main).split("\r\n")
        index = next((i for i, r in enumerate(rows) if r.endswith("\\multi.bin")), None)
        d.check(index is not None, "multi.bin is listed")
        d.activate(main)
        d.key("Home")
        for _ in range(index or 0):
            d.key("Down")
        d.key("ctrl+u")
        d.answer("^Do you want to recover this file\\?$", "Return")
        d.activate(d.window("^Recover the File As$", 10))
        d.answer("^Recover the File As$", "Return")
        d.window("^Quorvel Zevu$", 20)
        d.shot("40-damaged-advice")
        d.answer("^Quorvel Zevu$", "Return")  # the advice to image the device
        d.window("^Quorvel Zevu$", 20)
        d.shot("41-damaged-file")
        d.answer("^Quorvel Zevu$", "Return")  # the file recovered, not whole
        d.wait(lambda: os.path.exists(recovered), 10, recovered)
        with open(recovered, "rb") as f:
            got = f.read()
        differing = [i for i in range(min(len(got), len(good))) if got[i] != good[i]]
        d.check(len(got) == len(good) and differing and all(got[i] == 0 for i in differing) and
                min(differing) >= 20480 and max(differing) < 20992,
                "multi.bin was recovered whole but for zeros in its one unreadable sector")
        time.sleep(1)  # the rows redrawn after the recovery
        d.shot("42-damaged-row", main)
    finally:
        if app:
            app.stop()
        subprocess.run(["fusermount3", "-u", mount], capture_output=True)
        server.wait(timeout=10)


ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def scenario_scan_results(d, program, cli, work):
    """File > Open Scan Results shows quorvel-cli's saved scan of another
    volume as after its scan; every file recovered from it with Keep the
    folder tree and the manifest ticked lands in its folder, with the bytes
    and hashes quorvel-cli gives."""
    image = os.path.join(ROOT, "samples", "ntfs.img")
    listing = os.path.join(work, "ntfs-scan.json")
    subprocess.run([cli, "scan", "--format", "json", "--output", listing, image], capture_output=True, check=True)
    paths = sorted(full_path(entry) for entry in load_listing(listing))
    expected = os.path.join(work, "scan-results-cli")
    subprocess.run([cli, "recover", "--from", listing, "--keep-folders", "--to", expected, image], capture_output=True)
    dest = os.path.join(work, "scan-results-gui")
    app = Program(d, program, os.path.join(ROOT, "samples", "fat16.img"))
    try:
        main = app.main()
        d.gone("^Quorvel Zevu$", 10)  # the splash
        d.activate(main)
        d.key("ctrl+shift+o")
        chooser = d.window("^Open Scan Results$", 10)
        d.activate(chooser)
        time.sleep(0.5)
        d.key("ctrl+l")  # the chooser's location field, where a whole path may be typed
        time.sleep(0.5)
        d.type(listing)
        # The field's completion may take the first Return: give it again while the chooser stays.
        for attempt in range(4):
            d.key("Return")
            try:
                d.gone("^Open Scan Results$", 5)
                break
            except Failed:
                d.activate(chooser)
        else:
            raise Failed("the chooser did not take " + listing)
        got = sorted(without_drives(p) for p in d.copy_all(main).split("\r\n") if p)
        d.shot("36-scan-results", main)
        d.check(paths and got == paths, "Open Scan Results lists the %d files of the saved scan" % len(got))
        d.activate(main)
        d.key("ctrl+a")
        d.key("ctrl+u")
        saveto = d.window("^Recover file\\(s\\) to path$", 10)
        d.activate(saveto)
        d.key("ctrl+a")
        d.type(dest)
        d.key("alt+k", "alt+m")
        d.shot("37-recover-to-with-boxes", saveto)
        d.key("Return")
        d.gone("^Recover file\\(s\\) to path$", 10)
        d.answer("^Quorvel Zevu$", "Escape", seconds=30)
        manifest = os.path.join(dest, "recovery.json")
        d.wait(lambda: os.path.exists(manifest), 10, manifest)
        ours = {os.path.relpath(os.path.join(r, f), dest): md5(os.path.join(r, f))
                for r, _, fs in os.walk(dest) for f in fs if f != "recovery.json"}
        theirs = {os.path.relpath(os.path.join(r, f), expected): md5(os.path.join(r, f))
                  for r, _, fs in os.walk(expected) for f in fs if f != "recovery.json"}
        d.check(ours and ours == theirs and "Docs/gone.txt" in ours and "_lost/orphan.txt" in ours,
                "the files recovered from the opened list keep their folders (%d files, as quorvel-cli)" % len(ours))
        with open(manifest, encoding="utf-8") as f:
            hashes = dict(re.findall(r'"writtenTo":"([^"]*)","bytes":\d+,"sha256":"([0-9a-f]{64})"', f.read()))
        d.check(hashes and all(hashlib.sha256(open(os.path.join(dest, p), "rb").read()).hexdigest() == h
                               for p, h in hashes.items()) and set(hashes) == set(ours),
                "the manifest names every file recovered with its SHA-256")
    finally:
        app.stop()


def cmd_scenarios(program, cli, work, shots=""):
    d = Desktop(shots)
    only = os.environ.get("GUI_TEST_ONLY", "")
    for scenario in (scenario_single_file, scenario_settings, scenario_pattern, scenario_new_scan, scenario_scan_results,
                     scenario_grid, scenario_damaged_file):
        name = scenario.__name__[len("scenario_"):]
        if only and name not in only.split(","):
            continue
        try:
            scenario(d, program, cli, work)
        except Failed as e:
            d.check(False, "%s: %s" % (name, e))
    if d.failures:
        raise SystemExit("%d GUI checks failed" % len(d.failures))


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    command, args = sys.argv[1], sys.argv[2:]
    {"paths": cmd_paths, "same-text": cmd_same_text, "same-set": cmd_same_set, "check-order": cmd_check_order,
     "page-bands": cmd_page_bands, "make-tree": cmd_make_tree, "stacking": cmd_stacking,
     "thumbnail-view": cmd_thumbnail_view, "make-card": cmd_make_card, "scenarios": cmd_scenarios}[command](*args)


if __name__ == "__main__":
    main()
