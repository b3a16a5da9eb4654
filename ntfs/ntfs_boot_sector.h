// The NTFS rules of the boot sector: its fields, the recognition test, and the
// geometry it gives the Vcb (record size, MFT and mirror start, serial
// number, MFT zone). Pure functions over the first 512 bytes of a volume.
#pragma once

#include <cstdint>

#include "base/le_reader.h"
#include "volume/vcb.h"

// NTFS boot-sector fields (offsets from the sector's start).
enum : unsigned {
  kNtfsNumberSectors = 0x28,   // 64-bit
  kNtfsMftStartLcn = 0x30,     // 64-bit
  kNtfsMft2StartLcn = 0x38,    // 64-bit
  kNtfsRecordSizeCode = 0x40,  // signed 8-bit: clusters, or -n for 2^n bytes
  kNtfsIndexSizeCode = 0x44,   // signed 8-bit, same coding
  kNtfsSerialNumber = 0x48,    // 64-bit
};

// The recognition test. A span shorter than 512 bytes fails it.
bool IsNtfsBootSector(ByteSpan bootSector);

// Fills the NTFS geometry of `vcb` from the boot sector: NumberSectors,
// MftStartLcn, Mft2StartLcn, VolumeSerialNumber, the record size and its
// clusters, TotalClusters and the MFT zone. BytesPerSector and
// BytesPerCluster are set already.
void FillNtfsGeometry(VCB& vcb, ByteSpan bootSector);
