// Opening exFAT volumes: the boot region's test, checksum and backup on the
// bytes mkfs.exfat wrote, damaged copies of them, and quorvel-cli info and
// drives against dump.exfat on the same image.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "exfat/exfat_boot_region.h"
#include "exfat/exfat_layout.h"
#include "sample_support.h"
#include "scan/own_file_system.h"
#include "volume_test_support.h"

using namespace volume_test;

namespace {

// Returns a new copy on each call, so a test may damage its bytes freely. The resize cuts the
// image down to the bytes the boot region choice needs.
std::vector<uint8_t> SampleStart() {
  std::vector<uint8_t> bytes = ReadBytes(SamplePath("exfat.img"));
  bytes.resize(kExfatBootBytesNeeded);
  return bytes;
}

// The checksum sector of the region at `sector` made to match its sectors again.
void Reseal(std::vector<uint8_t>& bytes, size_t sector) {
  // A boot region is 12 sectors: 0 to 10 carry the data, and sector 11 holds the checksum.
  ByteSpan region(bytes.data() + sector * 512, 12 * 512);
  const uint32_t sum = ExfatBootChecksum(region, 512);
  // The checksum sector repeats the 32-bit sum over its whole length, 512 / 4 = 128 times.
  for (size_t i = 0; i < 512; i += 4) put_le32(MutableByteSpan(bytes.data() + (sector + 11) * 512, 512), i, sum);
}

TEST(ExfatBootRegion, TheSampleOpensWithItsMainRegion) {
  const std::vector<uint8_t> bytes = SampleStart();
  EXPECT_TRUE(IsExfatBootSector(bytes));
  EXPECT_TRUE(ExfatBootChecksumMatches(bytes, 512));
  // The backup region follows the main one directly, at sector 12, byte 6144.
  EXPECT_TRUE(ExfatBootChecksumMatches(ByteSpan(bytes).subspan(12 * 512), 512));
  const ExfatBootChoice choice = ChooseExfatBootRegion(bytes);
  EXPECT_EQ(choice.verdict, ExfatBootChoice::Verdict::Main);
  // Shift 9 means 512-byte sectors and shift 3 means 8 of them per cluster, so 4 KiB clusters;
  // 16384 sectors make a volume of 8 MiB.
  EXPECT_EQ(choice.geometry.BytesPerSectorShift, 9);
  EXPECT_EQ(choice.geometry.SectorsPerClusterShift, 3);
  EXPECT_EQ(choice.geometry.VolumeLength, 16384u);
}

// A change of the boot sector the checksum leaves out (volume flags, percent
// in use) keeps it matching; any other byte breaks it.
TEST(ExfatBootRegion, ChecksumLeavesOutTheFlagsAndPercentInUse) {
  std::vector<uint8_t> bytes = SampleStart();
  bytes[exfat::kVolumeFlags] ^= 0x02;
  bytes[exfat::kPercentInUse] = 77;
  EXPECT_TRUE(ExfatBootChecksumMatches(bytes, 512));
  // Changed in the same copy, which has just matched with both left-out fields altered, so the
  // mismatch comes from this one bit.
  bytes[0x100] ^= 1;  // boot code
  EXPECT_FALSE(ExfatBootChecksumMatches(bytes, 512));
}

// The main region wins when it is sound, then the backup. When neither checksum matches, the
// verdict is ChecksumFailed and the region reported is the first whose boot sector still passes
// the test. When neither sector passes, the volume is not exFAT.
TEST(ExfatBootRegion, DamagedRegionsChooseTheSoundOne) {
  struct Case {
    const char* what;
    void (*damage)(std::vector<uint8_t>&);
    ExfatBootChoice::Verdict verdict;
    // Sector where the chosen region starts: 0 for the main one, 12 for the backup.
    uint64_t bootSector;
  };
  const Case cases[] = {
      {"main boot code changed", [](std::vector<uint8_t>& b) { b[0x100] ^= 0xFF; }, ExfatBootChoice::Verdict::Backup, 12},
      {"main sector zeroed", [](std::vector<uint8_t>& b) { std::fill(b.begin(), b.begin() + 512, 0); },
       ExfatBootChoice::Verdict::Backup, 12},
      {"both checksums broken",
       [](std::vector<uint8_t>& b) {
         // A byte of the boot code: the sector still passes as exFAT and its checksum alone fails,
         // so the main region stays the one reported.
         b[0x100] ^= 0xFF;
         b[12 * 512 + 0x100] ^= 0xFF;
       },
       ExfatBootChoice::Verdict::ChecksumFailed, 0},
      {"main gone, backup checksum broken",
       [](std::vector<uint8_t>& b) {
         // Zeroing removes the name and the signature too, so the main sector fails the test
         // itself and the choice falls to sector 12 despite its bad checksum.
         std::fill(b.begin(), b.begin() + 512, 0);
         b[12 * 512 + 0x100] ^= 0xFF;
       },
       ExfatBootChoice::Verdict::ChecksumFailed, 12},
      {"both names gone",
       [](std::vector<uint8_t>& b) {
         // Byte 3 is the first letter of the file system name in the boot sector.
         b[3] = 'X';
         b[12 * 512 + 3] = 'X';
       },
       ExfatBootChoice::Verdict::NotExfat, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = SampleStart();
    c.damage(bytes);
    const ExfatBootChoice choice = ChooseExfatBootRegion(bytes);
    EXPECT_EQ(choice.verdict, c.verdict);
    // Without an exFAT region there is no start sector or geometry to compare.
    if (c.verdict != ExfatBootChoice::Verdict::NotExfat) {
      EXPECT_EQ(choice.bootSector, c.bootSector);
      // Comparing with the undamaged sample shows that the geometry was read from a region still
      // intact in those fields, whichever was chosen.
      EXPECT_EQ(choice.geometry.ClusterCount, ChooseExfatBootRegion(SampleStart()).geometry.ClusterCount);
    }
  }
}

// Each field the geometry relies on, made impossible (and the region
// resealed, so that only the test can refuse it).
TEST(ExfatBootRegion, ImpossibleGeometryFailsTheTest) {
  struct Case {
    const char* what;
    size_t offset;
    uint64_t value;
    unsigned width;
  };
  // Several values lie just outside their limit. Sector shifts run from 9 to 12. Cluster shift 17
  // on 512-byte sectors gives 2^26 bytes, 64 MiB. The two boot regions take 24 sectors, so a FAT
  // at 23 overlaps them. One FAT sector holds 128 entries of 4 bytes. Clusters are numbered from
  // 2, so the last one is the cluster count plus 1.
  const Case cases[] = {
      {"sector shift 8", exfat::kBytesPerSectorShift, 8, 1},
      {"sector shift 13", exfat::kBytesPerSectorShift, 13, 1},
      {"cluster shift beyond 32 MiB", exfat::kSectorsPerClusterShift, 17, 1},
      {"no FAT", exfat::kNumberOfFats, 0, 1},
      {"three FATs", exfat::kNumberOfFats, 3, 1},
      {"FAT before the boot regions", exfat::kFatOffset, 23, 4},
      {"FAT too short for its clusters", exfat::kFatLength, 1, 4},
      {"heap inside the FAT", exfat::kClusterHeapOffset, 2050, 4},
      {"more clusters than the volume holds", exfat::kClusterCount, 1600, 4},
      {"root cluster 1", exfat::kFirstClusterOfRoot, 1, 4},
      {"root cluster past the heap", exfat::kFirstClusterOfRoot, 1538, 4},
      {"a BPB byte set", exfat::kMustBeZero + 10, 2, 1},
      {"no boot signature", exfat::kBootSignature, 0, 2},
      {"volume shorter than its heap", exfat::kVolumeLength, 4096, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = SampleStart();
    // Writes the lowest width bytes in little-endian order: 2050 is 0x802 and becomes 02 08 00 00.
    // Bytes of a wider field, such as the volume length, keep their old value above that.
    for (unsigned i = 0; i < c.width; ++i) bytes[c.offset + i] = static_cast<uint8_t>(c.value >> (8 * i));
    // Reseals the main region and leaves the backup as it was, which is why the backup can still
    // be chosen below.
    Reseal(bytes, 0);
    EXPECT_FALSE(IsExfatBootSector(bytes));
    // The backup still opens the volume.
    EXPECT_EQ(ChooseExfatBootRegion(bytes).verdict, ExfatBootChoice::Verdict::Backup);
  }
}

TEST(ExfatBootRegion, ShortInputIsNotExfat) {
  const std::vector<uint8_t> bytes = SampleStart();
  // An empty input, a part of a sector, and one byte less than a sector: the size has to be tested
  // before a field is read.
  for (size_t size : {size_t{0}, size_t{100}, size_t{511}}) {
    EXPECT_FALSE(IsExfatBootSector(ByteSpan(bytes.data(), size)));
    EXPECT_EQ(ChooseExfatBootRegion(ByteSpan(bytes.data(), size)).verdict, ExfatBootChoice::Verdict::NotExfat);
  }
  // Sector 0 alone: the test passes, the checksum cannot be read.
  EXPECT_EQ(ChooseExfatBootRegion(ByteSpan(bytes.data(), 512)).verdict, ExfatBootChoice::Verdict::ChecksumFailed);
}

// Turns a tool's output into a map. Lines without the separator are skipped, blanks and tabs
// around the separator are dropped, and a key that comes twice keeps its last value.
std::map<std::string, std::string> KeyValues(const std::string& text, const std::string& separator) {
  std::map<std::string, std::string> values;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // Splits at the first separator, so a value may contain the separator itself.
    const size_t at = line.find(separator);
    if (at == std::string::npos) continue;
    std::string key = line.substr(0, at), value = line.substr(at + separator.size());
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.erase(0, 1);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
    values[key] = value;
  }
  return values;
}

// The single quotes keep a path with spaces one argument for the shell.
std::map<std::string, std::string> Info(const std::string& image) {
  return KeyValues(Capture(std::string("'") + QUORVEL_CLI + "' info '" + image + "'"), ": ");
}

// quorvel-cli info against dump.exfat of exfatprogs, for the main region and
// for an image whose main boot sector was wiped.
TEST(ExfatInfo, MatchesDumpExfat) {
  if (Capture("command -v dump.exfat").empty()) GTEST_SKIP() << "dump.exfat (exfatprogs) is not installed";
  const std::string image = SamplePath("exfat.img");
  std::map<std::string, std::string> dump = KeyValues(Capture("dump.exfat '" + image + "'"), ":");
  // Stops here when the tool printed nothing that could be parsed, since the comparisons below
  // need its values.
  ASSERT_FALSE(dump.empty());

  ScratchDir dir;
  std::vector<uint8_t> wiped = ReadBytes(image);
  // Clears sector 0 alone; the FAT, the bitmap and the backup region remain, so the cluster
  // figures can still be read.
  std::fill(wiped.begin(), wiped.begin() + 512, 0);
  WriteBytes(dir / "wiped.img", wiped);

  // Both images are held against the one dump of the intact image, so the backup has to lead to
  // the same figures as the main region.
  for (const auto& [source, region] : {std::pair{image, "main"}, std::pair{dir / "wiped.img", "backup"}}) {
    SCOPED_TRACE(source);
    // Not const, because operator[] inserts an empty string for a key that is absent.
    std::map<std::string, std::string> info = Info(source);
    EXPECT_EQ(info["filesystem"], "exFAT");
    EXPECT_EQ(info["boot_region"], region);
    // The values are compared as text, so both tools must print a number in the same form.
    EXPECT_EQ(info["total_clusters"], dump["Cluster Count"]);
    EXPECT_EQ(info["free_clusters"], dump["Free Clusters"]);
    EXPECT_EQ(info["fat_offset_sector"], dump["FAT Offset(sector offset)"]);
    EXPECT_EQ(info["fat_sectors"], dump["FAT Length(sectors)"]);
    EXPECT_EQ(info["first_data_sector"], dump["Cluster Heap Offset (sector offset)"]);
    EXPECT_EQ(info["root_cluster"], dump["Root Cluster (cluster offset)"]);
    EXPECT_EQ(info["bitmap_cluster"], dump["Bitmap start cluster"]);
    EXPECT_EQ(info["bitmap_bytes"], dump["Bitmap size"]);
    EXPECT_EQ(info["volume_sectors"], dump["Volume Length(sectors)"]);
    EXPECT_EQ(info["bytes_per_cluster"], dump["Cluster size"]);
  }
}

// The drive table names exFAT by the program's own test, also when the main
// boot sector is wiped and only the backup region tells.
TEST(ExfatInfo, DriveTableNamesItExfat) {
  ScratchDir dir;
  std::vector<uint8_t> wiped = ReadBytes(SamplePath("exfat.img"));
  std::fill(wiped.begin(), wiped.begin() + 512, 0);
  WriteBytes(dir / "wiped.img", wiped);
  for (const std::string& image : {SamplePath("exfat.img"), dir / "wiped.img"}) {
    const std::string out = Capture(std::string("'") + QUORVEL_CLI + "' drives '" + image + "'");
    // The search is case-sensitive, so the file name exfat.img in the output does not satisfy it.
    EXPECT_NE(out.find("exFAT"), std::string::npos) << image << "\n" << out;
  }
  // Asks the function directly with the boot bytes, without the command line tool in between.
  EXPECT_EQ(OwnFileSystemNameOfBootSector(SampleStart()), "exFAT");
}

}  // namespace
