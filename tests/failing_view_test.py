#!/usr/bin/python3
'''quorvel-cli through a failing view of a sample volume: a small FUSE file
system shows the image as one file whose chosen 512-byte sectors fail with
EIO, as a dying disk's do (direct I/O, so every read reaches it as asked).

Against the recovery of the healthy image: every file recovered through the
view has its full length and differs only in bytes that are zeros, in no
more bytes than its unreadable sectors hold; each damaged file is named on
stderr with its byte ranges; the exit status is 1; the scan lists what the
healthy scan lists, less only what lies in the unreadable sectors.

Needs /dev/fuse and python3-fusepy; exits 77 (skipped) otherwise.
    /usr/bin/python3 tests/failing_view_test.py QUORVEL_CLI
The view alone (for bench/failing_bench.sh), until it is unmounted; SECTORS
is a file of unreadable sector numbers, one a line, or first-last ranges:
    /usr/bin/python3 tests/failing_view_test.py --serve IMAGE MOUNTPOINT SECTORS
'''

import errno
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from pathlib import Path

SKIPPED = 77
SECTOR = 512
SOURCE_DIR = Path(__file__).resolve().parent.parent
SAMPLES = SOURCE_DIR / 'samples'

try:
    import fusepy
except ImportError:
    print('failing_view_test: python3-fusepy is not installed (scripts/install-test-deps.sh)')
    sys.exit(SKIPPED)
UNMOUNT = next(([tool, '-u'] for tool in ('fusermount3', 'fusermount') if shutil.which(tool)), ['umount'])
if not os.path.exists('/dev/fuse'):
    print('failing_view_test: no /dev/fuse here: FUSE views cannot be made')
    sys.exit(SKIPPED)


