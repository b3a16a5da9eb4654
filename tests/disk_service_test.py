#!/usr/bin/python3
'''quorvel-cli, run as a user who may not read a block device, against a mock
of udisks2 on a private system bus: in a desktop session it asks udisks2 to
open the device and scans through the descriptor it gets; when udisks2
refuses, hands back something else, or is not there, and outside a desktop
session, it shows the access-denied text and the advice after it.

Needs root (to attach the sample to a loop device and to run the program as
another user); exits 77 (skipped) otherwise.
    /usr/bin/python3 tests/disk_service_test.py QUORVEL_CLI
'''

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

SKIPPED = 77
SOURCE_DIR = Path(__file__).resolve().parent.parent
MOCK = str(SOURCE_DIR / 'tests' / 'udisks2_mock.py')
SAMPLE = SOURCE_DIR / 'samples' / 'ntfs.img'
NOBODY = 65534
ACCESS_DENIED = 'Access denied when trying to open the volume.'
ADVICE = 'To read disks, join the disk group (sudo adduser $USER disk, then log in again) or run the program with sudo.'

try:
    import dbus
    import dbusmock
except ImportError:
    print('disk_service_test: python3-dbusmock is not installed (scripts/install-test-deps.sh)')
    sys.exit(SKIPPED)


BUS_CONFIG = '''<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <keep_umask/>
  <listen>unix:tmpdir=/tmp</listen>
  <policy context="default">
    <allow user="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
'''


def letterless(listing):
    '''The saved list with the drive letter of every folder replaced: the
    letters depend on which of the machine's drives each user can see.'''
    return re.sub(r'\t[C-Z]:\\', '\t?:\\\\', listing)


class DiskService(dbusmock.DBusTestCase):
    cli = None

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp()
        image = Path(cls.work) / 'card.img'
        shutil.copyfile(SAMPLE, image)
        cls.device = subprocess.check_output(['losetup', '--find', '--show', '--read-only', str(image)],
                                             text=True).strip()
        os.chmod(cls.device, 0o600)
        cls.direct = subprocess.run([cls.cli, 'scan', cls.device], capture_output=True, text=True,
                                    env={'LC_ALL': 'C.UTF-8', 'PATH': os.environ['PATH']})
        # A system bus of our own that, unlike a test bus, lets other users
        # connect, as the real one does.
        config = Path(cls.work) / 'system-bus.conf'
        config.write_text(BUS_CONFIG)
        cls.bus_pid, address = cls.start_dbus(conf=config)
        os.environ['DBUS_SYSTEM_BUS_ADDRESS'] = address
        cls.bus = cls.get_dbus(system_bus=True)

    @classmethod
    def tearDownClass(cls):
        cls.stop_dbus(cls.bus_pid)
        subprocess.run(['losetup', '--detach', cls.device], check=False)
        shutil.rmtree(cls.work, ignore_errors=True)
        super().tearDownClass()

    def setUp(self):
        self.mock = None

    def tearDown(self):
        self.stop_mock()

    def start_mock(self, answer, other='/dev/null'):
        self.mock, _ = self.spawn_server_template(MOCK, {'device': self.device, 'answer': answer, 'other': other},
                                                  stdout=subprocess.DEVNULL)
        path = '/org/freedesktop/UDisks2/block_devices/' + os.path.basename(self.device)
        self.block = self.bus.get_object('org.freedesktop.UDisks2', path)

    def stop_mock(self):
        if self.mock:
            self.mock.terminate()
            self.mock.wait()
            self.mock = None

    def open_calls(self):
        return [[str(call[2][0]), dict(call[2][1])] for call in self.block.GetCalls(dbus_interface=dbusmock.MOCK_IFACE)
                if call[1] == 'OpenDevice']

    def run_as_nobody(self, words, desktop=None):
        '''Runs quorvel-cli as nobody; `desktop` names the variable that
        makes the environment a desktop session, if any.'''
        env = {'LC_ALL': 'C.UTF-8', 'PATH': os.environ['PATH'],
               'DBUS_SYSTEM_BUS_ADDRESS': os.environ['DBUS_SYSTEM_BUS_ADDRESS']}
        if desktop:
            env[desktop] = ':99' if desktop == 'DISPLAY' else 'wayland-0'
        return subprocess.run(['setpriv', f'--reuid={NOBODY}', f'--regid={NOBODY}', '--clear-groups', '--',
                               self.cli] + words, capture_output=True, text=True, env=env, cwd='/', timeout=120)

    def test_the_direct_scan_finds_files(self):
        self.assertEqual(self.direct.returncode, 0, self.direct.stderr)
        self.assertGreater(len(self.direct.stdout.splitlines()), 3)

    def test_granted_device_is_scanned_through_the_service(self):
        for desktop in ('DISPLAY', 'WAYLAND_DISPLAY'):
            with self.subTest(desktop):
                self.start_mock('grant')
                try:
                    run = self.run_as_nobody(['scan', self.device], desktop)
                    self.assertEqual(run.returncode, 0, run.stderr)
                    self.assertEqual(letterless(run.stdout), letterless(self.direct.stdout))
                    self.assertEqual(self.open_calls(), [['r', {}]])
                finally:
                    self.stop_mock()

    def test_denied_device_shows_the_access_text_and_the_advice(self):
        # (udisks2's answer, or None for no udisks2 on the bus; the desktop
        # session's variable; how many OpenDevice calls udisks2 gets)
        cases = [
            ('refuse', 'DISPLAY', 1),
            ('other', 'DISPLAY', 1),       # a descriptor of /dev/null, not the device
            ('other-file', 'DISPLAY', 1),  # a descriptor of the image file behind the device
            (None, 'DISPLAY', 0),
            ('grant', None, 0),            # outside a desktop session nobody is there to authorise
        ]
        for answer, desktop, calls in cases:
            with self.subTest(answer=answer, desktop=desktop):
                if answer == 'other-file':
                    self.start_mock('other', other=str(SAMPLE))
                elif answer:
                    self.start_mock(answer)
                try:
                    run = self.run_as_nobody(['scan', self.device], desktop)
                    self.assertEqual(run.returncode, 1, run.stderr)
                    self.assertIn(ACCESS_DENIED, run.stderr)
                    self.assertIn(ADVICE, run.stderr)
                    self.assertLess(run.stderr.index(ACCESS_DENIED), run.stderr.index(ADVICE))
                    if answer:
                        self.assertEqual(len(self.open_calls()), calls)
                finally:
                    self.stop_mock()

    def test_drive_table_marks_a_device_not_readable_yet(self):
        run = self.run_as_nobody(['drives', self.device])
        self.assertEqual(run.returncode, 0, run.stderr)
        lines = [line for line in run.stdout.splitlines() if self.device in line.split()]
        self.assertEqual(len(lines), 1, run.stdout)
        self.assertTrue(lines[0].endswith(self.device + ' (no access yet)'), lines[0])
        root = subprocess.run([self.cli, 'drives', self.device], capture_output=True, text=True)
        self.assertNotIn('(no access yet)', root.stdout)


if __name__ == '__main__':
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    DiskService.cli = os.path.abspath(sys.argv.pop(1))
    if os.geteuid() != 0 or not shutil.which('losetup') or not shutil.which('setpriv'):
        print('disk_service_test: needs root, losetup and setpriv')
        sys.exit(SKIPPED)
    unittest.main(verbosity=2)
