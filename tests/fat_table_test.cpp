// FAT entries: the three layouts, the classes, the index checks, and chains
// read from volumes that mkfs.fat and mtools made, against The Sleuth Kit.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "ntfs/volume_load.h"
#include "platform_support.h"
#include "ui/scripted_ui.h"
#include "fat/fat_table.h"
#include "volume/system_services.h"

namespace {

// Sets just the entry width and the cluster count, the two fields that the entry tests vary.
// Cluster numbers start at 2, so a count of 10 makes 2 to 11 the valid indexes.
VCB FatVcb(uint8_t bits, uint32_t clusters) {
  VCB vcb;
  vcb.AllocationSupport.FatEntryBits = bits;
  vcb.AllocationSupport.NumberOfClusters = clusters;
  return vcb;
}

// The span only points into the vector, so the vector has to outlive each read made through it.
ByteSpan Span(const std::vector<uint8_t>& v) { return ByteSpan(v.data(), v.size()); }

std::string Capture(const std::string& command) { return RunCommand(command); }

}  // namespace

TEST(FatEntry, ReadsTheThreeLayouts) {
  // FAT12: entries 2 and 3 packed into bytes 03 40 00 at offsets 3 to 5.
  std::vector<uint8_t> fat12 = {0xF8, 0xFF, 0xFF, 0x03, 0x40, 0x00, 0xFF, 0xFF, 0xFF};
  VCB v12 = FatVcb(12, 10);
  // A FAT12 entry n starts at byte n + n/2. Entry 2 starts at offset 3, where 03 40 reads as
  // 0x4003, and an even entry keeps the low 12 bits, 0x003.
  EXPECT_EQ(ReadFatEntry(2, Span(fat12), &v12), 0x003u);
  // An odd entry keeps the high 12 bits: offset 4 holds 40 00, which reads as 0x0040 and shifts
  // down to 0x004.
  EXPECT_EQ(ReadFatEntry(3, Span(fat12), &v12), 0x004u);
  EXPECT_EQ(ReadFatEntry(4, Span(fat12), &v12), 0xFFFu);
  // Entry 5 takes offsets 7 and 8, the last two bytes of the image, so this read ends exactly at
  // its end.
  EXPECT_EQ(ReadFatEntry(5, Span(fat12), &v12), 0xFFFu);

  std::vector<uint8_t> fat16 = {0xF8, 0xFF, 0xFF, 0xFF, 0xEF, 0xFF, 0xF7, 0xFF};
  VCB v16 = FatVcb(16, 10);
  EXPECT_EQ(ReadFatEntry(2, Span(fat16), &v16), 0xFFEFu);
  EXPECT_EQ(ReadFatEntry(3, Span(fat16), &v16), 0xFFF7u);

  // FAT32 entries come back with their upper four bits.
  std::vector<uint8_t> fat32 = {0xF8, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0x0F, 0x05, 0x00, 0x00, 0xF0};
  VCB v32 = FatVcb(32, 10);
  EXPECT_EQ(ReadFatEntry(2, Span(fat32), &v32), 0xF0000005u);
  // The class is taken from the low 28 bits, so 0xF0000005 counts as a link to cluster 5 although
  // its raw value lies above every FAT32 marker.
  EXPECT_EQ(ClassifyFatEntry(&v32, ReadFatEntry(2, Span(fat32), &v32)), uint32_t{FAT_ENTRY_NEXT});

  // Any other width reads 16 bits.
  VCB v0 = FatVcb(0, 10);
  EXPECT_EQ(ReadFatEntry(2, Span(fat16), &v0), 0xFFEFu);
}

TEST(FatEntry, Classes) {
  // The values sit on both sides of each class limit. The limits move with the width: 0xFF7 is bad
  // on FAT12 while 0x0FF7 is an ordinary link on FAT16, and 0xFFF7 is bad on FAT16 while
  // 0x0000FFF7 is a link on FAT32.
  struct Case {
    uint8_t bits;
    uint32_t value;
    uint32_t cls;
  } cases[] = {
      {12, 0x000, FAT_ENTRY_FREE},          {12, 0x002, FAT_ENTRY_NEXT},
      {12, 0xFEF, FAT_ENTRY_NEXT},          {12, 0xFF0, FAT_ENTRY_RESERVED},
      {12, 0xFF6, FAT_ENTRY_RESERVED},      {12, 0xFF7, FAT_ENTRY_BAD},
      {12, 0xFF8, FAT_ENTRY_END_OF_CHAIN},  {12, 0xFFF, FAT_ENTRY_END_OF_CHAIN},
      {16, 0x0000, FAT_ENTRY_FREE},         {16, 0xFFEF, FAT_ENTRY_NEXT},
      {16, 0xFFF0, FAT_ENTRY_RESERVED},     {16, 0xFFF6, FAT_ENTRY_RESERVED},
      {16, 0xFFF7, FAT_ENTRY_BAD},          {16, 0xFFF8, FAT_ENTRY_END_OF_CHAIN},
      {16, 0xFFFF, FAT_ENTRY_END_OF_CHAIN}, {16, 0x0FF7, FAT_ENTRY_NEXT},
      {32, 0x00000000, FAT_ENTRY_FREE},     {32, 0xF0000000, FAT_ENTRY_FREE},
      {32, 0xF0000005, FAT_ENTRY_NEXT},     {32, 0x0FFFFFEF, FAT_ENTRY_NEXT},
      {32, 0x0FFFFFF0, FAT_ENTRY_RESERVED}, {32, 0x0FFFFFF7, FAT_ENTRY_BAD},
      {32, 0xFFFFFFF7, FAT_ENTRY_BAD},      {32, 0x0FFFFFF8, FAT_ENTRY_END_OF_CHAIN},
      {32, 0x0000FFF7, FAT_ENTRY_NEXT},
  };
  for (const Case& c : cases) {
    VCB vcb = FatVcb(c.bits, 100);
    // The width is a uint8_t, which a stream would print as a character, hence the int cast.
    EXPECT_EQ(ClassifyFatEntry(&vcb, c.value), c.cls) << "FAT" << int(c.bits) << " value " << std::hex << c.value;
  }
}

