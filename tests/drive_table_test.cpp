// The drive table: block devices found through sysfs (a sysfs tree of our own
// making whose device nodes are images formatted by the real tools), image files
// attached from the command line, and the queries and opening that answer from it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstring>

#include "platform_support.h"
#include "tests/volume_test_support.h"
#include "volume/checks.h"
#include "volume/system_services.h"

namespace {

class DriveTableTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir.path().empty()); }
  // PathIsOnDrive for the drive of `letter`; false when no drive has it.
  bool OnDrive(const std::string& path, char letter) const {
    const DriveEntry* drive = drives.Find(letter);
    return drive && PathIsOnDrive(path, *drive);
  }
  ScratchDir dir;
  DriveTable drives;
};

TEST(FileSystemNames, MappedAsTheTableShowsThem) {
  const struct {
    const char* type;
    const char* version;
    const char* shown;
  } cases[] = {
      {"ntfs", "", "NTFS"},     {"vfat", "FAT32", "FAT32"}, {"vfat", "FAT16", "FAT"},
      {"vfat", "FAT12", "FAT"}, {"vfat", "", "FAT"},        {"exfat", "1.0", "exFAT"},
      {"ext4", "1.0", "EXT4"},  {"", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(MapFileSystemName(c.type, c.version), c.shown) << c.type << " " << c.version;
}

TEST_F(DriveTableTest, AttachedImagesAreListedWithTheirFileSystems) {
  struct Image {
    std::string name;
    std::string make;  // shell command making it, %s the path
    std::string shown; // the file-system name, "" for none
  } images[] = {
      {"fat12.img", "mkfs.fat -C -F 12 %s 1440", "FAT"},
      {"fat16.img", "mkfs.fat -C -F 16 -s 1 %s 8192", "FAT"},
      {"fat32.img", "mkfs.fat -C -F 32 %s 40000", "FAT32"},
      {"ntfs.img", "truncate -s 8M %s && mkntfs -F -q %s", "NTFS"},
      {"ext2.img", "truncate -s 2M %s && mkfs.ext2 -q -F %s", "EXT2"},
      {"swap.img", "truncate -s 1M %s && mkswap %s", ""},  // not a file system
      {"zeros.img", "truncate -s 1M %s", ""},
  };
  char letter = 'C';
  for (const Image& image : images) {
    SCOPED_TRACE(image.name);
    std::string path = dir / image.name;
    std::string make = image.make;
    for (size_t at; (at = make.find("%s")) != std::string::npos;) make.replace(at, 2, "'" + path + "'");
    ASSERT_TRUE(RunQuietly(make));
    EXPECT_EQ(drives.Attach(path), letter);
    std::string root = std::string(1, letter) + ":\\";
    EXPECT_EQ(drives.GetDriveTypeW(root), unsigned{DRIVE_REMOVABLE});
    std::string name = "unchanged";
    if (image.shown.empty()) {
      int error = 0;
      EXPECT_FALSE(drives.GetVolumeInformationW(root, name, &error));
      EXPECT_EQ(error, ERROR_WRONG_DISK);
      EXPECT_EQ(name, "unchanged");
    } else {
      EXPECT_TRUE(drives.GetVolumeInformationW(root, name));
      EXPECT_EQ(name, image.shown);
    }
    const DriveEntry* entry = drives.Find(static_cast<char>(std::tolower(letter)));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->source, path);
    EXPECT_FALSE(entry->isBlockDevice);
    ++letter;
  }
  // The same file again, by another name, keeps its letter.
  ASSERT_EQ(::symlink((dir / "fat32.img").c_str(), (dir / "link.img").c_str()), 0);
  EXPECT_EQ(drives.Attach(dir / "link.img"), 'E');
  EXPECT_EQ(drives.Attach(dir.path() + "/./fat12.img"), 'C');
  EXPECT_EQ(drives.Entries().size(), std::size(images));
  // Letters that name no drive.
  for (const char* root : {"Q:\\", "", "CC:\\", "C;\\"}) {
    SCOPED_TRACE(root);
    EXPECT_EQ(drives.GetDriveTypeW(root), unsigned{DRIVE_NO_ROOT_DIR});
    std::string name;
    int error = 0;
    EXPECT_FALSE(drives.GetVolumeInformationW(root, name, &error));
    EXPECT_EQ(error, ERROR_PATH_NOT_FOUND);
  }
  EXPECT_EQ(drives.GetDriveTypeW("C"), unsigned{DRIVE_REMOVABLE});
  EXPECT_EQ(drives.GetDriveTypeW("c:"), unsigned{DRIVE_REMOVABLE});
}

TEST_F(DriveTableTest, LettersRunOutAtZ) {
  std::string path = dir / "zeros.img";
  ASSERT_TRUE(RunQuietly("truncate -s 64K '" + path + "'"));
  for (char letter = 'C'; letter <= 'Z'; ++letter) {
    std::string copy = dir / (std::string(1, letter) + ".img");
    ASSERT_TRUE(RunQuietly("cp '" + path + "' '" + copy + "'"));
    EXPECT_EQ(drives.Attach(copy), letter);
  }
  int error = 0;
  EXPECT_EQ(drives.Attach(path, &error), 0);
  EXPECT_EQ(error, EMFILE);
}

TEST_F(DriveTableTest, OpenVolumeSourceIsReadOnlyAndNeverAStandardHandle) {
  std::string path = dir / "fat12.img";
  ASSERT_TRUE(MakeFatImage(path, 12, 1440));
  char letter = drives.Attach(path);
  ASSERT_EQ(letter, 'C');

  HANDLE h = OpenVolumeSource(drives.Source(letter));
  ASSERT_GE(h, 3);
  uint8_t sector[512];
  EXPECT_EQ(::pread(static_cast<int>(h), sector, sizeof sector, 0), 512);
  EXPECT_EQ(sector[510], 0x55);
  EXPECT_EQ(::write(static_cast<int>(h), sector, 1), -1);  // opened without write access
  EXPECT_EQ(errno, EBADF);
  EXPECT_TRUE(CloseHandle(h));

  // With descriptor 0 closed the system would hand it out next: it must be moved up.
  int savedStdin = ::dup(0);
  ASSERT_GE(savedStdin, 0);
  ::close(0);
  HANDLE moved = OpenVolumeSource(drives.Source(letter));
  ::dup2(savedStdin, 0);
  ::close(savedStdin);
  EXPECT_GE(moved, 3);
  EXPECT_TRUE(CloseHandle(moved));

  for (HANDLE refused : {HANDLE{0}, HANDLE{1}, HANDLE{2}, INVALID_HANDLE_VALUE}) EXPECT_FALSE(CloseHandle(refused));
  int error = 0;
  EXPECT_EQ(OpenVolumeSource(drives.Source('Q'), &error), INVALID_HANDLE_VALUE);
  EXPECT_EQ(error, ERROR_PATH_NOT_FOUND);
}

// An attached image is held open: its volumes read the file that was
// attached, even after its path names another one, and the table lets go of
// it when it is gone.
TEST_F(DriveTableTest, AnAttachedImageIsTheFileThatWasAttached) {
  const std::string path = dir / "card.img";
  const std::string other = dir / "other.img";
  ASSERT_TRUE(MakeFatImage(path, 12, 1440));
  ASSERT_TRUE(MakeFatImage(other, 12, 2880));
  uint8_t attachedBoot[512];
  {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pread(fd, attachedBoot, sizeof attachedBoot, 0), 512);
    ::close(fd);
  }
  const int before = volume_test::OpenDescriptors();
  {
    DriveTable table;
    const char letter = table.Attach(path);
    ASSERT_NE(letter, 0);
    ASSERT_EQ(::rename(other.c_str(), path.c_str()), 0);  // the path now names another image
    for (int load = 0; load < 2; ++load) {
      HANDLE h = OpenVolumeSource(table.Source(letter));
      ASSERT_GE(h, 3);
      uint8_t boot[512];
      ASSERT_EQ(::pread(static_cast<int>(h), boot, sizeof boot, 0), 512);
      EXPECT_EQ(std::memcmp(boot, attachedBoot, sizeof boot), 0) << "load " << load << " read another file";
      EXPECT_TRUE(CloseHandle(h));
    }
  }
  EXPECT_EQ(volume_test::OpenDescriptors(), before) << "the table closes what it held";
}

