// The FAT rules of the boot sector: the recognition test, the geometry of the
// FAT and data area (AllocationSupport), the cluster count, and the widths of
// the FAT's entries. Pure functions over the sector and the BIOS parameter
// block unpacked from it (volume/boot_sector.h).
#pragma once

#include <cstdint>

#include "base/le_reader.h"
#include "volume/vcb.h"

// The fewest clusters a FAT16 volume has: a volume with fewer is FAT12. (The
// count the FAT's own definition gives is 4085; volumes are read as the
// system this program comes from reads them, and it counts from 4087.)
constexpr uint32_t kFat16MinClusters = 4087;

// A volume with more clusters than this has first clusters that need the
// entries' high words (FAT32); below it the low word alone names every cluster.
constexpr int64_t kMaxLowWordClusters = 65535;

// FAT32 is told by its 16-bit sectors per FAT being 0.
inline bool IsFat32(const BPB& bpb) { return bpb.SectorsPerFat == 0; }

// The entry width of a FAT12/16 volume of `clusters` clusters: 12 or 16.
inline uint8_t Fat1216EntryBits(uint32_t clusters) { return clusters < kFat16MinClusters ? 12 : 16; }

// The sectors of one FAT: the 16-bit count, or the FAT32 one when that is 0.
uint32_t SectorsPerFat(const BPB& bpb);
// The volume's sectors: the 16-bit count, or the 32-bit one when that is 0.
uint32_t TotalSectors(const BPB& bpb);

// The recognition test. A span shorter than 512 bytes fails it.
bool IsFatBootSector(ByteSpan bootSector);

// The sector of the FAT32 backup boot sector when sector 0 fails the test:
// the one its backup field names when that is sane (1 or more and below its
// reserved sectors, at most 31), else sector 6, where formatters put it.
uint32_t FatBackupBootSector(ByteSpan sector0);

// True when `candidate` can stand in for sector 0: it passes the FAT test, is
// a FAT32 boot sector (only FAT32 keeps a backup) and has `sectorBytes` bytes
// per sector, the size it was found with.
bool IsFatBackupBootSector(ByteSpan candidate, uint32_t sectorBytes);

// The volume serial number of the extended boot record: FAT12/16 at 0x27 and
// FAT32 at 0x43, each when its extended boot signature (0x29, or 0x28 of
// older formatters) stands in the byte before; 0 when there is none.
uint32_t FatVolumeSerial(ByteSpan bootSector);

// FAT geometry (AllocationSupport) from the Bpb; computed for every volume.
ALLOCATION_SUPPORT ComputeFatGeometry(const BPB& bpb);

// The data clusters the boot sector describes, before the clamp to what the
// FAT can hold: signed, so that a volume smaller than its own FATs shows as a
// non-positive count; 0 without a cluster size.
int64_t FatDataClusters(const BPB& bpb);

// The FAT size shown in the scans' wait texts: 32 on FAT32, else 12 or 16 by
// the boot sector's cluster count in unsigned, truncating arithmetic (a zero
// sector or cluster size counts as 1).
int FatSizeOfVolume(const BPB& bpb);
