/*
 * Reads single FAT entries of 12, 16 or 32 bits and sorts their values into classes. An entry
 * comes either from a byte image already in memory or from a table that fetches the FAT from the
 * volume in blocks; both paths share the same offset, width and decoding helpers, so they agree on
 * every entry. The table fixes its length on construction, and each read is checked against it
 * before a block is touched. Blocks stay in a small set of slots that later reads reuse or
 * overwrite.
 */
#include "fat/fat_table.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "volume/checks.h"
#include "volume/device_bytes.h"
#include "volume/raw_io.h"
#include "volume/read_report.h"

namespace {

// What an entry past the image's end reads as: the end of a chain, so that a
// chain followed into the void stops there.
uint32_t EndOfChainValue(uint8_t bits) {
  if (bits == 12) return 0xFFF;
  if (bits == 32) return 0x0FFFFFFF;
  return 0xFFFF;
}

// Where entry `index` lies in the FAT and how many bytes it is read from.
uint64_t EntryOffset(uint8_t bits, uint64_t index) {
  // Two FAT12 entries share three bytes: entry 2 starts at byte 3 and entry 3 at byte 4, in the
  // middle of the shared byte.
  if (bits == 12) return index * 3 / 2;
  if (bits == 32) return index * 4;
  return index * 2;
}
unsigned EntryWidth(uint8_t bits) { return bits == 32 ? 4 : 2; }

// The entry of cluster `index` from its EntryWidth bytes.
uint32_t DecodeEntry(uint8_t bits, uint32_t index, ByteSpan bytes) {
  if (bits == 12) {
    const uint16_t word = le16(bytes, 0);
    // An odd entry has its low four bits in the top of the shared byte, so it is the word's upper
    // 12 bits; an even one is the lower 12.
    return (index & 1) ? word >> 4 : word & 0xFFF;
  }
  if (bits == 32) return le32(bytes, 0);
  return le16(bytes, 0);
}

void CheckIndex(uint32_t FatIndex, const VCB* vcb) {
  QCHECK_TEXT(FatIndex >= 2, "(FatIndex) >= 2");
  QCHECK_TEXT(FatIndex <= vcb->AllocationSupport.NumberOfClusters + 1,
              "(FatIndex) <= ((Vcb)->AllocationSupport.NumberOfClusters + 1)");
}

}  // namespace

uint32_t ReadFatEntry(uint32_t FatIndex, ByteSpan fat, const VCB* vcb) {
  CheckIndex(FatIndex, vcb);
  const uint8_t bits = vcb->AllocationSupport.FatEntryBits;
  const uint64_t offset = EntryOffset(bits, FatIndex);
  const unsigned width = EntryWidth(bits);
  // CheckIndex may return for an index out of range, so this test is what keeps the read inside
  // the image.
  if (!Fits(fat, offset, width)) return EndOfChainValue(bits);
  return DecodeEntry(bits, FatIndex, fat.subspan(offset, width));
}

uint32_t ClassifyFatEntry(const VCB* vcb, uint32_t value) {
  const uint8_t bits = vcb->AllocationSupport.FatEntryBits;
  if (bits == 12) {
    // Special values of each width are widened to the FAT32 form so that one set of limits serves
    // all: FAT12 0xFF8 becomes 0x0FFFFFF8, an end of chain.
    if (value >= 0xFF0) value |= 0x0FFFF000;
  } else if (bits == 32) {
    value &= 0x0FFFFFFF;
  } else if (value >= 0xFFF0) {
    value |= 0x0FFF0000;
  }
  if (value == 0) return FAT_ENTRY_FREE;
  // This covers 1 and numbers beyond the volume too, so a caller following the value must check
  // its range.
  if (value < 0x0FFFFFF0) return FAT_ENTRY_NEXT;
  if (value < 0x0FFFFFF7) return FAT_ENTRY_RESERVED;
  if (value == 0x0FFFFFF7) return FAT_ENTRY_BAD;
  return FAT_ENTRY_END_OF_CHAIN;
}

