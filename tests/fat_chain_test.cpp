// The FAT chain walker: every way a chain ends, on FAT12, FAT16 and FAT32
// tables given whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "fat/fat_chain.h"
#include "fat/fat_copy.h"
#include "fat/fat_table.h"

namespace {

// A volume of `clusters` clusters (2 .. clusters + 1) whose FAT of `bits`-bit
// entries holds `entries` from entry 2 on; every other entry is free.
struct ChainVolume {
  ChainVolume(uint8_t bits, uint32_t clusters, const std::vector<uint32_t>& entries) : fat(vcb) {
    vcb.TotalClusters = clusters;
    vcb.AllocationSupport.NumberOfClusters = clusters;
    vcb.AllocationSupport.FatEntryBits = bits;
    // Four bytes per entry fit the widest FAT; with 10 clusters that is 48 bytes, of which FAT16
    // uses 24 and FAT12 18. Zero means free, and entries 0 and 1 stay zero.
    std::vector<uint8_t> bytes((clusters + 2) * 4, 0);
    for (size_t i = 0; i < entries.size(); ++i) Put(bytes, bits, static_cast<uint32_t>(i + 2), entries[i]);
    // The buffer ends with the constructor, so fat has to keep the table itself.
    fat.Use(bytes);
  }
  static void Put(std::vector<uint8_t>& bytes, uint8_t bits, uint32_t index, uint32_t value) {
    if (bits == 12) {
      // FAT12 entries take a byte and a half, so neighbours share a byte: entry 2 starts at byte 3
      // and entry 3 at byte 4.
      const size_t at = index * 3 / 2;
      uint16_t word = static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
      // An odd entry has the upper 12 bits of the word, an even one the lower 12, and the other 4
      // bits belong to the neighbour and are kept. Entries 2 and 3 set to 3 and 0xFF0 give the
      // bytes 03 00 FF.
      word = (index & 1) ? static_cast<uint16_t>((word & 0x000F) | value << 4)
                         : static_cast<uint16_t>((word & 0xF000) | (value & 0xFFF));
      bytes[at] = word & 0xFF;
      bytes[at + 1] = word >> 8;
    } else {
      for (unsigned b = 0; b < bits / 8u; ++b) bytes[index * (bits / 8u) + b] = (value >> (8 * b)) & 0xFF;
    }
  }
  // Declared before fat, which is built from it and keeps reading it: a later change of
  // TotalClusters shows in LastCluster().
  VCB vcb;
  FatCopy fat;
};

struct WalkResult {
  std::vector<uint32_t> clusters;
  FatChainEnd end;
  // The FAT value that stopped the walk, with the upper four bits of a FAT32 entry masked off.
  uint32_t endValue;
};

// Lists the first cluster itself, then what each successful Advance() reaches; the reason is read
// once Advance() has returned false.
WalkResult Walk(const FatCopy& fat, uint32_t first) {
  FatChainWalker walk(fat, first, fat.LastCluster());
  WalkResult r{{first}, FatChainEnd::None, 0};
  while (walk.Advance()) r.clusters.push_back(walk.current());
  r.end = walk.end();
  r.endValue = walk.endValue();
  return r;
}

}  // namespace

TEST(FatChain, EndsAndWhy) {
  struct Case {
    const char* what;
    uint8_t bits;
    std::vector<uint32_t> entries;  // from entry 2 on
    uint32_t first;
    std::vector<uint32_t> clusters;
    FatChainEnd end;
    uint32_t endValue;
  };
  // With 10 clusters the valid numbers are 2 to 11, so 11 is followed and 12 is out of range. In a
  // loop the end value is the cluster already visited, and it is not listed a second time.
  const Case cases[] = {
      {"FAT16 chain to its end", 16, {3, 4, 0xFFFF}, 2, {2, 3, 4}, FatChainEnd::EndOfChain, 0xFFFF},
      {"FAT12 chain to its end", 12, {4, 0, 0xFF8}, 2, {2, 4}, FatChainEnd::EndOfChain, 0xFF8},
      {"FAT32 upper bits ignored", 32, {0xF0000003, 0x0FFFFFFF}, 2, {2, 3}, FatChainEnd::EndOfChain, 0x0FFFFFFF},
      {"free entry inside a chain", 16, {3, 0}, 2, {2, 3}, FatChainEnd::Free, 0},
      {"bad cluster", 16, {0xFFF7}, 2, {2}, FatChainEnd::Bad, 0xFFF7},
      {"reserved value", 12, {3, 0xFF0}, 2, {2, 3}, FatChainEnd::Reserved, 0xFF0},
      {"next cluster 1", 16, {1}, 2, {2}, FatChainEnd::OutOfRange, 1},
      {"next cluster past the volume", 16, {3, 12}, 2, {2, 3}, FatChainEnd::OutOfRange, 12},
      {"last cluster is inside", 16, {11, 0, 0, 0, 0, 0, 0, 0, 0, 0xFFFF}, 2, {2, 11}, FatChainEnd::EndOfChain, 0xFFFF},
      {"loop back to the first", 16, {3, 4, 2}, 2, {2, 3, 4}, FatChainEnd::Loop, 2},
      {"entry naming itself", 32, {0, 0, 4}, 4, {4}, FatChainEnd::Loop, 4},
  };
  for (const Case& c : cases) {
    ChainVolume volume(c.bits, 10, c.entries);
    const WalkResult r = Walk(volume.fat, c.first);
    EXPECT_EQ(r.clusters, c.clusters) << c.what;
    EXPECT_EQ(r.end, c.end) << c.what;
    EXPECT_EQ(r.endValue, c.endValue) << c.what;
  }
}

TEST(FatChain, ClustersOfALiveChain) {
  // Entry 6 leads into the chain that starts at 2, so a walk may begin at either.
  ChainVolume volume(16, 10, {3, 4, 5, 0xFFFF, 2});
  EXPECT_EQ(FatChainClusters(volume.fat, 2, 100), (std::vector<uint32_t>{2, 3, 4, 5}));
  // The last argument limits the number of clusters; the walk stops there although the chain goes
  // on.
  EXPECT_EQ(FatChainClusters(volume.fat, 2, 2), (std::vector<uint32_t>{2, 3}));
  EXPECT_EQ(FatChainClusters(volume.fat, 6, 100), (std::vector<uint32_t>{6, 2, 3, 4, 5}));
  // A first cluster outside the volume, or no FAT: nothing.
  EXPECT_TRUE(FatChainClusters(volume.fat, 1, 100).empty());
  // 12 is one past the last cluster, 11.
  EXPECT_TRUE(FatChainClusters(volume.fat, 12, 100).empty());
  volume.fat.Free();
  EXPECT_TRUE(FatChainClusters(volume.fat, 2, 100).empty());
}

TEST(FatChain, NoClusterOnAVolumeWithoutClusters) {
  // A boot sector describing less than its own FATs gives a negative count:
  // no cluster lies inside such a volume.
  ChainVolume volume(16, 10, {3, 0xFFFF});
  volume.vcb.TotalClusters = -5;
  // A last cluster of 0 lies below the first valid number, 2, so the start cluster is refused
  // although the FAT still holds its chain.
  EXPECT_EQ(volume.fat.LastCluster(), 0u);
  EXPECT_TRUE(FatChainClusters(volume.fat, 2, 100).empty());
}
