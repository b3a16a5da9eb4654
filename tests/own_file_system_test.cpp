// The file system of a drive decided by the program's own boot-sector tests
// before libblkid: an NTFS volume whose $Volume record is damaged (libblkid
// then sees no NTFS, only a DOS partition table in its boot sector) is still
// NTFS and lists what the intact volume lists, as fls does; partitions whose
// sector 0 is zeroed are named and opened from the copy inside the partition.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/le_reader.h"
#include "scan/own_file_system.h"
#include "tests/cli_run_support.h"
#include "tests/platform_support.h"
#include "tests/recover_test_support.h"
#include "tests/sample_support.h"
#include "tests/scan_test_support.h"

namespace {

using namespace recover_test;

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// The byte offset of MFT record `number` of the NTFS volume in `image`.
uint64_t MftRecordOffset(const std::vector<uint8_t>& volume, uint32_t number) {
  const ByteSpan boot(volume.data(), 512);
  const uint64_t cluster = uint64_t{le16(boot, 0x0B)} * le8(boot, 0x0D);
  const int8_t code = static_cast<int8_t>(le8(boot, 0x40));
  const uint64_t record = code < 0 ? uint64_t{1} << -code : code * cluster;
  return static_cast<uint64_t>(le64(boot, 0x30)) * cluster + number * record;
}

// The names fls lists in `image` (deleted ones with -d).
std::set<std::string> FlsNames(const std::string& image, bool deleted) {
  std::set<std::string> names;
  std::istringstream in(RunShell(std::string("fls -f ntfs -r -p ") + (deleted ? "-d " : "-u ") + Quote(image)).output);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("r/r", 0) != 0 && line.rfind("-/r", 0) != 0) continue;
    const size_t tab = line.find(":\t");
    std::string path = line.substr(tab + 2);
    if (path.find(':') != std::string::npos || path.rfind("$", 0) == 0) continue;
    names.insert(path.substr(path.rfind('/') + 1));
  }
  return names;
}

std::set<std::string> ListedNames(const std::string& listing) {
  std::set<std::string> names;
  std::istringstream in(listing);
  for (std::string line; std::getline(in, line);) names.insert(line.substr(0, line.find('\t')));
  return names;
}

}  // namespace

// The tests name the samples' file systems as the drive table shows them, and
// nothing else: an empty sector, an MBR, a sector cut short.
TEST(OwnFileSystem, BootSectorNames) {
  const struct {
    const char* sample;
    const char* name;
  } cases[] = {{"fat12", "FAT"}, {"fat16", "FAT"}, {"fat32", "FAT32"}, {"fat32-card", "FAT32"}, {"ntfs", "NTFS"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sample);
    const std::vector<uint8_t> volume = Bytes(ReadWholeFile(SamplePath(std::string(c.sample) + ".img")));
    ASSERT_GE(volume.size(), 512u);
    EXPECT_EQ(OwnFileSystemNameOfBootSector(ByteSpan(volume.data(), 512)), c.name);
    EXPECT_EQ(OwnFileSystemNameOfBootSector(ByteSpan(volume.data(), 511)), "");
  }
  std::vector<uint8_t> sector(512, 0);
  EXPECT_EQ(OwnFileSystemNameOfBootSector(sector), "");
  ScratchDir scratch;
  ASSERT_TRUE(RunQuietly("truncate -s 8M " + Quote(scratch / "mbr.img") + " && printf 'label: dos\\nstart=2048, type=c\\n' | sfdisk -q " +
                         Quote(scratch / "mbr.img")));
  const std::vector<uint8_t> mbr = Bytes(ReadWholeFile(scratch / "mbr.img"));
  EXPECT_EQ(OwnFileSystemNameOfBootSector(ByteSpan(mbr.data(), 512)), "");
}

