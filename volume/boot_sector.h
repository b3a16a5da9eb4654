// The boot sector as every file system has it: its size, the jump byte, the
// OEM name and the BIOS parameter block unpacked from it. The recognition
// tests and the geometry of each file system live in its own folder
// (fat/fat_boot_sector.h, ntfs/ntfs_boot_sector.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/le_reader.h"
#include "volume/vcb.h"

// Size of the boot sector as it is read and examined.
constexpr unsigned kBootSectorSize = 512;

// Fields every boot sector has (offsets from the sector's start).
enum : unsigned {
  kBootJump = 0x00,     // jump instruction byte
  kBootOemName = 0x03,  // 8 bytes
};

// BIOS parameter block offsets.
enum : unsigned {
  kBpbBytesPerSector = 0x0B,
  kBpbSectorsPerCluster = 0x0D,
  kBpbReservedSectors = 0x0E,
  kBpbFats = 0x10,
  kBpbRootEntries = 0x11,
  kBpbSectors = 0x13,
  kBpbMediaByte = 0x15,
  kBpbSectorsPerFat = 0x16,
  kBpbSectorsPerTrack = 0x18,
  kBpbNumberOfHeads = 0x1A,
  kBpbHiddenSectors = 0x1C,
  kBpbLargeSectors = 0x20,
  kBpbFat32SectorsPerFat = 0x24,
  kBpbFat32Flags = 0x28,
  kBpbFat32Version = 0x2A,
  kBpbFat32RootCluster = 0x2C,
  kBpbFat32FsInfoSector = 0x30,
  kBpbFat32BackupBootSector = 0x32,
};

// The BIOS parameter block copied out of the boot sector; LargeSectors is 0
// when Sectors is non-zero. Fields missing from a short span stay 0.
BPB UnpackBpb(ByteSpan bootSector);

// Sectors per cluster as both file systems allow it: 1, 2, 4 ... 128.
bool IsClusterFactor(unsigned sectorsPerCluster);

// True when the OEM name begins with the `length` bytes of `name`.
bool BootOemNameIs(ByteSpan bootSector, const char* name, size_t length);

// The jump byte of a boot sector that starts with a jump: 0xE9, 0xEB or 0x49.
bool IsBootJump(uint8_t jump);

// log2 of a power of two by repeated halving; 0 for 0 and 1.
uint8_t Log2ByHalving(uint32_t value);
