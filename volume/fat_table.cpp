/*
 * Loads the first FAT into memory and interprets its entries. ReadFatCopy bounds and reads the
 * table, ReadFatEntry extracts one raw value from such bytes, and ClassifyFatEntry brings a value
 * of any width to the 28-bit FAT32 ranges before naming its class.
 */
#include "volume/fat_table.h"

#include <algorithm>

#include "volume/checks.h"
#include "volume/open_volume.h"
#include "volume/raw_io.h"

namespace {

// What an entry past the image's end reads as: the end of a chain, so that a
// chain followed into the void stops there.
uint32_t EndOfChainValue(uint8_t bits) {
  if (bits == 12) return 0xFFF;
  if (bits == 32) return 0x0FFFFFFF;
  return 0xFFFF;
}

}  // namespace

PageBuffer ReadFatCopy(const VCB& vcb) {
  const BPB& bpb = *vcb.pBpb;
  const uint64_t bps = vcb.BytesPerSector;
  if (bps == 0) return {};
  // A zero 16-bit count means the 32-bit FAT32 field holds the size.
  uint64_t sectors = bpb.SectorsPerFat ? bpb.SectorsPerFat : bpb.Fat32SectorsPerFat;

  // A damaged boot sector may claim a FAT far larger than the volume or than
  // its clusters need: read no more than both allow.
  const uint64_t bits = vcb.AllocationSupport.FatEntryBits;
  // Two entries precede cluster 2, and the extra byte makes up for the division rounding down. For
  // 2847 clusters at 12 bits, 2849 * 12 / 8 + 1 = 4274 bytes, or 9 sectors of 512.
  const uint64_t neededBytes = (static_cast<uint64_t>(vcb.AllocationSupport.NumberOfClusters) + 2) * bits / 8 + 1;
  sectors = std::min(sectors, (neededBytes + bps - 1) / bps);
  const uint64_t fatStart = bpb.ReservedSectors * bps;
  const int64_t device = VolumeDeviceBytes(vcb.hVolume);
  const uint64_t available = device > 0 && static_cast<uint64_t>(device) > fatStart ? static_cast<uint64_t>(device) - fatStart : 0;
  sectors = std::min(sectors, available / bps);
  if (sectors == 0) return {};

  PageBuffer buffer(sectors * bps);
  ReadSectors(vcb, bpb.ReservedSectors, buffer.get(), static_cast<uint32_t>(sectors));
  return buffer;
}

uint32_t ReadFatEntry(uint32_t FatIndex, ByteSpan fat, const VCB* vcb) {
  QCHECK_TEXT(FatIndex >= 2, "(FatIndex) >= 2");
  QCHECK_TEXT(FatIndex <= vcb->AllocationSupport.NumberOfClusters + 1,
              "(FatIndex) <= ((Vcb)->AllocationSupport.NumberOfClusters + 1)");
  const uint8_t bits = vcb->AllocationSupport.FatEntryBits;
  const uint64_t index = FatIndex;
  if (bits == 12) {
    // Two 12-bit entries share three bytes: entry 4 is the low 12 bits of the word at byte 6,
    // entry 5 the high 12 bits of the word at byte 7.
    const uint64_t offset = index * 3 / 2;
    if (!Fits(fat, offset, 2)) return EndOfChainValue(bits);
    const uint16_t word = le16(fat, offset);
    return (FatIndex & 1) ? word >> 4 : word & 0xFFF;
  }
  if (bits == 32) {
    const uint64_t offset = index * 4;
    if (!Fits(fat, offset, 4)) return EndOfChainValue(bits);
    // The top four bits are still in this value; ClassifyFatEntry masks them only in its own copy.
    return le32(fat, offset);
  }
  const uint64_t offset = index * 2;
  if (!Fits(fat, offset, 2)) return EndOfChainValue(bits);
  return le16(fat, offset);
}

uint32_t ClassifyFatEntry(const VCB* vcb, uint32_t value) {
  const uint8_t bits = vcb->AllocationSupport.FatEntryBits;
  if (bits == 12) {
    // Lifts the special values to their FAT32 equivalents, so 0xFF7 becomes 0x0FFFFFF7 and classes
    // as bad.
    if (value >= 0xFF0) value |= 0x0FFFF000;
  } else if (bits == 32) {
    value &= 0x0FFFFFFF;
  } else if (value >= 0xFFF0) {
    value |= 0x0FFF0000;
  }
  if (value == 0) return FAT_ENTRY_FREE;
  // No check against the cluster count: a number beyond the volume still classes as
  // FAT_ENTRY_NEXT.
  if (value < 0x0FFFFFF0) return FAT_ENTRY_NEXT;
  if (value < 0x0FFFFFF7) return FAT_ENTRY_RESERVED;
  if (value == 0x0FFFFFF7) return FAT_ENTRY_BAD;
  return FAT_ENTRY_END_OF_CHAIN;
}