// $Volume's record damaged: libblkid no longer calls the volume NTFS, the
// drive table still does, and the scan lists exactly what the intact volume
// lists: every file fls lists as deleted, no live file.
TEST(OwnFileSystem, DamagedVolumeRecordKeepsTheVolumeNtfs) {
  if (!HaveTool("fls") || !HaveTool("blkid")) GTEST_SKIP() << "The Sleuth Kit or blkid missing";
  ScratchDir scratch;
  const std::string image = scratch / "vol.img";
  std::vector<uint8_t> volume = Bytes(ReadWholeFile(SamplePath("ntfs.img")));
  ASSERT_FALSE(volume.empty());
  const CliRun intact = Cli(scratch.path(), "scan " + Quote(SamplePath("ntfs.img")));
  ASSERT_EQ(intact.status, 0) << intact.err;

  const uint64_t volumeRecord = MftRecordOffset(volume, 3);
  ASSERT_EQ(std::string(volume.begin() + volumeRecord, volume.begin() + volumeRecord + 4), "FILE");
  std::fill(volume.begin() + volumeRecord, volume.begin() + volumeRecord + 4, 0);
  WriteWholeFile(image, std::string(volume.begin(), volume.end()));
  EXPECT_EQ(RunShell("blkid -p -o value -s TYPE " + Quote(image)).output, "");

  const CliRun drives = Cli(scratch.path(), "drives " + Quote(image));
  EXPECT_NE(drives.out.find(" NTFS "), std::string::npos) << drives.out;
  const CliRun damaged = Cli(scratch.path(), "scan " + Quote(image));
  EXPECT_EQ(damaged.status, 0) << damaged.err;
  EXPECT_EQ(damaged.out, intact.out);
  const std::set<std::string> listed = ListedNames(damaged.out);
  const std::set<std::string> deleted = FlsNames(image, true), live = FlsNames(image, false);
  ASSERT_FALSE(deleted.empty());
  ASSERT_FALSE(live.empty());
  for (const std::string& name : deleted) EXPECT_EQ(listed.count(name), 1u) << name << " deleted (fls)";
  for (const std::string& name : live) {
    if (!deleted.count(name)) {
      EXPECT_EQ(listed.count(name), 0u) << name << " live (fls)";
    }
  }
}

// A disk whose FAT32 and NTFS partitions have their sector 0 zeroed: each is
// named and read with the copy inside its own partition (the NTFS one in the
// partition's last sector, not the disk's), and lists what it listed intact.
TEST(OwnFileSystem, PartitionsOpenWithTheirOwnBackupBootSectors) {
  if (!HaveTool("sfdisk")) GTEST_SKIP() << "sfdisk missing";
  ScratchDir scratch;
  const std::string image = scratch / "disk.img";
  ASSERT_TRUE(RunQuietly("truncate -s " + std::to_string(40000 * 512) + " " + Quote(image) +
                         " && printf 'label: dos\\nstart=2048, size=16384, type=c\\nstart=20480, size=16384, type=7\\n' | "
                         "sfdisk -q " + Quote(image) + " && dd if=" + Quote(SamplePath("fat32.img")) + " of=" + Quote(image) +
                         " bs=512 seek=2048 conv=notrunc status=none && dd if=" + Quote(SamplePath("ntfs.img")) +
                         " of=" + Quote(image) + " bs=512 seek=20480 conv=notrunc status=none"));
  const CliRun intact = Cli(scratch.path(), "scan " + Quote(image));
  ASSERT_EQ(intact.status, 0) << intact.err;
  ASSERT_FALSE(intact.out.empty());

  WriteBytes(image, 2048 * 512, std::vector<uint8_t>(512, 0));
  WriteBytes(image, 20480 * 512, std::vector<uint8_t>(512, 0));
  const CliRun drives = Cli(scratch.path(), "drives " + Quote(image));
  EXPECT_NE(drives.out.find(" FAT32 "), std::string::npos) << drives.out;
  EXPECT_NE(drives.out.find(" NTFS "), std::string::npos) << drives.out;
  const CliRun damaged = Cli(scratch.path(), "scan " + Quote(image));
  EXPECT_EQ(damaged.status, 0) << damaged.err;
  EXPECT_EQ(damaged.out, intact.out);
  EXPECT_NE(damaged.err.find("FAT32 backup boot sector (sector 6)"), std::string::npos) << damaged.err;
  EXPECT_NE(damaged.err.find("NTFS backup boot sector (sector 16383)"), std::string::npos) << damaged.err;
  EXPECT_EQ(damaged.err.find("Internal"), std::string::npos) << damaged.err;
}
