// The volume control block: an open volume's handle, geometry and buffers.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "volume/page_buffer.h"
#include "volume/read_state.h"

class SourceReadMemory;

// Sectors [first, first + count).
struct SectorStretch {
  int64_t first = 0;
  int64_t count = 0;
  bool operator==(const SectorStretch&) const = default;
};

// A volume or file handle: a file descriptor, never 0, 1 or 2 for a volume.
// 0 means "rejected", INVALID_HANDLE_VALUE "could not be opened".
using HANDLE = intptr_t;
constexpr HANDLE INVALID_HANDLE_VALUE = -1;

// The BIOS parameter block, unpacked from the boot sector (offsets in the comments).
struct BPB {
  uint16_t BytesPerSector = 512;      // 0x0B
  uint8_t SectorsPerCluster = 0;      // 0x0D
  uint16_t ReservedSectors = 0;       // 0x0E
  uint8_t Fats = 0;                   // 0x10
  uint16_t RootEntries = 0;           // 0x11
  uint16_t Sectors = 0;               // 0x13
  uint8_t MediaByte = 0;              // 0x15
  uint16_t SectorsPerFat = 0;         // 0x16
  uint16_t SectorsPerTrack = 0;       // 0x18
  uint16_t NumberOfHeads = 0;         // 0x1A
  uint32_t HiddenSectors = 0;         // 0x1C
  uint32_t LargeSectors = 0;          // 0x20, 0 when Sectors is non-zero
  uint32_t Fat32SectorsPerFat = 0;    // 0x24
  uint16_t Fat32Flags = 0;            // 0x28
  uint16_t Fat32Version = 0;          // 0x2A
  uint32_t Fat32RootCluster = 0;      // 0x2C
  uint16_t Fat32FsInfoSector = 0;     // 0x30
  uint16_t Fat32BackupBootSector = 0; // 0x32
};

// FAT geometry; computed for every volume, meaningful for FAT only.
struct ALLOCATION_SUPPORT {
  uint32_t RootDirLbo = 0;        // byte offset of the FAT12/16 root directory
  uint32_t RootDirSize = 0;       // RootEntries x 32
  uint32_t FileAreaLbo = 0;       // byte offset of cluster 2
  uint32_t NumberOfClusters = 0;  // data clusters; valid FAT indexes 2 .. NumberOfClusters + 1
  uint8_t FatEntryBits = 0;       // 12, 16 or 32
  uint8_t SectorShift = 0;
  uint8_t ClusterShift = 0;
};

// exFAT geometry, from the boot region (offsets in exfat/exfat_layout.h), and
// where the allocation bitmap lies (from the root directory's bitmap entry).
struct EXFAT_GEOMETRY {
  uint64_t VolumeLength = 0;       // sectors
  uint32_t FatOffset = 0;          // sector of the first FAT
  uint32_t FatLength = 0;          // sectors of one FAT
  uint32_t ClusterHeapOffset = 0;  // sector of cluster 2
  uint32_t ClusterCount = 0;       // clusters 2 .. ClusterCount + 1
  uint32_t RootCluster = 0;        // first cluster of the root directory
  uint32_t VolumeSerial = 0;
  uint16_t VolumeFlags = 0;        // bit 0: the second FAT is the active one
  uint8_t BytesPerSectorShift = 0;
  uint8_t SectorsPerClusterShift = 0;
  uint8_t NumberOfFats = 0;
  bool BackupBootRegionUsed = false;  // the main boot region was damaged
  uint32_t BitmapCluster = 0;      // first cluster of the allocation bitmap, 0 unknown
  uint64_t BitmapLength = 0;       // its bytes
};

struct VCB {
  int64_t VolumeSerialNumber = 0;
  int64_t NumberSectors = 0;
  int64_t TotalClusters = 0;
  int64_t FreeClusters = 0;
  int64_t TotalReserved = 0;
  uint32_t BytesPerSector = 512;
  uint32_t BytesPerCluster = 0;
  uint32_t BytesPerFileRecordSegment = 0;
  int32_t ClustersPerFileRecordSegment = 0;
  int64_t MftValidDataLength = 0;
  int64_t MftStartLcn = 0;
  int64_t Mft2StartLcn = 0;
  int64_t MftZoneStart = 0;
  int64_t MftZoneEnd = 0;
  HANDLE hVolume = 0;
  char RootPath[4] = {0, 0, 0, 0};  // "C:\" and NUL
  std::unique_ptr<BPB> pBpb = std::make_unique<BPB>();
  ALLOCATION_SUPPORT AllocationSupport;
  bool IsFatVolume = false;
  // exFAT: also IsFatVolume, since its clusters are numbered as FAT's (cluster
  // 2 at AllocationSupport.FileAreaLbo, 32-bit FAT entries) and the volume
  // bitmap's bit i is cluster i + 2 as on FAT; Exfat holds the rest.
  bool IsExfatVolume = false;
  EXFAT_GEOMETRY Exfat;
  bool IsRawVolume = false;
  // No file system at all: the whole source read in clusters of one sector,
  // numbered from 0 (the picture rescue of a wiped card or unknown volume).
  bool IsWholeSource = false;
  // A whole source read only in part: the stretches of its sectors the
  // picture rescue reads (the unpartitioned space of a partitioned disk, its
  // sectors numbered from the disk's first); empty: all of it.
  std::vector<SectorStretch> CarvedStretches;
  PageBuffer pLastUsedMftBuffer[4];  // parked record buffers, for reuse by the MFT reader
  // Set by an unreadable cluster, cleared by the next good read: the second
  // failure in a row also shows the bad-cluster message (Read_Cluster).
  bool ReadClusterRepeatFlag = false;
  // Message 187 was shown for the run of failures under way: a run of many
  // unreadable clusters shows it once, at its second cluster.
  bool BadClusterRunShown = false;
  // The reader's memory of this volume (unreadable sectors, the source's size).
  std::unique_ptr<VolumeReadState> pReadState = std::make_unique<VolumeReadState>();
  // Where what pReadState learnt is kept for the next load of the same
  // volume from the same drive (set once the volume is known); null: nowhere.
  std::shared_ptr<SourceReadMemory> readMemory;
};

// The bytes of the volume's data area: TotalClusters whole clusters (0 when
// the count is not positive). No file stored on the volume is larger, unless
// it is sparse or compressed.
inline uint64_t VolumeDataBytes(const VCB& vcb) {
  if (vcb.TotalClusters <= 0) return 0;
  const unsigned __int128 bytes = static_cast<unsigned __int128>(vcb.TotalClusters) * vcb.BytesPerCluster;
  return bytes > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(bytes);
}
