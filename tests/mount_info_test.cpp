// The mount table and the same-volume decision: mountinfo lines with escaped
// paths, the drive's source behind links and loop devices, and a destination
// on a FUSE (ntfs-3g) mount of the scanned image.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "recover_test_support.h"
#include "volume/mount_info.h"
#include "volume/system_services.h"

using namespace recover_test;

namespace {

const std::string kCli = QUORVEL_CLI;

uint64_t DeviceOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return static_cast<uint64_t>(st.st_dev);
}

// A mountinfo line for a file system of device `device` mounted at `point` from `source` (both escaped).
std::string MountLine(uint64_t device, const std::string& point, const std::string& type, const std::string& source) {
  return "45 27 " + std::to_string(major(device)) + ":" + std::to_string(minor(device)) + " / " + point +
         " rw,relatime shared:7 - " + type + " " + source + " rw,user_id=0\n";
}

// The kernel's escaping of a mountinfo field.
std::string Escape(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == ' ') out += "\\040";
    else if (c == '\t') out += "\\011";
    else if (c == '\n') out += "\\012";
    else if (c == '\\') out += "\\134";
    else out += c;
  }
  return out;
}

// Unmounts a FUSE mount at the end of a test.
class FuseMount {
 public:
  explicit FuseMount(std::string point) : point_(std::move(point)) {}
  ~FuseMount() {
    if (mounted) RunShell("fusermount -u " + Quote(point_) + " 2>/dev/null || umount " + Quote(point_));
  }
  bool mounted = false;

 private:
  std::string point_;
};

}  // namespace

