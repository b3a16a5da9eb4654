// Boot-sector recognition and volume geometry: pure functions over the first
// 512 bytes of a volume and the BIOS parameter block unpacked from them.
#pragma once

#include <cstdint>

#include "base/le_reader.h"
#include "volume/vcb.h"

// Size of the boot sector as it is read and examined.
constexpr unsigned kBootSectorSize = 512;

// NTFS boot-sector fields (offsets from the sector's start).
enum : unsigned {
  kBootJump = 0x00,            // jump instruction byte
  kBootOemName = 0x03,         // 8 bytes, "NTFS    " on NTFS
  kNtfsNumberSectors = 0x28,   // 64-bit
  kNtfsMftStartLcn = 0x30,     // 64-bit
  kNtfsMft2StartLcn = 0x38,    // 64-bit
  kNtfsRecordSizeCode = 0x40,  // signed 8-bit: clusters, or -n for 2^n bytes
  kNtfsIndexSizeCode = 0x44,   // signed 8-bit, same coding
  kNtfsSerialNumber = 0x48,    // 64-bit
};

// The BIOS parameter block copied out of the boot sector; LargeSectors is 0
// when Sectors is non-zero. Fields missing from a short span stay 0.
BPB UnpackBpb(ByteSpan bootSector);

// The two recognition tests. A span shorter than 512 bytes passes neither.
bool IsNtfsBootSector(ByteSpan bootSector);
bool IsFatBootSector(ByteSpan bootSector);

// The working decision of the open from the two tests.
struct FileSystemDecision {
  bool isFat = false;        // FAT, else NTFS
  bool becomesRaw = false;   // neither test passed: the volume is raw from now on
  unsigned messageId = 0;    // string to show first (189, 190), or 0
};
// `alreadyRaw` is IsRawVolume as the drive table left it.
FileSystemDecision DecideFileSystem(ByteSpan bootSector, bool alreadyRaw);

// log2 of a power of two by repeated halving; 0 for 0 and 1.
uint8_t Log2ByHalving(uint32_t value);

// FAT geometry (AllocationSupport) from the Bpb; computed for every volume.
ALLOCATION_SUPPORT ComputeFatGeometry(const BPB& bpb);

// Fills the geometry fields of `vcb` (sector and cluster size, NumberSectors,
// TotalClusters, AllocationSupport, and on NTFS the MFT record size, MFT and
// mirror start, serial number and MFT zone) from the boot sector and
// vcb.pBpb, for the decision `isFat`. Clears the other geometry first.
// Never divides by zero: a zero sector or cluster size gives zero counts.
void FillVcbGeometry(VCB& vcb, ByteSpan bootSector, bool isFat);