TEST_F(DriveTableTest, UnreadableImageIsRefused) {
  if (::geteuid() == 0) GTEST_SKIP() << "file permissions do not bind root";
  std::string path = dir / "locked.img";
  ASSERT_TRUE(MakeFatImage(path, 12, 1440));
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  int error = 0;
  EXPECT_EQ(drives.Attach(path, &error), 0);
  EXPECT_EQ(error, EACCES);
}

// A machine of our own: a sysfs tree with disks, partitions, a USB stick, a
// card, a CD-ROM, an empty loop device and a swap device, whose device nodes
// are image files.
class FakeMachine : public DriveTableTest {
 protected:
  struct Device {
    std::string sysPath;  // under sys/devices
    std::string dev;      // "major:minor"
    std::string size;
    std::string removable;  // "" when the device is a partition
    std::string make;       // command making the node, %s its path; "" for none
  };

  void Build(const std::vector<Device>& devices) {
    ASSERT_TRUE(RunQuietly("mkdir -p '" + (dir / "sys/class/block") + "' '" + (dir / "dev") + "'"));
    for (const Device& d : devices) {
      std::string sysDir = dir / ("sys/devices/" + d.sysPath);
      std::string name = sysDir.substr(sysDir.rfind('/') + 1);
      ASSERT_TRUE(RunQuietly("mkdir -p '" + sysDir + "'"));
      WriteWholeFile(sysDir + "/dev", d.dev + "\n");
      WriteWholeFile(sysDir + "/size", d.size + "\n");
      if (d.removable.empty()) WriteWholeFile(sysDir + "/partition", "1\n");
      else WriteWholeFile(sysDir + "/removable", d.removable + "\n");
      ASSERT_EQ(::symlink(sysDir.c_str(), (dir / ("sys/class/block/" + name)).c_str()), 0);
      std::string node = dir / ("dev/" + name);
      std::string make = d.make.empty() ? "truncate -s 64K %s" : d.make;
      for (size_t at; (at = make.find("%s")) != std::string::npos;) make.replace(at, 2, "'" + node + "'");
      ASSERT_TRUE(RunQuietly(make)) << make;
    }
  }
};