TEST(MountInfo, FieldsAreUnescaped) {
  struct Case {
    const char* field;
    const char* plain;
  } cases[] = {
      {"/mnt/my\\040card", "/mnt/my card"},
      {"/a\\011b\\012c\\134d", "/a\tb\nc\\d"},
      {"/trailing\\04", "/trailing\\04"},  // too short for an escape
      {"/not\\08octal", "/not\\08octal"},
      {"\\134\\134", "\\\\"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(UnescapeMountField(c.field), c.plain) << c.field;
}

TEST(MountInfo, LinesGiveDeviceMountPointTypeAndSource) {
  const std::string text =
      "21 27 0:20 / /proc rw,relatime - proc proc rw\n"
      // Optional fields before the separator, spaces escaped in both paths.
      "45 27 0:40 / /media/u/My\\040Card rw,nosuid shared:1 master:2 - fuse /home/u/disk\\040images/card.img "
      "rw,user_id=0,group_id=0\n"
      "46 27 8:33 / /mnt/usb rw - fuseblk /dev/sdc1 rw,allow_other\n"
      "47 27 259:3 /sub /bind rw - ext4 /dev/nvme0n1p3 rw\n"
      // Damaged lines: no separator, no source, a device that is not major:minor.
      "50 27 0:41 / /x rw shared:3 fuse /y rw\n"
      "51 27 0:42 / /x rw - fuse\n"
      "52 27 zero / /x rw - fuse /z rw\n"
      "\n";
  const std::vector<MountEntry> mounts = ParseMountInfo(text);
  ASSERT_EQ(mounts.size(), 4u);
  EXPECT_EQ(mounts[0].device, makedev(0, 20));
  EXPECT_EQ(mounts[0].source, "proc");
  EXPECT_EQ(mounts[1].device, makedev(0, 40));
  EXPECT_EQ(mounts[1].mountPoint, "/media/u/My Card");
  EXPECT_EQ(mounts[1].fileSystemType, "fuse");
  EXPECT_EQ(mounts[1].source, "/home/u/disk images/card.img");
  EXPECT_EQ(mounts[2].device, makedev(8, 33));
  EXPECT_EQ(mounts[2].fileSystemType, "fuseblk");
  EXPECT_EQ(mounts[2].source, "/dev/sdc1");
  EXPECT_EQ(mounts[3].device, makedev(259, 3));
  EXPECT_EQ(mounts[3].mountPoint, "/bind");

  // This process's own table has the root file system.
  bool root = false;
  for (const MountEntry& m : ReadMountInfo()) root = root || m.mountPoint == "/";
  EXPECT_TRUE(root);
  EXPECT_TRUE(ReadMountInfo("/no/such/mountinfo").empty());
}

TEST(MountInfo, DriveSourceIsTheImageBehindLinks) {
  TempDir tmp;
  const std::string dir = tmp / "disk images";
  fs::create_directories(dir);
  const std::string image = dir + "/card.img";
  ASSERT_EQ(RunShell("mkfs.fat -C -F 12 " + Quote(image) + " 1440 >/dev/null 2>&1").status, 0);
  fs::copy_file(image, tmp / "copy.img");
  fs::create_symlink(image, tmp / "link.img");
  fs::create_hard_link(image, tmp / "hard.img");
  DriveTable drives;
  const char letter = drives.Attach(image);
  ASSERT_NE(letter, 0);
  const DriveEntry& drive = *drives.Find(letter);

  struct Case {
    std::string path;
    bool source;
  } cases[] = {
      {image, true},          {tmp / "link.img", true}, {tmp / "hard.img", true}, {tmp / "copy.img", false},
      {dir, false},           {tmp / "missing", false}, {"card.img", false},      {"tmpfs", false},
      {"/dev/null", false},   {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsDriveSource(c.path, drive), c.source) << c.path;

  // A loop device reading the image is the image (where loop devices can be set up).
  CommandResult loop = RunShell("losetup -f --show -r " + Quote(image) + " 2>/dev/null");
  if (loop.status == 0 && !loop.output.empty()) {
    std::string device = loop.output.substr(0, loop.output.find('\n'));
    EXPECT_TRUE(IsDriveSource(device, drive)) << device;
    RunShell("losetup -d " + Quote(device));
  }
}

// The decision: a path on a file system whose mount source is the drive's
// image lies on the drive; one beside the image, or on a mount of another
// source, does not.
TEST(MountInfo, PathOnAMountOfTheImageIsOnTheDrive) {
  TempDir tmp;
  const std::string dir = tmp / "my card";
  fs::create_directories(dir + "/mnt");
  const std::string image = dir + "/card.img";
  ASSERT_EQ(RunShell("mkfs.fat -C -F 12 " + Quote(image) + " 1440 >/dev/null 2>&1").status, 0);
  fs::copy_file(image, tmp / "other.img");
  fs::create_directory_symlink(dir, tmp / "card link");
  DriveTable drives;
  const char letter = drives.Attach(image);
  ASSERT_NE(letter, 0);
  const DriveEntry& drive = *drives.Find(letter);
  const char otherLetter = drives.Attach(tmp / "other.img");
  ASSERT_NE(otherLetter, 0);
  const std::string point = dir + "/mnt";
  const uint64_t device = DeviceOf(point);

  struct Case {
    const char* what;
    std::string mountinfo;
    bool onDrive;
  } cases[] = {
      {"mounted from the image", MountLine(device, Escape(point), "fuse", Escape(image)), true},
      {"mounted through a link", MountLine(device, Escape(point), "fuse", Escape(tmp / "card link/card.img")), true},
      {"mounted from another image", MountLine(device, Escape(point), "fuse", Escape(tmp / "other.img")), false},
      {"another device mounted from the image", MountLine(device + 1, "/elsewhere", "fuse", Escape(image)), false},
      {"a mount source that is a word", MountLine(device, Escape(point), "tmpfs", "tmpfs"), false},
      {"no mount table", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PathIsOnDrive(point, drive, ParseMountInfo(c.mountinfo)), c.onDrive) << c.what;
  }
  EXPECT_FALSE(PathIsOnDrive(tmp / "missing", drive, ParseMountInfo(cases[0].mountinfo)));
  // The card's image mounted there: the drive of another image is not under it.
  EXPECT_FALSE(PathIsOnDrive(point, *drives.Find(otherLetter), ParseMountInfo(cases[0].mountinfo)));
  // This machine's own table: a directory beside an image is not on it.
  EXPECT_FALSE(PathIsOnDrive(point, drive));
}

// End to end on a real ntfs-3g mount of the image, where FUSE can be used:
// the destination inside the mount is on the scanned volume, and
// quorvel-cli recover refuses it without --allow-same-volume.
TEST(MountInfo, NtfsThreeGMountOfTheScannedImage) {
  if (!HaveTool("ntfs-3g") || ::access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no FUSE here";
  TempDir tmp;
  const std::string image = tmp / "vol.img";
  fs::copy_file(SamplePath("ntfs.img"), image);
  const std::string point = tmp / "mnt";
  fs::create_directories(point);
  FuseMount mount(point);
  if (RunShell("ntfs-3g -o ro " + Quote(image) + " " + Quote(point) + " 2>/dev/null").status != 0)
    GTEST_SKIP() << "ntfs-3g cannot mount here";
  mount.mounted = true;

  DriveTable drives;
  const char letter = drives.Attach(image);
  ASSERT_NE(letter, 0);
  EXPECT_TRUE(PathIsOnDrive(point + "/Docs", *drives.Find(letter)));
  EXPECT_FALSE(PathIsOnDrive(tmp.path(), *drives.Find(letter)));

  CommandResult run =
      RunShell(Quote(kCli) + " recover --to " + Quote(point + "/Docs/out") + " " + Quote(image) + " 2>" + Quote(tmp / "err"));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(ReadAll(tmp / "err").find("lies on the scanned volume"), std::string::npos) << ReadAll(tmp / "err");
}