class FailingView(fusepy.Operations):
    '''One file, `name`, with the bytes of `image`; reads touching `bad`
    sectors fail with EIO. `shrink_to`: from the moment it is set, the file
    is that long.'''

    use_ns = True

    def __init__(self, image, bad, shrink_after=None, shrink_to=None):
        self.fd = os.open(image, os.O_RDONLY)
        self.size = os.fstat(self.fd).st_size
        self.bad = set(bad)
        self.reads = 0
        self.tried_alone = {}  # unreadable sector -> how often it was read by itself
        self.shrink_after = shrink_after
        self.shrink_to = shrink_to

    def getattr(self, path, fh=None):
        if path == '/':
            return {'st_mode': 0o40555, 'st_nlink': 2}
        if path == '/volume.img':
            return {'st_mode': 0o100444, 'st_nlink': 1, 'st_size': self.size}
        raise fusepy.FuseOSError(errno.ENOENT)

    def readdir(self, path, fh):
        return ['.', '..', 'volume.img']

    def open(self, path, flags):
        return 0

    def read(self, path, size, offset, fh):
        self.reads += 1
        if self.shrink_after is not None and self.reads > self.shrink_after:
            self.size = self.shrink_to
        end = min(offset + size, self.size)
        if offset >= end:
            return b''
        if size == SECTOR and offset % SECTOR == 0 and offset // SECTOR in self.bad:
            self.tried_alone[offset // SECTOR] = self.tried_alone.get(offset // SECTOR, 0) + 1
        for s in range(offset // SECTOR, (end + SECTOR - 1) // SECTOR):
            if s in self.bad:
                raise fusepy.FuseOSError(errno.EIO)
        return os.pread(self.fd, end - offset, offset)


class Mount:
    def __init__(self, image, bad, **shrink):
        self.dir = tempfile.mkdtemp(prefix='quorvel-failing-')
        self.view = FailingView(image, bad, **shrink)
        self.thread = threading.Thread(
            target=lambda: fusepy.FUSE(self.view, self.dir, foreground=True, direct_io=True, ro=True,
                                       nothreads=True, attr_timeout=0, entry_timeout=0),
            daemon=True)
        self.thread.start()
        self.path = os.path.join(self.dir, 'volume.img')
        for _ in range(100):
            if os.path.exists(self.path):
                return
            time.sleep(0.05)
        raise RuntimeError('the FUSE view did not come up')

    def close(self):
        subprocess.run([*UNMOUNT, self.dir], check=False)
        self.thread.join(timeout=10)
        os.rmdir(self.dir)


def run(cli, *args):
    return subprocess.run([cli, *args], capture_output=True, text=True, timeout=300)


def files_under(root):
    '''Every file a recovery wrote under `root`, its manifest aside.'''
    out = {}
    for dirpath, _, names in os.walk(root):
        for n in names:
            if dirpath == root and n == 'recovery.json':
                continue
            p = os.path.join(dirpath, n)
            out[os.path.relpath(p, root)] = Path(p).read_bytes()
    return out


def listed(scan):
    '''The entries of a JSON list, without the source each names (the image,
    or the failing view of it).'''
    return [{k: v for k, v in json.loads(l).items() if k != 'source'} for l in scan.stdout.splitlines()]


def sectors_of(image_bytes, data):
    '''The image sectors holding `data`'s whole sectors, where each one's
    bytes occur once in the image (else None for that sector).'''
    found = []
    for at in range(0, len(data) - SECTOR + 1, SECTOR):
        piece = data[at:at + SECTOR]
        first = image_bytes.find(piece)
        if first < 0 or first % SECTOR or image_bytes.find(piece, first + 1) >= 0:
            found.append(None)
        else:
            found.append(first // SECTOR)
    return found


def sectors_in_files(image_bytes, files):
    '''Unreadable sectors to choose: at the start, in the middle and at the
    end of the larger `files` (whose sectors can be told by their bytes).
    Returns them and the names of the files they lie in.'''
    bad = set()
    chosen = []
    for name, data in sorted(files.items()):
        if len(data) < 6 * SECTOR:
            continue
        where = sectors_of(image_bytes, data)
        picks = [i for i in (0, len(where) // 2, len(where) - 1) if where[i] is not None]
        if len(picks) < 2:
            continue
        bad.update(where[i] for i in picks)
        chosen.append(name)
    return bad, chosen


class FailingViewTest(unittest.TestCase):
    cli = None

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix='quorvel-failing-test-')

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def recover(self, source, name):
        dest = os.path.join(self.tmp, name)
        result = run(self.cli, 'recover', '--to', dest, source)
        return result, files_under(dest)

    def check_sample(self, sample, min_damaged):
        image = str(SAMPLES / sample)
        image_bytes = Path(image).read_bytes()
        healthy_result, healthy = self.recover(image, 'healthy')
        self.assertEqual(healthy_result.returncode, 0, healthy_result.stderr)

        bad, chosen = sectors_in_files(image_bytes, healthy)
        self.assertGreaterEqual(len(chosen), min_damaged, 'too few files to damage')
        mount = Mount(image, bad)
        try:
            result, failing = self.recover(mount.path, 'failing')
            scan_healthy = run(self.cli, 'scan', '--format', 'json', image)
            scan_failing = run(self.cli, 'scan', '--format', 'json', mount.path)
        finally:
            mount.close()

        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn('ddrescue', result.stderr)
        # The same files, each of its full length, differing only in zeros,
        # in no more bytes than the unreadable sectors hold.
        self.assertEqual(sorted(failing), sorted(healthy))
        damaged = set()
        for name, good in healthy.items():
            got = failing[name]
            self.assertEqual(len(got), len(good), name)
            differing = [i for i in range(len(good)) if got[i] != good[i]]
            for i in differing:
                self.assertEqual(got[i], 0, f'{name}: byte {i} is not zero')
            if differing:
                damaged.add(name)
                self.assertLessEqual(len(differing), SECTOR * len(bad), name)
        print(f'{sample}: {len(bad)} unreadable sectors in {len(chosen)} files; {len(damaged)} recovered damaged, '
              f'{sum(1 for n in healthy if n not in damaged)} whole')
        self.assertTrue(set(chosen) <= damaged | {n for n in chosen if healthy[n].count(0) == len(healthy[n])})
        # Each damaged file is named with its ranges.
        named = re.findall(r'entry \d+ \((.*)\): damaged: (bytes .* could not be read)', result.stderr)
        self.assertGreaterEqual(len(named), len(damaged), result.stderr)
        for path, ranges in named:
            self.assertRegex(ranges, r'^bytes \d+\u2013\d+(, \d+\u2013\d+)* could not be read$')
        # The deleted-file scan reads no file data: through the view it lists
        # what the healthy scan lists, and meets no unreadable sector.
        self.assertEqual(listed(scan_failing), listed(scan_healthy))
        self.assertEqual(scan_failing.returncode, 0, scan_failing.stderr)

    def test_ntfs_recovery_keeps_every_readable_byte(self):
        self.check_sample('ntfs.img', 3)

    def test_fat32_recovery_keeps_every_readable_byte(self):
        self.check_sample('fat32.img', 3)

    def test_recovery_after_its_scan_does_not_read_the_unreadable_sectors_again(self):
        # The cluster scan reads every cluster, so it meets the unreadable
        # sectors of the files; `recover` loads the volume again for the
        # recovery, which reads the same files: each unreadable sector is
        # still read by itself only once in the whole run, and the files are
        # as damaged as a recovery that had to find the sectors itself.
        image = str(SAMPLES / 'fat32.img')
        image_bytes = Path(image).read_bytes()
        _, healthy = self.recover(image, 'healthy')
        bad, chosen = sectors_in_files(image_bytes, healthy)
        self.assertGreaterEqual(len(chosen), 3, 'too few files to damage')
        cluster = ('--method', 'cluster')
        healthy_dest = os.path.join(self.tmp, 'healthy-cluster')
        self.assertEqual(run(self.cli, 'recover', *cluster, '--to', healthy_dest, image).returncode, 0)
        mount = Mount(image, bad)
        try:
            scan = run(self.cli, 'scan', *cluster, mount.path)
            scanned = dict(mount.view.tried_alone)
            mount.view.tried_alone.clear()
            dest = os.path.join(self.tmp, 'failing-cluster')
            result = run(self.cli, 'recover', *cluster, '--to', dest, mount.path)
        finally:
            mount.close()
        self.assertEqual(scan.returncode, 1, scan.stderr)
        self.assertEqual(scanned, {s: 1 for s in bad}, 'the scan alone meets every unreadable sector once')
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(mount.view.tried_alone, {s: 1 for s in bad}, 'scan and recovery together: once each')
        good, got = files_under(healthy_dest), files_under(dest)
        self.assertEqual(sorted(got), sorted(good))
        damaged = 0
        for name, data in good.items():
            self.assertEqual(len(got[name]), len(data), name)
            differing = [i for i in range(len(data)) if got[name][i] != data[i]]
            self.assertTrue(all(got[name][i] == 0 for i in differing), name)
            damaged += bool(differing)
        self.assertGreater(damaged, 0, "no recovered file holds an unreadable sector: the test shows nothing")
        self.assertEqual(len(re.findall(r'entry \d+ \(.*\): damaged: bytes', result.stderr)), damaged, result.stderr)

    def test_ntfs_compressed_unit_with_an_unreadable_sector_is_lost_whole(self):
        # Compressed\old_log.txt (record 86): its first compression unit (16
        # clusters of 4 KiB) is stored in clusters 410 to 412, as The Sleuth
        # Kit's istat shows. One unreadable sector of that stream costs the
        # unit's 65,536 bytes: it cannot be decompressed without it.
        image = str(SAMPLES / 'ntfs.img')
        istat = subprocess.run(['istat', image, '86'], capture_output=True, text=True)
        if istat.returncode != 0:
            self.skipTest('istat (The Sleuth Kit) is not installed')
        runs = istat.stdout.split('Type: $DATA', 1)[1].split('\n', 1)[1]
        clusters = [int(c) for c in runs.split() if c.isdigit() and int(c) > 0]
        self.assertEqual(clusters[:3], [410, 411, 412], istat.stdout)
        _, healthy = self.recover(image, 'healthy')
        good = healthy['old_log.txt']
        mount = Mount(image, {410 * 8 + 3})
        try:
            result, failing = self.recover(mount.path, 'failing')
        finally:
            mount.close()
        got = failing['old_log.txt']
        self.assertEqual(len(got), len(good))
        self.assertEqual(got[:65536], bytes(65536))
        self.assertEqual(got[65536:], good[65536:])
        self.assertEqual(result.returncode, 1)
        self.assertRegex(result.stderr, r'old_log\.txt\): damaged: bytes 0\u201365535 could not be read')

    def test_ntfs_mft_sector_costs_its_one_record(self):
        # The second sector of record 72 (multi.bin, deleted) unreadable: the
        # scan loses that record alone, not its neighbours in the same read.
        image = str(SAMPLES / 'ntfs.img')
        istat = subprocess.run(['istat', image, '0'], capture_output=True, text=True)
        if istat.returncode != 0:
            self.skipTest('istat (The Sleuth Kit) is not installed')
        mft_cluster = int(istat.stdout.split('Type: $DATA', 1)[1].split('\n', 1)[1].split()[0])
        sector = (mft_cluster * 4096 + 72 * 1024) // SECTOR + 1
        healthy = run(self.cli, 'scan', '--format', 'json', image)
        mount = Mount(image, {sector})
        try:
            failing = run(self.cli, 'scan', '--format', 'json', mount.path)
        finally:
            mount.close()
        healthy_entries = listed(healthy)
        failing_entries = listed(failing)
        self.assertEqual(failing_entries, [e for e in healthy_entries if e['mft'] != 72])
        self.assertEqual(len(failing_entries), len(healthy_entries) - 1)
        self.assertEqual(failing.returncode, 1, failing.stderr)
        self.assertIn(f'first one found is sector {sector}', failing.stderr)

    def test_a_source_that_shrinks_ends_the_scan_with_what_it_found(self):
        # The picture rescue of a card whose image is cut to half its size
        # after the first reads: one message, the pictures found before the
        # cut listed, exit 1.
        image = str(SAMPLES / 'fat32-card.img')
        size = os.path.getsize(image)
        healthy = run(self.cli, 'scan', '--method', 'pictures', '--format', 'json', image)
        mount = Mount(image, set(), shrink_after=40, shrink_to=size // 2)
        try:
            cut = run(self.cli, 'scan', '--method', 'pictures', '--format', 'json', mount.path)
        finally:
            mount.close()
        self.assertEqual(cut.returncode, 1, cut.stderr)
        message = f'the source became shorter while it was read: {size // 2} bytes remain'
        self.assertEqual(cut.stderr.count(message), 1, cut.stderr)
        self.assertNotIn('consistency check', cut.stderr)
        found = cut.stdout.splitlines()
        self.assertLessEqual(len(found), len(healthy.stdout.splitlines()))

    def test_fat16_root_directory_sector_costs_its_entries(self):
        image = str(SAMPLES / 'fat16.img')
        healthy = run(self.cli, 'scan', '--format', 'json', image)
        self.assertEqual(healthy.returncode, 0, healthy.stderr)
        boot = Path(image).read_bytes()[:512]
        reserved = int.from_bytes(boot[14:16], 'little')
        fats = boot[16]
        per_fat = int.from_bytes(boot[22:24], 'little')
        root_sector = reserved + fats * per_fat
        mount = Mount(image, {root_sector})
        try:
            failing = run(self.cli, 'scan', '--format', 'json', mount.path)
        finally:
            mount.close()
        healthy_entries = listed(healthy)
        failing_entries = listed(failing)
        # The first clusters the entries of the unreadable sector name.
        sector = Path(image).read_bytes()[root_sector * SECTOR:(root_sector + 1) * SECTOR]
        in_sector = {int.from_bytes(sector[at + 26:at + 28], 'little') for at in range(0, SECTOR, 32)
                     if sector[at] != 0 and sector[at + 11] != 0x0F}
        key = lambda e: (e['directory'], e['name'], e['firstCluster'])
        kept = {key(e) for e in failing_entries}
        lost = [e for e in healthy_entries if key(e) not in kept]
        # Only what the sector held is lost: files whose entries lie in it,
        # and what lies under the directories whose entries lie in it.
        self.assertTrue(lost, 'the unreadable sector held no entry: the test shows nothing')
        for e in lost:
            in_root = e['directory'] == 'C:\\'
            self.assertTrue((in_root and e['firstCluster'] in in_sector) or not in_root, e)
        for e in healthy_entries:
            if e['directory'] == 'C:\\' and e['firstCluster'] not in in_sector:
                self.assertIn(key(e), kept, e)
        self.assertEqual(failing.returncode, 1, failing.stderr)
        self.assertIn('1 sector of the source could not be read', failing.stderr)


def serve(image, mountpoint, sectors_file):
    bad = set()
    for line in Path(sectors_file).read_text().split():
        first, _, last = line.partition('-')
        bad.update(range(int(first), int(last or first) + 1))
    fusepy.FUSE(FailingView(image, bad), mountpoint, foreground=True, direct_io=True, ro=True, nothreads=True)


def main():
    if len(sys.argv) == 5 and sys.argv[1] == '--serve':
        serve(*sys.argv[2:])
        return
    if len(sys.argv) < 2:
        print(__doc__)
        sys.exit(2)
    FailingViewTest.cli = sys.argv.pop(1)
    try:
        probe = Mount(str(SAMPLES / 'fat12.img'), set())
        probe.close()
    except Exception as e:  # noqa: BLE001 - any failure to mount means: no FUSE here
        print(f'failing_view_test: a FUSE view cannot be mounted here ({e})')
        sys.exit(SKIPPED)
    unittest.main(verbosity=2)


if __name__ == '__main__':
    main()
