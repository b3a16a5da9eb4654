// The FAT in memory and its two primitives: reading one entry and classifying
// an entry's value.
#pragma once

#include <cstddef>
#include <cstdint>

#include "volume/le_reader.h"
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

// Reads the first FAT of `vcb`'s volume (sectors per FAT sectors from sector
// ReservedSectors, bounded by the volume's size and by what NumberOfClusters
// entries need) into a new buffer whose size is the FAT's byte count; empty
// when there is nothing to read.
PageBuffer ReadFatCopy(const VCB& vcb);

// The raw entry of cluster FatIndex in `fat` (12, 16 or 32 bits by
// vcb->AllocationSupport.FatEntryBits; any other width reads 16 bits). Indexes
// outside 2 .. NumberOfClusters + 1 raise the internal check; if the user
// ignores it the entry is read all the same when it lies inside the image, and
// an entry past the image's end reads as the width's end-of-chain value.
uint32_t ReadFatEntry(uint32_t FatIndex, ByteSpan fat, const VCB* vcb);

// The class (FatEntryClass) of an entry value read from a FAT of vcb's width.
uint32_t ClassifyFatEntry(const VCB* vcb, uint32_t value);
