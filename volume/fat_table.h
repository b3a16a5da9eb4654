// The FAT in memory and its two primitives: reading one entry and classifying
// an entry's value.
#pragma once

#include <cstddef>
#include <cstdint>

#include "volume/le_reader.h"
#include "volume/vcb.h"

// Classes of a FAT entry.
enum FatEntryClass : uint32_t {
  FAT_ENTRY_FREE = 0,
  FAT_ENTRY_RESERVED = 1,
  FAT_ENTRY_BAD = 2,
  FAT_ENTRY_END_OF_CHAIN = 3,
  FAT_ENTRY_NEXT = 4,  // the value is the next cluster's number
};

// The first copy of the FAT of the loaded volume, loaded by LoadFatImage for
// the FAT scan and the recovery; null when not loaded.
extern uint8_t* fatImage;
// Bytes of fatImage that hold the FAT.
extern size_t fatImageSize;

// Reads the first FAT of the open volume (sectors per FAT sectors from sector
// ReservedSectors, bounded by the volume's size and by what NumberOfClusters
// entries need) into a new AllocBuffer region; *size receives its byte count.
uint8_t* ReadFatCopy(HANDLE volume, size_t* size);
// Loads the first FAT into fatImage (replacing any image loaded before).
void LoadFatImage(HANDLE volume);
// Releases fatImage.
void FreeFatImage();

// The raw entry of cluster FatIndex in `fat` (12, 16 or 32 bits by
// vcb->AllocationSupport.FatEntryBits; any other width reads 16 bits). Indexes
// outside 2 .. NumberOfClusters + 1 raise the internal check; if the user
// ignores it the entry is read all the same when it lies inside the image, and
// an entry past the image's end reads as the width's end-of-chain value.
uint32_t ReadFatEntry(uint32_t FatIndex, ByteSpan fat, const VCB* vcb);
// The same over the loaded fatImage and the global Vcb.
uint32_t ReadFatEntry(uint32_t FatIndex);

// The class (FatEntryClass) of an entry value read from a FAT of vcb's width.
uint32_t ClassifyFatEntry(const VCB* vcb, uint32_t value);