FatTable::FatTable(const VCB& vcb) : vcb_(&vcb) {
  const BPB& bpb = *vcb.pBpb;
  const uint64_t bps = vcb.BytesPerSector;
  // Blocks must be whole sectors; for any other sector size size_ stays 0 and every entry reads as
  // end of chain.
  if (bps == 0 || kFatBlockBytes % bps != 0) return;
  uint64_t sectors = bpb.SectorsPerFat ? bpb.SectorsPerFat : bpb.Fat32SectorsPerFat;
  uint64_t firstSector = bpb.ReservedSectors;
  if (vcb.IsExfatVolume) {
    // exFAT places its FAT by sector number; with two FATs the volume flags
    // name the one in use.
    const EXFAT_GEOMETRY& g = vcb.Exfat;
    sectors = g.FatLength;
    firstSector = g.FatOffset;
    if ((g.VolumeFlags & 1) && g.NumberOfFats == 2) firstSector += g.FatLength;
  }

  // A damaged boot sector may claim a FAT far larger than the volume or than
  // its clusters need: no more is read than both allow.
  const uint64_t bits = vcb.AllocationSupport.FatEntryBits;
  // Entries 0 and 1 precede the first cluster's, and the extra byte makes up for the division
  // rounding down: 3 FAT12 clusters need 5 * 12 / 8 + 1 = 8 bytes.
  const uint64_t neededBytes = (static_cast<uint64_t>(vcb.AllocationSupport.NumberOfClusters) + 2) * bits / 8 + 1;
  sectors = std::min(sectors, (neededBytes + bps - 1) / bps);
  const uint64_t fatStart = firstSector * bps;
  const int64_t device = VolumeDeviceBytes(vcb.hVolume);
  const uint64_t available =
      device > 0 && static_cast<uint64_t>(device) > fatStart ? static_cast<uint64_t>(device) - fatStart : 0;
  sectors = std::min(sectors, available / bps);
  firstSector_ = firstSector;
  size_ = sectors * bps;
}

// size_ is declared before whole_, so the length is taken before the vector is moved from.
FatTable::FatTable(const VCB& vcb, std::vector<uint8_t> bytes)
    : vcb_(&vcb), size_(bytes.size()), whole_(std::move(bytes)) {}

// Each block has one possible slot, so blocks 0 and 32 displace each other. The returned span
// holds only until another block is loaded into that slot. The block must start inside size_, or
// the length would wrap.
ByteSpan FatTable::BlockAt(uint64_t index) const {
  Block& slot = slots_[index % kFatCacheBlocks];
  const uint64_t start = index * kFatBlockBytes;
  const size_t length = static_cast<size_t>(std::min<uint64_t>(kFatBlockBytes, size_ - start));
  if (slot.index != index) {
    if (!slot.bytes) slot.bytes = PageBuffer(kFatBlockBytes);
    slot.index = UINT64_MAX;  // until the read is done
    const uint64_t bps = vcb_->BytesPerSector;
    Report(ReadSectors(*vcb_, static_cast<int64_t>(firstSector_ + start / bps), slot.bytes.get(),
                static_cast<uint32_t>(length / bps)), ReadSite::Sectors(*vcb_));
    slot.index = index;
  }
  return ByteSpan(slot.bytes.get(), length);
}

void FatTable::CopyOut(uint64_t offset, uint8_t* out, size_t length) const {
  if (!whole_.empty()) {
    std::memcpy(out, whole_.data() + offset, length);
    return;
  }
  // An entry can straddle two blocks: FAT12 entry 43690 starts at byte 65535, the last of block 0,
  // and ends in block 1.
  while (length > 0) {
    ByteSpan block = BlockAt(offset / kFatBlockBytes);
    const size_t inBlock = static_cast<size_t>(offset % kFatBlockBytes);
    const size_t n = std::min(length, block.size() - inBlock);
    std::memcpy(out, block.data() + inBlock, n);
    out += n;
    offset += n;
    length -= n;
  }
}

uint32_t FatTable::ReadEntry(uint32_t FatIndex) const {
  CheckIndex(FatIndex, vcb_);
  const uint8_t bits = vcb_->AllocationSupport.FatEntryBits;
  const uint64_t offset = EntryOffset(bits, FatIndex);
  const unsigned width = EntryWidth(bits);
  // Comparing by subtraction, after offset is known not to exceed size_, cannot wrap.
  if (offset > size_ || width > size_ - offset) return EndOfChainValue(bits);
  uint8_t bytes[4] = {0, 0, 0, 0};
  CopyOut(offset, bytes, width);
  return DecodeEntry(bits, FatIndex, ByteSpan(bytes, width));
}

size_t FatTable::CachedBytes() const {
  size_t held = whole_.size();
  for (const Block& slot : slots_) held += slot.bytes ? kFatBlockBytes : 0;
  return held;
}