TEST(FatEntry, IndexChecksAndReadsPastTheImage) {
  // 4 clusters: valid indexes 2 to 5. The image holds entries 0 to 7.
  std::vector<uint8_t> fat16 = {0xF8, 0xFF, 0xFF, 0xFF, 3, 0, 4, 0, 5, 0, 0xFF, 0xFF, 0x34, 0x12, 0x78, 0x56};
  VCB vcb = FatVcb(16, 4);
  ScriptedInterface ui;
  // Indexes 2 and 5 are the two ends of the valid range for 4 clusters, and neither may raise a
  // box.
  EXPECT_EQ(ReadFatEntry(2, Span(fat16), &vcb), 3u);
  EXPECT_EQ(ReadFatEntry(5, Span(fat16), &vcb), 0xFFFFu);
  EXPECT_TRUE(ui.boxes.empty());

  struct Case {
    uint32_t index;
    // Source text of the failed check as the box shows it, so rewording the check in the reader
    // means changing these strings too.
    const char* condition;
    uint32_t value;  // read after Ignore
  } cases[] = {
      {1, "(FatIndex) >= 2", 0xFFFF},
      {0, "(FatIndex) >= 2", 0xFFF8},
      {6, "(FatIndex) <= ((Vcb)->AllocationSupport.NumberOfClusters + 1)", 0x1234},
      {7, "(FatIndex) <= ((Vcb)->AllocationSupport.NumberOfClusters + 1)", 0x5678},
      // Past the image's end: the end-of-chain value, never a read outside it.
      {8, "(FatIndex) <= ((Vcb)->AllocationSupport.NumberOfClusters + 1)", 0xFFFF},
      {0xFFFFFFFF, "(FatIndex) <= ((Vcb)->AllocationSupport.NumberOfClusters + 1)", 0xFFFF},
  };
  for (const Case& c : cases) {
    ui.boxes.clear();
    // Each bad index needs a fresh answer and an empty box list, because the count below expects
    // exactly one box per read.
    ui.boxAnswers = {IDIGNORE};
    // After Ignore the read still goes ahead where the image has the bytes: index 6 lies at offset
    // 12, where 34 12 gives 0x1234.
    EXPECT_EQ(ReadFatEntry(c.index, Span(fat16), &vcb), c.value) << c.index;
    ASSERT_EQ(ui.boxes.size(), 1u) << c.index;
    EXPECT_EQ(ui.boxes[0].caption, "Application Internal Error");
    EXPECT_NE(ui.boxes[0].text.find(std::string(": ") + c.condition + "\n"), std::string::npos) << ui.boxes[0].text;
  }

  // Past the end in the other widths.
  std::vector<uint8_t> small = {0xF8, 0xFF, 0xFF};
  // With 100 clusters index 2 passes the index check, so only the image's length stops these
  // reads. Entry 2 would start at offset 3 on FAT12 and at offset 8 on FAT32, both beyond the
  // three bytes.
  VCB v12 = FatVcb(12, 100);
  VCB v32 = FatVcb(32, 100);
  EXPECT_EQ(ReadFatEntry(2, Span(small), &v12), 0xFFFu);
  EXPECT_EQ(ReadFatEntry(2, Span(small), &v32), 0x0FFFFFFFu);
  EXPECT_EQ(ReadFatEntry(2, ByteSpan(), &v32), 0x0FFFFFFFu);

  // Abort leaves the reader by an exception instead of returning a value.
  ui.boxAnswers = {IDABORT};
  EXPECT_THROW(ReadFatEntry(1, Span(fat16), &vcb), std::exception);
}

