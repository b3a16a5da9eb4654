// Scans over damaged copies of the samples: random bytes written over the
// FATs, the directories and the MFT records (fixed seeds). Whatever the
// damage, the scan must end, free the volume and leave the program running;
// under AddressSanitizer no byte outside a buffer may be touched.
#include <gtest/gtest.h>

#include <random>

#include "tests/sample_support.h"
#include "tests/scan_test_support.h"
#include "base/le_reader.h"

namespace {

struct Region {
  uint64_t offset;
  uint64_t length;
};

// Where a sample keeps what the scan reads: the FATs, the root directory and
// the first clusters (the directories of the samples), or the MFT records
// after the system files (whose damage ends the program by design).
Region MetadataRegion(const std::string& image) {
  std::vector<uint8_t> boot = ReadBytes(image, 0, 512);
  ByteSpan b(boot.data(), boot.size());
  const uint64_t bytesPerSector = le16(b, 0x0B);
  const uint64_t clusterBytes = bytesPerSector * le8(b, 0x0D);
  if (std::equal(boot.begin() + 3, boot.begin() + 7, "NTFS")) {
    const uint64_t mft = le64(b, 0x30) * clusterBytes;
    return {mft + 16 * 1024, 112 * 1024};
  }
  uint64_t sectorsPerFat = le16(b, 0x16);
  if (sectorsPerFat == 0) sectorsPerFat = le32(b, 0x24);
  const uint64_t fats = le16(b, 0x0E) * bytesPerSector;
  const uint64_t data = fats + le8(b, 0x10) * sectorsPerFat * bytesPerSector + uint64_t{le16(b, 0x11)} * 32;
  return {fats, data - fats + 64 * clusterBytes};
}

TEST(DamagedVolume, ScansEndAndFreeTheVolume) {
  struct Case {
    const char* sample;
    int bytes;  // how many random bytes are overwritten
  };
  const Case cases[] = {{"fat12", 64},  {"fat12", 4096}, {"fat16", 64}, {"fat16", 4096},
                        {"fat32", 64},  {"fat32", 4096}, {"ntfs", 64},  {"ntfs", 4096}};
  ScratchDir dir;
  for (const Case& c : cases) {
    for (uint32_t seed = 1; seed <= 6; ++seed) {
      SCOPED_TRACE(std::string(c.sample) + " bytes " + std::to_string(c.bytes) + " seed " + std::to_string(seed));
      std::string image = dir / "damaged.img";
      ASSERT_TRUE(RunQuietly("cp '" + SamplePath(std::string(c.sample) + ".img") + "' '" + image + "'"));
      Region region = MetadataRegion(image);
      std::vector<uint8_t> bytes = ReadBytes(image, region.offset, region.length);
      std::mt19937 random(seed * 7919 + c.bytes);
      std::uniform_int_distribution<size_t> where(0, bytes.size() - 1);
      std::uniform_int_distribution<int> value(0, 255);
      for (int i = 0; i < c.bytes; ++i) bytes[where(random)] = static_cast<uint8_t>(value(random));
      WriteBytes(image, region.offset, bytes);

      ScriptedInterface ui;  // internal checks answered Ignore, as the command line does
      ScanResult r = ScanImage(image, ui);
      EXPECT_TRUE(r.volumeFreed);
      EXPECT_FALSE(ui.waitOpen);
      EXPECT_EQ(ui.beeps.size(), 2u);
    }
  }
}

}  // namespace
