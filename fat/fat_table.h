// The FAT and its two primitives: reading one entry and classifying an
// entry's value.
//
// A FAT is read through FatTable, a bounded cache of blocks of the first FAT:
// a 2 TiB FAT32 volume has a FAT of up to 1 GiB, and a damaged boot sector may
// claim more, but the table never holds more than kFatCacheBytes of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/le_reader.h"
#include "volume/page_buffer.h"
#include "volume/vcb.h"

// Classes of a FAT entry.
enum FatEntryClass : uint32_t {
  FAT_ENTRY_FREE = 0,
  FAT_ENTRY_RESERVED = 1,
  FAT_ENTRY_BAD = 2,
  FAT_ENTRY_END_OF_CHAIN = 3,
  FAT_ENTRY_NEXT = 4,  // the value is the next cluster's number
};

// The raw entry of cluster FatIndex in `fat` (12, 16 or 32 bits by
// vcb->AllocationSupport.FatEntryBits; any other width reads 16 bits). Indexes
// outside 2 .. NumberOfClusters + 1 raise the internal check; if the user
// ignores it the entry is read all the same when it lies inside the image, and
// an entry past the image's end reads as the width's end-of-chain value.
uint32_t ReadFatEntry(uint32_t FatIndex, ByteSpan fat, const VCB* vcb);

// The class (FatEntryClass) of an entry value read from a FAT of vcb's width.
uint32_t ClassifyFatEntry(const VCB* vcb, uint32_t value);

// Bytes of the FAT read from the device at once, and the most a FatTable holds.
constexpr size_t kFatBlockBytes = 64 * 1024;
constexpr size_t kFatCacheBlocks = 32;
constexpr size_t kFatCacheBytes = kFatBlockBytes * kFatCacheBlocks;

// The first FAT of a volume, read from the device a block at a time as its
// entries are asked for, with at most kFatCacheBlocks blocks kept.
class FatTable {
 public:
  // The first FAT of `vcb`'s volume: from sector ReservedSectors, sectors per
  // FAT sectors, bounded by the device's size and by what NumberOfClusters
  // entries need. `vcb` must outlive the table.
  explicit FatTable(const VCB& vcb);
  // A FAT given whole (tests and fuzzing); nothing is read from a device.
  FatTable(const VCB& vcb, std::vector<uint8_t> bytes);
  FatTable(const FatTable&) = delete;
  FatTable& operator=(const FatTable&) = delete;

  // The FAT's length in bytes; 0 when there is nothing to read.
  uint64_t size() const { return size_; }

  // The raw entry of cluster FatIndex, as ReadFatEntry gives it.
  uint32_t ReadEntry(uint32_t FatIndex) const;
  // True when the entry of cluster FatIndex is free: its class, which on
  // FAT32 ignores the entry's four reserved upper bits.
  bool EntryIsFree(uint32_t FatIndex) const { return ClassifyFatEntry(vcb_, ReadEntry(FatIndex)) == FAT_ENTRY_FREE; }

  // The bytes the cache holds now (never more than kFatCacheBytes).
  size_t CachedBytes() const;

 private:
  struct Block {
    uint64_t index = UINT64_MAX;  // which block of the FAT the slot holds
    PageBuffer bytes;
  };
  // Block `index` of the FAT (read on first use); its bytes.
  ByteSpan BlockAt(uint64_t index) const;
  // Copies `length` bytes at `offset` of the FAT (inside it) into `out`.
  void CopyOut(uint64_t offset, uint8_t* out, size_t length) const;

  const VCB* vcb_;
  uint64_t firstSector_ = 0;
  uint64_t size_ = 0;
  std::vector<uint8_t> whole_;  // the FAT given whole; empty when read from the device
  mutable Block slots_[kFatCacheBlocks];
};
