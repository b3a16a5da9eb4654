// Boot-sector recognition and geometry over hand-made sectors.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "fat/fat_boot_sector.h"
#include "ntfs/ntfs_boot_sector.h"
#include "ntfs/volume_kind.h"
#include "volume/boot_sector.h"

namespace {

using Sector = std::array<uint8_t, kBootSectorSize>;

// The low byte goes first whatever the machine's own order, as boot sectors store numbers: 512
// becomes 00 02.
void Put16(Sector& s, unsigned off, uint16_t v) {
  s[off] = static_cast<uint8_t>(v);
  s[off + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(Sector& s, unsigned off, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[off + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put64(Sector& s, unsigned off, uint64_t v) {
  for (int i = 0; i < 8; ++i) s[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The defaults describe a FAT12/16 layout of 1 reserved sector, 2 x 16 FAT sectors and 512 x 32 /
// 512 = 32 root sectors, so data begins at sector 65. Both sector counts are zero, and a sector
// with neither fails the FAT test, so a test has to set one of them.
struct FatParams {
  uint16_t bytesPerSector = 512;
  uint8_t sectorsPerCluster = 1;
  uint16_t reserved = 1;
  uint8_t fats = 2;
  uint16_t rootEntries = 512;
  uint16_t sectors16 = 0;
  uint32_t sectors32 = 0;
  uint16_t sectorsPerFat = 16;
  uint32_t fat32SectorsPerFat = 0;
  uint8_t media = 0xF8;
  uint8_t jump = 0xEB;
};

// Fields without a parameter stay zero, and a test that needs them writes them into the finished
// sector. The FAT32 root cluster at 0x2C is 2 even for the FAT12/16 layouts.
Sector FatSector(const FatParams& p) {
  Sector s{};
  s[0] = p.jump;
  s[1] = 0x3C;
  s[2] = 0x90;
  std::memcpy(&s[3], "mkfs.fat", 8);
  Put16(s, 0x0B, p.bytesPerSector);
  s[0x0D] = p.sectorsPerCluster;
  Put16(s, 0x0E, p.reserved);
  s[0x10] = p.fats;
  Put16(s, 0x11, p.rootEntries);
  Put16(s, 0x13, p.sectors16);
  s[0x15] = p.media;
  Put16(s, 0x16, p.sectorsPerFat);
  Put32(s, 0x20, p.sectors32);
  Put32(s, 0x24, p.fat32SectorsPerFat);
  Put32(s, 0x2C, 2);
  s[510] = 0x55;
  s[511] = 0xAA;
  return s;
}

// Total sectors that leave exactly `clusters` data clusters with FatParams' defaults.
uint32_t SectorsFor(const FatParams& p, uint32_t clusters) {
  // With the defaults, 4086 clusters need 1 + 32 + 32 + 4086 = 4151 sectors. The FAT term reads
  // the 16-bit FAT size, so the sum does not suit FAT32 parameters, whose FAT size is in the other
  // field.
  return p.reserved + p.fats * p.sectorsPerFat + p.rootEntries * 32u / p.bytesPerSector + clusters * p.sectorsPerCluster;
}

// 204799 sectors of 8 to a cluster put the last MFT or mirror cluster that passes at 204799 / 8 =
// 25599. A test that enlarges the clusters shrinks that limit and may have to move the mirror from
// 12799.
struct NtfsParams {
  uint16_t bytesPerSector = 512;
  uint8_t sectorsPerCluster = 8;
  uint64_t sectors = 204799;
  uint64_t mft = 4;
  uint64_t mirror = 12799;
  uint8_t recordCode = 0xF6;  // -10: 1024 bytes
  uint8_t indexCode = 1;
};

// The reserved sectors, FAT count and FAT-style sector counts stay zero from the initialisation,
// and the NTFS test depends on that. The values written at 0x40 and 0x44 are read as signed: 0xF6
// is -10, a size of 2^10 bytes.
Sector NtfsSector(const NtfsParams& p) {
  Sector s{};
  s[0] = 0xEB;
  s[1] = 0x52;
  s[2] = 0x90;
  std::memcpy(&s[3], "NTFS    ", 8);
  Put16(s, 0x0B, p.bytesPerSector);
  s[0x0D] = p.sectorsPerCluster;
  s[0x15] = 0xF8;
  Put64(s, 0x28, p.sectors);
  Put64(s, 0x30, p.mft);
  Put64(s, 0x38, p.mirror);
  s[0x40] = p.recordCode;
  s[0x44] = p.indexCode;
  Put64(s, 0x48, 0x1122334455667788ull);
  s[510] = 0x55;
  s[511] = 0xAA;
  return s;
}

ByteSpan Span(const Sector& s) { return ByteSpan(s.data(), s.size()); }

// The Vcb geometry a sector gives under a decision.
VCB Geometry(const Sector& s, bool isFat) {
  // The file system is taken from isFat without asking the recognition tests, so geometry can be
  // computed even for sectors those tests refuse, such as ones with zero sizes.
  VCB vcb;
  *vcb.pBpb = UnpackBpb(Span(s));
  FillVcbGeometry(vcb, Span(s), isFat);
  return vcb;
}

}  // namespace

// Both sector counts are set at first, to show that the 16-bit 2880 wins and the 99999 at 0x20 is
// reported as 0.
TEST(BootSector, UnpacksBpbAndDropsLargeSectorsWhenSmallCountSet) {
  FatParams p;
  p.sectors16 = 2880;
  p.sectors32 = 99999;
  Sector s = FatSector(p);
  // FatSector leaves sectors per track, heads and hidden sectors at zero, so distinct values are
  // written here; a field read from a neighbour's offset would then show.
  Put16(s, 0x18, 18);
  Put16(s, 0x1A, 2);
  Put32(s, 0x1C, 63);
  BPB b = UnpackBpb(Span(s));
  EXPECT_EQ(b.BytesPerSector, 512);
  EXPECT_EQ(b.SectorsPerCluster, 1);
  EXPECT_EQ(b.ReservedSectors, 1);
  EXPECT_EQ(b.Fats, 2);
  EXPECT_EQ(b.RootEntries, 512);
  EXPECT_EQ(b.Sectors, 2880);
  EXPECT_EQ(b.LargeSectors, 0u);
  EXPECT_EQ(b.MediaByte, 0xF8);
  EXPECT_EQ(b.SectorsPerFat, 16);
  EXPECT_EQ(b.SectorsPerTrack, 18);
  EXPECT_EQ(b.NumberOfHeads, 2);
  EXPECT_EQ(b.HiddenSectors, 63u);
  EXPECT_EQ(b.Fat32RootCluster, 2u);

  // The sector is built again from the changed parameters, since s still holds the 16-bit count.
  // With that count zero, the same 99999 comes through.
  p.sectors16 = 0;
  EXPECT_EQ(UnpackBpb(Span(FatSector(p))).LargeSectors, 99999u);
  // A short span unpacks nothing and passes no test.
  ByteSpan shortSpan(s.data(), 100);
  // The sector size field at 0x0B lies within these 100 bytes, yet reads as 0: the length decides
  // before any field is taken.
  EXPECT_EQ(UnpackBpb(shortSpan).BytesPerSector, 0);
  EXPECT_FALSE(IsFatBootSector(shortSpan));
  EXPECT_FALSE(IsNtfsBootSector(shortSpan));
}

// The good sector is asserted first, so that a refusal below comes from the row's change. The rows
// fix the edges: sector sizes are powers of two from 128 to 4096, and zero root entries pass only
// together with a zero 16-bit FAT size and a nonzero 32-bit one.
TEST(BootSector, FatTestConditions) {
  FatParams good;
  good.sectors16 = 4000;
  ASSERT_TRUE(IsFatBootSector(Span(FatSector(good))));
  struct Case {
    const char* what;
    void (*change)(FatParams&);
    bool passes;
  } cases[] = {
      {"jump E9", [](FatParams& p) { p.jump = 0xE9; }, true},
      {"jump 49", [](FatParams& p) { p.jump = 0x49; }, true},
      {"jump 00", [](FatParams& p) { p.jump = 0x00; }, false},
      {"128 bytes per sector", [](FatParams& p) { p.bytesPerSector = 128; }, true},
      {"4096 bytes per sector", [](FatParams& p) { p.bytesPerSector = 4096; }, true},
      {"4097 bytes per sector", [](FatParams& p) { p.bytesPerSector = 4097; }, false},
      {"8192 bytes per sector", [](FatParams& p) { p.bytesPerSector = 8192; }, false},
      {"600 bytes per sector", [](FatParams& p) { p.bytesPerSector = 600; }, false},
      {"128 sectors per cluster", [](FatParams& p) { p.sectorsPerCluster = 128; }, true},
      {"3 sectors per cluster", [](FatParams& p) { p.sectorsPerCluster = 3; }, false},
      {"0 sectors per cluster", [](FatParams& p) { p.sectorsPerCluster = 0; }, false},
      {"no reserved sectors", [](FatParams& p) { p.reserved = 0; }, false},
      {"no FATs", [](FatParams& p) { p.fats = 0; }, false},
      {"three FATs", [](FatParams& p) { p.fats = 3; }, true},
      {"no root entries with a 16-bit FAT size", [](FatParams& p) { p.rootEntries = 0; }, false},
      {"no sector count at all", [](FatParams& p) { p.sectors16 = 0; p.sectors32 = 0; }, false},
      {"32-bit sector count", [](FatParams& p) { p.sectors16 = 0; p.sectors32 = 70000; }, true},
      {"FAT32 sizes", [](FatParams& p) { p.rootEntries = 0; p.sectorsPerFat = 0; p.fat32SectorsPerFat = 600; }, true},
      {"no FAT size at all", [](FatParams& p) { p.rootEntries = 0; p.sectorsPerFat = 0; }, false},
      {"media F0", [](FatParams& p) { p.media = 0xF0; }, true},
      {"media 00", [](FatParams& p) { p.media = 0x00; }, true},
      {"media 01", [](FatParams& p) { p.media = 0x01; }, true},
      {"media F1", [](FatParams& p) { p.media = 0xF1; }, false},
      {"media 02", [](FatParams& p) { p.media = 0x02; }, false},
  };
  for (const Case& c : cases) {
    // A fresh copy for each row keeps one row's change from reaching the next.
    FatParams p = good;
    c.change(p);
    EXPECT_EQ(IsFatBootSector(Span(FatSector(p))), c.passes) << c.what;
  }
}

// The rows change bytes of a finished sector, because several checked fields have no parameter.
// Some set just the high byte of a field, such as 0x14 for the 16-bit count at 0x13 or 0x23 for
// the 32-bit one at 0x20, so a check of the low byte alone would not satisfy them.
TEST(BootSector, NtfsTestConditions) {
  NtfsParams good;
  ASSERT_TRUE(IsNtfsBootSector(Span(NtfsSector(good))));
  struct Case {
    const char* what;
    void (*change)(Sector&);
    bool passes;
  } cases[] = {
      {"OEM NTFS without blanks", [](Sector& s) { std::memcpy(&s[3], "NTFSxxxx", 8); }, false},
      {"4096 bytes per sector", [](Sector& s) { Put16(s, 0x0B, 4096); }, true},
      {"4352 bytes per sector", [](Sector& s) { Put16(s, 0x0B, 4352); }, false},
      {"513 bytes per sector", [](Sector& s) { Put16(s, 0x0B, 513); }, false},
      {"6 sectors per cluster", [](Sector& s) { s[0x0D] = 6; }, false},
      {"128 sectors per cluster",
       [](Sector& s) {
         // At 128 sectors per cluster the volume ends near cluster 204799 / 128 = 1599. The mirror
         // moves from 12799 to 2, or the row would fail for its place instead of testing the
         // cluster size.
         s[0x0D] = 128;
         Put64(s, 0x38, 2);
       },
       true},
      {"0xEF is neither a count nor a code", [](Sector& s) { s[0x0D] = 0xEF; }, false},
      {"0xF8 codes 256 sectors",
       [](Sector& s) {
         // Read as signed, 0xF8 is -8, so a cluster has 2^8 = 256 sectors. The volume then holds
         // 799 whole clusters, which again requires the mirror to move.
         s[0x0D] = 0xF8;
         Put64(s, 0x38, 2);
       },
       true},
      {"0xF4 codes 4096 sectors: 2 MiB clusters",
       [](Sector& s) {
         // 0xF4 is -12: 2^12 sectors of 512 bytes make 2 MiB, the largest cluster accepted. The
         // volume has only 49 whole clusters left, and the MFT at 4 still fits.
         s[0x0D] = 0xF4;
         Put64(s, 0x38, 2);
       },
       true},
      {"0xF3 codes 4 MiB clusters", [](Sector& s) { s[0x0D] = 0xF3; }, false},
      {"0xF0 codes 32 MiB clusters", [](Sector& s) { s[0x0D] = 0xF0; }, false},
      {"0xF7 with 4096-byte sectors: 2 MiB clusters",
       [](Sector& s) {
         // The limit applies to the bytes in a cluster, not to the code: here 2^9 sectors of 4096
         // bytes reach the same 2 MiB.
         s[0x0D] = 0xF7;
         Put16(s, 0x0B, 4096);
         Put64(s, 0x38, 2);
       },
       true},
      {"0xF6 with 4096-byte sectors: 4 MiB clusters",
       [](Sector& s) {
         // 2^10 sectors of 4096 bytes are 4 MiB, while the same code with 512-byte sectors would
         // mean 512 KiB.
         s[0x0D] = 0xF6;
         Put16(s, 0x0B, 4096);
       },
       false},
      {"MFT on the last 256-sector cluster",
       [](Sector& s) {
         s[0x0D] = 0xF8;
         // 204799 / 256 is 799, and cluster 799 begins at sector 204544, still inside the volume.
         Put64(s, 0x30, 204799 / 256);
         Put64(s, 0x38, 2);
       },
       true},
      {"MFT one 256-sector cluster beyond the volume",
       [](Sector& s) {
         s[0x0D] = 0xF8;
         // Cluster 800 would begin at sector 204800, just past a volume of 204799 sectors.
         Put64(s, 0x30, 204799 / 256 + 1);
         Put64(s, 0x38, 2);
       },
       false},
      {"reserved sectors set", [](Sector& s) { s[0x0E] = 1; }, false},
      {"FAT count set", [](Sector& s) { s[0x10] = 2; }, false},
      {"16-bit sector count set", [](Sector& s) { s[0x14] = 1; }, false},
      {"sectors per FAT set", [](Sector& s) { s[0x17] = 1; }, false},
      {"32-bit sector count set", [](Sector& s) { s[0x23] = 1; }, false},
      {"media byte is not checked", [](Sector& s) { s[0x15] = 0x12; }, true},
      {"MFT on the last sector", [](Sector& s) { Put64(s, 0x30, 204799 / 8); }, true},
      {"MFT beyond the volume", [](Sector& s) { Put64(s, 0x30, 204799 / 8 + 1); }, false},
      {"mirror beyond the volume", [](Sector& s) { Put64(s, 0x38, 1ull << 40); }, false},
      {"MFT start that overflows", [](Sector& s) { Put64(s, 0x30, 0x7FFFFFFFFFFFFFFFull); }, false},
      {"record code -31", [](Sector& s) { s[0x40] = static_cast<uint8_t>(-31); }, true},
      {"record code -9", [](Sector& s) { s[0x40] = static_cast<uint8_t>(-9); }, true},
      {"record code -8", [](Sector& s) { s[0x40] = static_cast<uint8_t>(-8); }, false},
      {"record code -32", [](Sector& s) { s[0x40] = static_cast<uint8_t>(-32); }, false},
      {"record code 0", [](Sector& s) { s[0x40] = 0; }, false},
      {"record code 64", [](Sector& s) { s[0x40] = 64; }, true},
      {"record code 3", [](Sector& s) { s[0x40] = 3; }, false},
      {"index code 0", [](Sector& s) { s[0x44] = 0; }, false},
      {"index code -12", [](Sector& s) { s[0x44] = static_cast<uint8_t>(-12); }, true},
  };
  for (const Case& c : cases) {
    // Changes are made to a new sector per row, so they do not add up.
    Sector s = NtfsSector(good);
    c.change(s);
    EXPECT_EQ(IsNtfsBootSector(Span(s)), c.passes) << c.what;
  }
}

// The FAT test wants reserved sectors and FATs, the NTFS test wants those bytes
// zero, so no sector passes both: the decision table is exercised through the
// cases that can occur.
TEST(BootSector, DecisionFromTheTwoTests) {
  FatParams fat;
  fat.sectors16 = 4000;
  Sector fatSector = FatSector(fat);
  Sector ntfsSector = NtfsSector({});
  Sector neitherNtfsOem = ntfsSector;
  neitherNtfsOem[0x40] = 0;  // fails the NTFS test, keeps "NTFS    "
  Sector neitherOther = fatSector;
  neitherOther[0x0D] = 3;  // fails the FAT test
  Sector ntfsNoBlanks = neitherNtfsOem;
  // This sector has the same bad record code as neitherNtfsOem and differs only in the name. That
  // shows the name alone settles a sector that fails both tests: with "NTFS    " it is read as
  // NTFS, with anything else as FAT.
  std::memcpy(&ntfsNoBlanks[3], "NTFSX   ", 8);

  struct Case {
    const char* what;
    const Sector* sector;
    bool alreadyRaw;
    bool isFat;
    bool becomesRaw;
    unsigned message;
  } cases[] = {
      {"FAT", &fatSector, false, true, false, 0},
      {"FAT on a raw drive", &fatSector, true, true, false, 0},
      {"NTFS", &ntfsSector, false, false, false, 0},
      {"neither, NTFS name", &neitherNtfsOem, false, false, true, 0},
      {"neither, NTFS name, raw drive", &neitherNtfsOem, true, false, true, 190},
      {"neither, other name", &neitherOther, false, true, true, 0},
      {"neither, NTFS without its blank", &ntfsNoBlanks, false, true, true, 0},
  };
  // Only a sector that passes neither test, bears the NTFS name and sits on a drive already raw
  // gives a message. A FAT sector on a raw drive still reports becomesRaw as false, so the flag
  // tells what this sector causes, not the state the drive was in.
  for (const Case& c : cases) {
    FileSystemDecision d = DecideFileSystem(Span(*c.sector), c.alreadyRaw);
    EXPECT_EQ(d.isFat, c.isFat) << c.what;
    EXPECT_EQ(d.becomesRaw, c.becomesRaw) << c.what;
    EXPECT_EQ(d.messageId, c.message) << c.what;
  }
}

TEST(BootSector, FatGeometry) {
  struct Case {
    const char* what;
    FatParams p;
    uint32_t sectors;  // total sectors (32-bit field)
    uint32_t clusters;
    uint8_t bits;
    uint32_t rootDirLbo;
    uint32_t fileAreaLbo;
  };
  // The byte offsets expected below follow from the parameters: the root directory begins after 1
  // + 2 x 16 = 33 sectors, and the file area 32 sectors later, at 65.
  FatParams base;
  FatParams root200 = base;
  root200.rootEntries = 200;
  FatParams small = base;
  // The entry width is chosen from the cluster count before the FAT's size limits it. 4087
  // clusters mean FAT16, and the limit of 12 x 512 / 2 - 2 = 3070 does not turn the volume back
  // into FAT12, although 3070 is below the threshold.
  small.sectorsPerFat = 12;
  FatParams fat32 = base;
  // There is no fixed root area, so the root directory and file area offsets coincide at 32 + 2 x
  // 600 = 1232 sectors. 600 FAT sectors hold 76800 entries of 32 bits, enough for 70000 clusters,
  // so nothing is cut.
  fat32.rootEntries = 0;
  fat32.sectorsPerFat = 0;
  fat32.fat32SectorsPerFat = 600;
  fat32.reserved = 32;
  fat32.sectorsPerCluster = 8;
  const Case cases[] = {
      {"4086 clusters is FAT12", base, SectorsFor(base, 4086), 4086, 12, 512 * 33, 512 * 65},
      {"4087 clusters is FAT16", base, SectorsFor(base, 4087), 4087, 16, 512 * 33, 512 * 65},
      // 16 sectors of 16-bit entries hold 4096 entries, 4094 of them clusters.
      {"FAT16 clamped to its FAT", base, SectorsFor(base, 10000), 4094, 16, 512 * 33, 512 * 65},
      // 12 sectors of 12-bit entries hold 4096 entries; of 16-bit ones 3072.
      {"FAT12 fits its FAT", small, SectorsFor(small, 4086), 4086, 12, 512 * 25, 512 * 57},
      {"FAT16 too big for its FAT", small, SectorsFor(small, 4087), 3070, 16, 512 * 25, 512 * 57},
      // 6400 bytes of root directory: 12.5 sectors, the file area starts 13 sectors on.
      {"root directory not filling its last sector", root200, 4000, 4000 - 33 - 12, 12, 512 * 33, 512 * (33 + 13)},
      {"FAT32 ignores the root term", fat32, 32 + 1200 + 8 * 70000, 70000, 32, 512 * 1232, 512 * 1232},
  };
  for (const Case& c : cases) {
    FatParams p = c.p;
    // The 16-bit count stays zero in all these cases, so the unpacked BPB keeps this 32-bit total.
    p.sectors32 = c.sectors;
    BPB bpb = UnpackBpb(Span(FatSector(p)));
    ALLOCATION_SUPPORT a = ComputeFatGeometry(bpb);
    EXPECT_EQ(a.NumberOfClusters, c.clusters) << c.what;
    EXPECT_EQ(a.FatEntryBits, c.bits) << c.what;
    // The wait texts name the same FAT size as the geometry reads.
    EXPECT_EQ(FatSizeOfVolume(bpb), c.bits) << c.what;
    EXPECT_EQ(a.RootDirLbo, c.rootDirLbo) << c.what;
    EXPECT_EQ(a.RootDirSize, p.rootEntries * 32u) << c.what;
    EXPECT_EQ(a.FileAreaLbo, c.fileAreaLbo) << c.what;
    EXPECT_EQ(a.SectorShift, 9) << c.what;
    EXPECT_EQ(a.ClusterShift, 9 + (p.sectorsPerCluster == 8 ? 3 : 0)) << c.what;
  }
}

// Two counts live side by side. TotalClusters comes from the sectors, 10065 - 65 = 10000, while
// NumberOfClusters is limited to what the FAT can describe, 16 x 512 / 2 - 2 = 4094. Code that
// looks up FAT entries needs the smaller one.
TEST(BootSector, FatVcbKeepsTheUnclampedClusterCount) {
  FatParams p;
  p.sectors32 = SectorsFor(p, 10000);
  VCB vcb = Geometry(FatSector(p), true);
  EXPECT_EQ(vcb.NumberSectors, p.sectors32);
  EXPECT_EQ(vcb.TotalClusters, 10000);
  EXPECT_EQ(vcb.AllocationSupport.NumberOfClusters, 4094u);
  EXPECT_EQ(vcb.BytesPerCluster, 512u);
  EXPECT_EQ(vcb.BytesPerFileRecordSegment, 0u);
  EXPECT_EQ(vcb.MftStartLcn, 0);
  // A volume smaller than its own FATs has no clusters, not four billion.
  p.sectors32 = 20;
  vcb = Geometry(FatSector(p), true);
  // 20 sectors less the 65 before the data area is -45, which unsigned arithmetic would turn into
  // 4294967251. Zero and negative counts are both accepted here.
  EXPECT_LE(vcb.TotalClusters, 0);
}

// A positive code counts clusters and a negative one gives a power of two in bytes. The record's
// cluster count is worked out when the record fills at least one cluster: 1024 bytes are 2
// clusters of 512. A smaller record, or a size that does not fit, keeps the signed code instead,
// such as -10 or -32.
TEST(BootSector, NtfsGeometryAndRecordSizeCodes) {
  struct Case {
    const char* what;
    uint8_t sectorsPerCluster;
    uint8_t code;
    uint32_t recordBytes;
    int32_t recordClusters;
  } cases[] = {
      {"-10 with 4096-byte clusters", 8, 0xF6, 1024, -10},
      {"-10 with 1024-byte clusters", 2, 0xF6, 1024, 1},
      {"-10 with 512-byte clusters", 1, 0xF6, 1024, 2},
      {"-12 with 4096-byte clusters", 8, 0xF4, 4096, 1},
      {"2 clusters of 512 bytes", 1, 2, 1024, 2},
      {"0 gives no record size", 8, 0, 0, 0},
      {"-32 does not fit 32 bits", 8, 0xE0, 0, -32},
      {"-128 does not fit 32 bits", 8, 0x80, 0, -128},
  };
  for (const Case& c : cases) {
    NtfsParams p;
    p.sectorsPerCluster = c.sectorsPerCluster;
    p.recordCode = c.code;
    VCB vcb = Geometry(NtfsSector(p), false);
    EXPECT_EQ(vcb.BytesPerFileRecordSegment, c.recordBytes) << c.what;
    EXPECT_EQ(vcb.ClustersPerFileRecordSegment, c.recordClusters) << c.what;
  }

  NtfsParams p;
  // 786469 is not a multiple of 32, which makes the rounding of the MFT zone visible: the start
  // goes down to 786464, while MftStartLcn keeps the exact value.
  p.mft = 786432 + 37;  // low five bits set
  p.sectors = 8388607;  // 4 GB less a sector
  p.mirror = 2;
  VCB vcb = Geometry(NtfsSector(p), false);
  EXPECT_EQ(vcb.BytesPerSector, 512u);
  EXPECT_EQ(vcb.BytesPerCluster, 4096u);
  EXPECT_EQ(vcb.NumberSectors, 8388607);
  EXPECT_EQ(vcb.TotalClusters, 1048575);  // 8388607 x 512 >> 12
  EXPECT_EQ(vcb.MftStartLcn, 786469);
  EXPECT_EQ(vcb.Mft2StartLcn, 2);
  EXPECT_EQ(vcb.VolumeSerialNumber, 0x1122334455667788ll);
  EXPECT_EQ(vcb.MftZoneStart, 786464);
  // The zone covers an eighth of the volume and its end rounds up to a multiple of 32: 786464 +
  // 131071 = 917535 becomes 917536.
  EXPECT_EQ(vcb.MftZoneEnd, (786464 + 1048575 / 8 + 31) & ~31ll);
  // The boot sector does not carry this length, so it remains zero after the geometry is filled.
  EXPECT_EQ(vcb.MftValidDataLength, 0);
}

// The sectors-per-cluster byte from 0xF0 up codes a power of two of sectors;
// the cluster size, the cluster count and the record's clusters follow it.
TEST(BootSector, NtfsCodedClusterSizes) {
  // A byte of 128 remains a plain count although its top bit is set, while 0xF9, or -7, reaches
  // the same 128 sectors as a power of two. Clusters above 2 MiB give a size of 0: 0xF3 would mean
  // 8192 x 512 bytes, or 4 MiB.
  struct Case {
    const char* what;
    uint16_t bytesPerSector;
    uint8_t sectorsPerCluster;
    uint32_t clusterBytes;
  } cases[] = {
      {"128 sectors of 512 bytes", 512, 128, 65536},
      {"0xF8: 256 sectors of 512 bytes", 512, 0xF8, 131072},
      {"0xF7: 512 sectors of 512 bytes", 512, 0xF7, 262144},
      {"0xF5: 2048 sectors of 512 bytes", 512, 0xF5, 1048576},
      {"0xF4: 4096 sectors of 512 bytes", 512, 0xF4, 2097152},
      {"0xF9: 128 sectors, the code for a plain count", 512, 0xF9, 65536},
      {"0xF8: 256 sectors of 4096 bytes", 4096, 0xF8, 1048576},
      {"0xF3: 4 MiB is too large", 512, 0xF3, 0},
      {"0xF0: 2^16 sectors of 4096 bytes is too large", 4096, 0xF0, 0},
  };
  for (const Case& c : cases) {
    NtfsParams p;
    p.bytesPerSector = c.bytesPerSector;
    p.sectorsPerCluster = c.sectorsPerCluster;
    p.sectors = 1ull << 24;  // 8 GiB of 512-byte sectors
    p.mft = 1;
    p.mirror = 2;
    const VCB vcb = Geometry(NtfsSector(p), false);
    EXPECT_EQ(vcb.BytesPerCluster, c.clusterBytes) << c.what;
    EXPECT_EQ(vcb.BytesPerFileRecordSegment, 1024u) << c.what;
    // The record size comes from its own code and survives a cluster size of 0, so -10 has to be
    // kept without dividing by the cluster size.
    EXPECT_EQ(vcb.ClustersPerFileRecordSegment, -10) << c.what;  // a record smaller than a cluster
    // The volume is 2^24 sectors, so 512-byte sectors in 128 KiB clusters give 2^33 / 2^17 = 65536
    // clusters. A refused cluster size gives a count of 0, and the division is skipped here as
    // well.
    if (c.clusterBytes != 0)
      EXPECT_EQ(vcb.TotalClusters, static_cast<int64_t>((uint64_t{c.bytesPerSector} << 24) / c.clusterBytes)) << c.what;
    else
      EXPECT_EQ(vcb.TotalClusters, 0) << c.what;
  }
}

TEST(BootSector, AbsurdValuesGiveZeroCountsNotFaults) {
  // Zero sector and cluster sizes, counts at their maximum: nothing divides by
  // zero or overflows (the sanitizers watch), and the sizes come out as zeros.
  NtfsParams p;
  p.bytesPerSector = 0;
  p.sectorsPerCluster = 0;
  p.sectors = ~0ull;
  p.mft = 0x7FFFFFFFFFFFFFFFull;
  VCB vcb = Geometry(NtfsSector(p), false);
  EXPECT_EQ(vcb.BytesPerCluster, 0u);
  EXPECT_EQ(vcb.TotalClusters, 0);  // a negative sector count is no volume
  EXPECT_EQ(vcb.AllocationSupport.NumberOfClusters, 0u);

  p.bytesPerSector = 4096;
  p.sectorsPerCluster = 1;
  p.sectors = 0x7FFFFFFFFFFFFFFFull;
  // With one sector per cluster the cluster count must equal the sector count. The volume's size
  // in bytes would need about 75 bits, so a count obtained through a 64-bit byte total would come
  // out wrong.
  vcb = Geometry(NtfsSector(p), false);
  EXPECT_EQ(vcb.TotalClusters, 0x7FFFFFFFFFFFFFFFll);

  FatParams f;
  f.bytesPerSector = 0;
  f.sectorsPerCluster = 0;
  f.sectors32 = 0xFFFFFFFF;
  vcb = Geometry(FatSector(f), true);
  EXPECT_EQ(vcb.TotalClusters, 0);
  EXPECT_EQ(vcb.AllocationSupport.NumberOfClusters, 0u);
  // A sector or cluster size of 0 gives a shift of 0, the same as a size of 1, so the shift alone
  // does not tell that a size is missing.
  EXPECT_EQ(vcb.AllocationSupport.ClusterShift, 0);
}

TEST(BootSector, Log2ByHalving) {
  // Zero yields 0 just as 1 does, and the top bit yields 31, so the whole 32-bit range is covered
  // without a special result.
  const std::pair<uint32_t, uint8_t> cases[] = {{0, 0}, {1, 0}, {2, 1}, {512, 9}, {4096, 12}, {65536, 16}, {0x80000000u, 31}};
  for (auto [value, shift] : cases) EXPECT_EQ(Log2ByHalving(value), shift) << value;
}

// Which sector a damaged sector 0 names for the FAT32 copy: its backup field
// only when that is sane, else sector 6.
TEST(BootSector, FatBackupBootSectorPlace) {
  // The field counts when it is nonzero, below the reserved count and not too large in itself: 31
  // of 64 is taken, but 40 of 64 is refused. A reserved count of 0 therefore rejects even a
  // plausible 3.
  struct Case {
    const char* what;
    uint16_t field;
    uint16_t reserved;
    uint32_t sector;
  } cases[] = {
      {"zeroed sector", 0, 0, 6},
      {"field 6", 6, 32, 6},
      {"field 3", 3, 32, 3},
      {"field 0", 0, 32, 6},
      {"field 0xFFFF", 0xFFFF, 32, 6},
      {"field at the reserved count", 32, 32, 6},
      {"field 40 of 64 reserved", 40, 64, 6},
      {"field 31 of 64 reserved", 31, 64, 31},
      {"field 3, reserved count lost", 3, 0, 6},
  };
  for (const Case& c : cases) {
    // Everything but the two fields is zero, including the 55 AA signature: the place has to be
    // found from a sector that no longer passes as a boot sector.
    Sector s{};
    Put16(s, 0x32, c.field);
    Put16(s, 0x0E, c.reserved);
    EXPECT_EQ(FatBackupBootSector(Span(s)), c.sector) << c.what;
  }
  // With no bytes to read at all, the answer is again sector 6.
  EXPECT_EQ(FatBackupBootSector(ByteSpan()), 6u);
}

// A copy stands in for sector 0 only when it is of its kind and gives the
// sector size it was found with.
TEST(BootSector, BackupBootSectorCandidates) {
  FatParams fat32;
  fat32.sectorsPerFat = 0;
  fat32.rootEntries = 0;
  fat32.sectors32 = 80000;
  Sector f = FatSector(fat32);
  Put32(f, 0x24, 600);
  // The sector is known to pass the general FAT test, so the refusal at 4096 below comes from the
  // sector size it was found with.
  ASSERT_TRUE(IsFatBootSector(Span(f)));
  EXPECT_TRUE(IsFatBackupBootSector(Span(f), 512));
  EXPECT_FALSE(IsFatBackupBootSector(Span(f), 4096));
  FatParams fat16;
  fat16.sectors16 = 40000;
  EXPECT_FALSE(IsFatBackupBootSector(Span(FatSector(fat16)), 512));  // FAT12/16 keeps no copy

  NtfsParams ntfs;
  EXPECT_TRUE(IsNtfsBackupBootSector(Span(NtfsSector(ntfs)), 512));
  EXPECT_FALSE(IsNtfsBackupBootSector(Span(NtfsSector(ntfs)), 4096));
  // The sector now states 4096 bytes itself, and the size that was refused just above is accepted.
  // One sector per cluster keeps the clusters at 4096 bytes.
  ntfs.bytesPerSector = 4096;
  ntfs.sectorsPerCluster = 1;
  EXPECT_TRUE(IsNtfsBackupBootSector(Span(NtfsSector(ntfs)), 4096));
  // A zeroed sector is what a reader finds where the copy has been wiped too, and it must not
  // stand in for either kind.
  Sector zero{};
  EXPECT_FALSE(IsNtfsBackupBootSector(Span(zero), 512));
  EXPECT_FALSE(IsFatBackupBootSector(Span(zero), 512));
}
