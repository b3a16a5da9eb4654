// Which file system a boot sector holds, and the Vcb's geometry for it: the
// decision between the FAT and NTFS tests (fat/fat_boot_sector.h,
// ntfs/ntfs_boot_sector.h) that the volume load makes. Pure.
#pragma once

#include "base/le_reader.h"
#include "volume/vcb.h"

// The working decision of the open from the two tests.
struct FileSystemDecision {
  bool isFat = false;        // FAT, else NTFS
  bool becomesRaw = false;   // neither test passed: the volume is raw from now on
  unsigned messageId = 0;    // string to show first (189, 190), or 0
};
// `alreadyRaw` is IsRawVolume as the drive table left it.
FileSystemDecision DecideFileSystem(ByteSpan bootSector, bool alreadyRaw);

// Fills the geometry fields of `vcb` (sector and cluster size, NumberSectors,
// TotalClusters, AllocationSupport, and on NTFS the MFT record size, MFT and
// mirror start, serial number and MFT zone) from the boot sector and
// vcb.pBpb, for the decision `isFat`. Clears the other geometry first.
// Never divides by zero: a zero sector or cluster size gives zero counts.
void FillVcbGeometry(VCB& vcb, ByteSpan bootSector, bool isFat);