TEST_F(FakeMachine, BlockDevicesGetLettersFromCInNameOrder) {
  struct stat here;
  ASSERT_EQ(::stat(dir.path().c_str(), &here), 0);
  // vda1 claims the device number of the file system the scratch directory is
  // on, so that PathIsOnDrive can be seen to compare device numbers.
  std::string hereDev = std::to_string(major(here.st_dev)) + ":" + std::to_string(minor(here.st_dev));
  Build({
      {"pci0/virtio1/block/vda", "254:0", "100000", "0", ""},
      {"pci0/virtio1/block/vda/vda1", hereDev, "80000", "", "mkfs.fat -C -F 32 %s 40000"},
      {"pci0/virtio1/block/vda/vda2", "254:2", "16384", "", "truncate -s 8M %s && mkntfs -F -q %s"},
      {"pci0/virtio1/block/vda/vda10", "254:10", "4096", "", "truncate -s 2M %s && mkfs.ext2 -q -F %s"},
      {"pci0/usb1/1-1/host0/block/sdb", "8:16", "2880", "0", ""},
      {"pci0/usb1/1-1/host0/block/sdb/sdb1", "8:17", "2880", "", "mkfs.fat -C -F 12 %s 1440"},
      {"platform/card/block/sdc", "8:32", "16384", "1", "mkfs.fat -C -F 16 -s 1 %s 8192"},
      {"pci0/ata1/block/sr0", "11:0", "2880", "1", "mkfs.fat -C -F 12 %s 1440"},
      {"virtual/block/loop0", "7:0", "0", "0", "mkfs.fat -C -F 12 %s 1440"},  // no medium
      {"virtual/block/zram0", "253:0", "2048", "0", "truncate -s 1M %s && mkswap %s"},
  });
  drives.AddMachineDrives(dir / "sys/class/block", dir / "dev");

  struct Expected {
    char letter;
    std::string name;
    unsigned type;
    std::string fileSystem;
  } expected[] = {
      {'C', "sdb1", DRIVE_REMOVABLE, "FAT"},  // on USB
      {'D', "sdc", DRIVE_REMOVABLE, "FAT"},   // removable flag
      {'E', "sr0", DRIVE_CDROM, "FAT"},
      {'F', "vda1", DRIVE_FIXED, "FAT32"},
      {'G', "vda2", DRIVE_FIXED, "NTFS"},
      {'H', "vda10", DRIVE_FIXED, "EXT2"},    // after vda2: numbers compare as numbers
  };
  ASSERT_EQ(drives.Entries().size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    const DriveEntry& e = drives.Entries()[i];
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(e.letter, expected[i].letter);
    EXPECT_EQ(e.source, dir / ("dev/" + expected[i].name));
    EXPECT_EQ(e.type, expected[i].type);
    EXPECT_EQ(e.fileSystem, expected[i].fileSystem);
    EXPECT_TRUE(e.isBlockDevice);
  }
  EXPECT_EQ(drives.Find('G')->deviceNumber, makedev(254, 2));

  // Filling the table again changes nothing; an attached image takes the next letter.
  drives.AddMachineDrives(dir / "sys/class/block", dir / "dev");
  EXPECT_EQ(drives.Entries().size(), std::size(expected));
  std::string image = dir / "card.img";
  ASSERT_TRUE(MakeFatImage(image, 12, 1440));
  EXPECT_EQ(drives.Attach(image), 'I');

  // Only a block device can hold a destination: the scratch directory is "on" F
  // (same device number), not on G, and never on the image beside it.
  EXPECT_TRUE(OnDrive(dir.path(), 'F'));
  EXPECT_FALSE(OnDrive(dir.path(), 'G'));
  EXPECT_FALSE(OnDrive(dir.path(), 'I'));
  EXPECT_FALSE(OnDrive(dir / "no-such-dir", 'F'));
  EXPECT_FALSE(OnDrive(dir.path(), 'Q'));
}

}  // namespace
