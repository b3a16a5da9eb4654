// Fuzzes reading and classifying FAT entries over arbitrary FAT bytes: FAT12
// (two entries packed into three bytes), FAT16, FAT32 (upper four bits
// reserved) and a width the FAT code does not know (read as 16 bits); and
// following chains through them.
// Input: one byte picks the width, four bytes (little-endian) give the
// volume's cluster count, the rest is the FAT.
#include <cstddef>
#include <cstdint>

#include <vector>

#include "fat/fat_chain.h"
#include "fat/fat_copy.h"
#include "fat/fat_table.h"
#include "volume/vcb.h"

namespace {

constexpr size_t kHeader = 5;
// Entries read per input past what the FAT holds, and at most in all.
constexpr uint64_t kEntriesPastEnd = 4;
constexpr uint64_t kMaxEntries = 1u << 16;

// Whether the entry of `index` lies wholly inside `fatBytes` bytes.
bool EntryInside(uint8_t bits, uint64_t index, size_t fatBytes) {
  if (bits == 12) return index * 3 / 2 + 2 <= fatBytes;
  if (bits == 32) return index * 4 + 4 <= fatBytes;
  return index * 2 + 2 <= fatBytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeader) return 0;
  static const uint8_t kWidths[] = {12, 16, 32, 0};
  VCB vcb;
  const uint8_t bits = kWidths[data[0] % 4];
  vcb.AllocationSupport.FatEntryBits = bits;
  vcb.AllocationSupport.NumberOfClusters = le32(ByteSpan(data, size), 1);
  const ByteSpan fat(data + kHeader, size - kHeader);
  const uint32_t widthMask = bits == 12 ? 0xFFFu : bits == 32 ? 0xFFFFFFFFu : 0xFFFFu;
  const uint32_t valueMask = bits == 32 ? 0x0FFFFFFFu : widthMask;

  auto read = [&](uint32_t index) {
    const uint32_t value = ReadFatEntry(index, fat, &vcb);
    if (value & ~widthMask) __builtin_trap();
    const uint32_t kind = ClassifyFatEntry(&vcb, value);
    if (kind > FAT_ENTRY_NEXT) __builtin_trap();
    // An entry past the FAT's end reads as the end of a chain.
    if (!EntryInside(bits, index, fat.size()) && kind != FAT_ENTRY_END_OF_CHAIN) __builtin_trap();
    // Free is a zero entry, whatever the reserved bits of FAT32 hold.
    if ((kind == FAT_ENTRY_FREE) != ((value & valueMask) == 0)) __builtin_trap();
    if (bits == 32 && (ClassifyFatEntry(&vcb, value | 0xF0000000u) != kind ||
                       ClassifyFatEntry(&vcb, value & 0x0FFFFFFFu) != kind))
      __builtin_trap();
    return value;
  };

  // Indexes outside 2 .. NumberOfClusters + 1 fail the internal check, which
  // the default interface ignores: they are read all the same.
  for (uint32_t index : {0u, 1u, vcb.AllocationSupport.NumberOfClusters + 2u, 0xFFFFFFFFu}) read(index);

  const uint64_t last = static_cast<uint64_t>(vcb.AllocationSupport.NumberOfClusters) + 1;
  const uint64_t held = bits == 12 ? fat.size() * 2 / 3 : bits == 32 ? fat.size() / 4 : fat.size() / 2;
  uint64_t end = held + kEntriesPastEnd;
  if (end > last) end = last;
  if (end > kMaxEntries) end = kMaxEntries;
  uint32_t previous = 0;
  for (uint64_t index = 2; index <= end; ++index) {
    const uint32_t value = read(static_cast<uint32_t>(index));
    // FAT12: an even entry and the next one are the low and high halves of
    // three bytes.
    if (bits == 12 && (index & 1) && EntryInside(bits, index, fat.size())) {
      const uint64_t offset = (index - 1) * 3 / 2;
      if ((previous | value << 12) != leN(fat, offset, 3)) __builtin_trap();
    }
    previous = value;
  }

  // Chains: every cluster a walk reaches lies inside the volume, and none
  // twice, so a walk ends within the volume's cluster count.
  vcb.TotalClusters = vcb.AllocationSupport.NumberOfClusters;
  FatCopy copy(vcb);
  copy.Use(std::vector<uint8_t>(fat.begin(), fat.end()));
  const uint32_t lastCluster = copy.LastCluster();
  for (uint64_t first : {uint64_t{2}, uint64_t{3}, end}) {
    if (first < 2 || first > lastCluster) continue;
    FatChainWalker walk(copy, static_cast<uint32_t>(first), lastCluster);
    uint64_t steps = 0;
    while (walk.Advance()) {
      if (walk.current() < 2 || walk.current() > lastCluster) __builtin_trap();
      if (++steps >= lastCluster) __builtin_trap();
    }
    if (walk.end() == FatChainEnd::None || walk.Advance()) __builtin_trap();
  }
  return 0;
}