// Chains through the loaded FAT equal the clusters The Sleuth Kit's istat gives
// for files that mtools wrote, on FAT12, FAT16 and FAT32.
TEST(FatTable, ChainsMatchTheSleuthKit) {
  ScratchDir dir;
  ASSERT_FALSE(dir.path().empty());
  // Two files interleaved so that the second one's chain is fragmented.
  std::string a = dir / "a.bin", b = dir / "b.bin", c = dir / "c.bin";
  // With 512-byte clusters the 5000 bytes of A fill 10 clusters and the 9000 bytes of B need 18,
  // so B cannot fit into the gap that deleting A leaves in front of C.
  ASSERT_TRUE(RunQuietly("head -c 5000 /dev/urandom > '" + a + "' && head -c 9000 /dev/urandom > '" + b +
                         "' && head -c 700 /dev/urandom > '" + c + "'"));
  struct Case {
    int bits;
    int kib;
    const char* extra;
  } cases[] = {{12, 1440, "-s 1"}, {16, 8192, "-s 2"}, {32, 40000, "-s 1"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.bits);
    std::string image = dir / ("fat" + std::to_string(k.bits) + ".img");
    ASSERT_TRUE(MakeFatImage(image, k.bits, k.kib, k.extra));
    ASSERT_TRUE(RunQuietly("mcopy -i '" + image + "' '" + a + "' ::A.BIN && mcopy -i '" + image + "' '" + c +
                           "' ::C.BIN && mdel -i '" + image + "' ::A.BIN && mcopy -i '" + image + "' '" + b +
                           "' ::B.BIN"));

    // The clusters istat lists for B.BIN (sector numbers, turned into clusters).
    std::string fls = Capture("fls -p '" + image + "'");
    std::smatch m;
    // A deleted file's line has an asterisk before its number and does not match, so the capture
    // is the metadata address of the live B.BIN, which istat takes as its argument.
    ASSERT_TRUE(std::regex_search(fls, m, std::regex(R"(r/r (\d+):\s+B\.BIN)"))) << fls;
    std::string istat = Capture("istat '" + image + "' " + m[1].str());
    std::string fsstat = Capture("fsstat '" + image + "'");
    std::smatch first, perCluster;
    ASSERT_TRUE(std::regex_search(fsstat, first, std::regex(R"(Data Area: (\d+) -)"))) << fsstat;
    ASSERT_TRUE(std::regex_search(fsstat, perCluster, std::regex(R"(Cluster Size: (\d+))"))) << fsstat;
    // FAT12/16 data areas begin with the root directory; clusters start after it.
    std::smatch cluster2;
    ASSERT_TRUE(std::regex_search(fsstat, cluster2, std::regex(R"(Cluster Area: (\d+) -)"))) << fsstat;
    // The cluster area begins with cluster 2, so this sector is the base for turning sectors into
    // cluster numbers.
    const long firstSector = std::stol(cluster2[1].str());
    const long sectorsPerCluster = std::stol(perCluster[1].str()) / 512;
    std::vector<uint32_t> expected;
    // Cutting the report at this heading keeps sizes, dates and other numbers out of the match
    // below.
    std::string sectors = istat.substr(istat.find("Sectors:"));
    std::regex number(R"(\b(\d+)\b)");
    for (auto it = std::sregex_iterator(sectors.begin(), sectors.end(), number); it != std::sregex_iterator(); ++it) {
      long s = std::stol((*it)[1].str());
      // Only the first sector of a cluster is kept. With two sectors per cluster and a base of
      // 100, sector 104 gives (104 - 100) / 2 + 2 = 4 and sector 105 is skipped.
      if ((s - firstSector) % sectorsPerCluster == 0)
        expected.push_back(static_cast<uint32_t>((s - firstSector) / sectorsPerCluster + 2));
    }
    ASSERT_FALSE(expected.empty()) << istat;

    DriveTable drives;
    char letter = drives.Attach(image);
    ASSERT_NE(letter, 0);
    ScriptedInterface ui;
    std::unique_ptr<VolumeSession> slot;
    VolumeSession* session = LoadVolume(slot, drives.Source(letter));
    ASSERT_NE(session, nullptr);
    session->fatImage.Load();
    ASSERT_TRUE(session->fatImage.loaded());
    const VCB* Vcb = session->Vcb.get();
    std::vector<uint32_t> chain;
    // The walk starts at istat's first cluster, so the test covers the links in the FAT and not
    // the start cluster in the directory entry.
    uint32_t cluster = expected.front();
    // B has at most 18 clusters, so the limit is reached only if the links form a loop, and the
    // comparison below then fails.
    for (int guard = 0; guard < 1000; ++guard) {
      chain.push_back(cluster);
      uint32_t value = session->fatImage.ReadEntry(cluster);
      if (ClassifyFatEntry(Vcb, value) != FAT_ENTRY_NEXT) {
        EXPECT_EQ(ClassifyFatEntry(Vcb, value), uint32_t{FAT_ENTRY_END_OF_CHAIN});
        break;
      }
      // FAT32 values arrive with their upper four bits, which are no part of the cluster number.
      // The mask leaves FAT12 and FAT16 values unchanged.
      cluster = value & 0x0FFFFFFF;
    }
    EXPECT_EQ(chain, expected);
    // The message is evaluated only when the expectation fails, so boxes[0] is not touched while
    // the list is empty.
    EXPECT_TRUE(ui.boxes.empty()) << ui.boxes[0].text;
    session->fatImage.Free();
    EXPECT_FALSE(session->fatImage.loaded());
    FreeVolume(slot);
  }
}
