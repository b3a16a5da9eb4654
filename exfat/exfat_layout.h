// exFAT on-disk layout: the boot region's fields and the 32-byte directory
// entries, each with its offset. All fields are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

namespace exfat {

// ---- Boot region ----
// Twelve sectors: the boot sector, eight extended boot sectors, the OEM
// parameters, a reserved sector and the boot checksum sector; the backup
// region is the next twelve.
constexpr uint32_t kBootRegionSectors = 12;
constexpr uint32_t kChecksumSector = 11;
constexpr uint32_t kBackupBootRegionSector = 12;
constexpr size_t kBootSectorSize = 512;

constexpr size_t kJumpBoot = 0x00;             // 3: EB 76 90
constexpr size_t kFileSystemName = 0x03;       // 8: "EXFAT   "
constexpr size_t kMustBeZero = 0x0B;           // 53 zero bytes, where FAT has its BPB
constexpr size_t kMustBeZeroLength = 53;
constexpr size_t kPartitionOffset = 0x40;      // 8
constexpr size_t kVolumeLength = 0x48;         // 8, sectors
constexpr size_t kFatOffset = 0x50;            // 4, sectors
constexpr size_t kFatLength = 0x54;            // 4, sectors
constexpr size_t kClusterHeapOffset = 0x58;    // 4, sectors
constexpr size_t kClusterCount = 0x5C;         // 4
constexpr size_t kFirstClusterOfRoot = 0x60;   // 4
constexpr size_t kVolumeSerialNumber = 0x64;   // 4
constexpr size_t kFileSystemRevision = 0x68;   // 2
constexpr size_t kVolumeFlags = 0x6A;          // 2; excluded from the boot checksum
constexpr size_t kBytesPerSectorShift = 0x6C;  // 1, 9 to 12
constexpr size_t kSectorsPerClusterShift = 0x6D;  // 1, at most 25 - the sector shift
constexpr size_t kNumberOfFats = 0x6E;         // 1, 1 or 2
constexpr size_t kPercentInUse = 0x70;         // 1; excluded from the boot checksum
constexpr size_t kBootSignature = 0x1FE;       // 2: 55 AA

constexpr uint16_t kVolumeFlagActiveFat = 0x0001;
// The highest cluster count: entries above 0xFFFFFFF6 are the bad mark and end of chain.
constexpr uint32_t kMaxClusterCount = 0xFFFFFFF5;

// ---- FAT entries (32 bits, all of them used) ----
constexpr uint32_t kFatFree = 0;
constexpr uint32_t kFatBad = 0xFFFFFFF7;
constexpr uint32_t kFatEndOfChain = 0xFFFFFFFF;

// ---- Directory entries ----
constexpr size_t kEntrySize = 32;
constexpr size_t kEntryType = 0x00;
constexpr uint8_t kTypeInUse = 0x80;       // cleared when the entry is deleted
constexpr uint8_t kTypeEndOfDirectory = 0x00;
constexpr uint8_t kTypeAllocationBitmap = 0x81;
constexpr uint8_t kTypeUpcaseTable = 0x82;
constexpr uint8_t kTypeVolumeLabel = 0x83;
constexpr uint8_t kTypeFile = 0x85;
constexpr uint8_t kTypeStreamExtension = 0xC0;
constexpr uint8_t kTypeFileName = 0xC1;
// A primary entry has bit 6 of its type clear, a secondary one set.
constexpr uint8_t kTypeSecondary = 0x40;

// Allocation bitmap entry (0x81).
constexpr size_t kBitmapFlags = 0x01;      // bit 0: the second bitmap (of the second FAT)
constexpr size_t kBitmapFirstCluster = 0x14;
constexpr size_t kBitmapDataLength = 0x18;  // 8

// File entry (0x85).
constexpr size_t kFileSecondaryCount = 0x01;
constexpr size_t kFileSetChecksum = 0x02;  // 2; excluded from the set checksum
constexpr size_t kFileAttributes = 0x04;   // 2
constexpr size_t kFileCreateTimestamp = 0x08;
constexpr size_t kFileModifiedTimestamp = 0x0C;
constexpr size_t kFileAccessedTimestamp = 0x10;
constexpr size_t kFileCreate10ms = 0x14;
constexpr size_t kFileModified10ms = 0x15;
constexpr size_t kFileCreateUtcOffset = 0x16;
constexpr size_t kFileModifiedUtcOffset = 0x17;
constexpr size_t kFileAccessedUtcOffset = 0x18;

constexpr uint16_t kAttrReadOnly = 0x01;
constexpr uint16_t kAttrHidden = 0x02;
constexpr uint16_t kAttrSystem = 0x04;
constexpr uint16_t kAttrDirectory = 0x10;
constexpr uint16_t kAttrArchive = 0x20;

// Stream extension entry (0xC0).
constexpr size_t kStreamFlags = 0x01;
constexpr uint8_t kStreamAllocationPossible = 0x01;
constexpr uint8_t kStreamNoFatChain = 0x02;  // the clusters are consecutive; the FAT holds no chain
constexpr size_t kStreamNameLength = 0x03;   // UTF-16 units, 1 to 255
constexpr size_t kStreamNameHash = 0x04;     // 2
constexpr size_t kStreamValidDataLength = 0x08;  // 8
constexpr size_t kStreamFirstCluster = 0x14;     // 4
constexpr size_t kStreamDataLength = 0x18;       // 8

// File name entry (0xC1): 15 UTF-16 units from offset 2.
constexpr size_t kNameUnits = 0x02;
constexpr size_t kNameUnitsPerEntry = 15;
constexpr size_t kMaxNameLength = 255;

// A file entry set has 2 to 18 secondary entries: one stream extension and up
// to 17 name entries (255 units).
constexpr uint8_t kMinSecondaryCount = 2;
constexpr uint8_t kMaxSecondaryCount = 18;

// Timestamps (32 bits): bits 0-4 double seconds, 5-10 minutes, 11-15 hours,
// 16-20 day, 21-24 month, 25-31 years since 1980, local time. The 10 ms field
// adds 0 to 199 units of 10 ms; the UTC offset byte holds, when bit 7 is set,
// the offset from UTC in 15-minute steps (7-bit signed).
constexpr uint8_t kUtcOffsetValid = 0x80;

}  // namespace exfat
