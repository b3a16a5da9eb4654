// The copy of the boot sector a volume keeps, looked for when sector 0 fails
// both recognition tests: FAT32 keeps it in a reserved sector near the start
// (fat/fat_boot_sector.h names which), NTFS in the volume's last sector (for
// an image or a device, its last sector). Each place is tried for sectors of
// 512, 1024, 2048 and 4096 bytes; a copy counts only when it gives the size
// it was found with.
#pragma once

#include <array>
#include <cstdint>

#include "base/le_reader.h"
#include "volume/boot_sector.h"
#include "volume/vcb.h"

struct BackupBootSector {
  bool found = false;
  bool isFat = false;        // the FAT32 copy, else the NTFS one
  int64_t sector = 0;        // where it lies, in its own sectors
  uint32_t sectorBytes = 0;  // its bytes per sector
  std::array<uint8_t, kBootSectorSize> bytes{};
};

// Reads the FAT32 places, then the NTFS ones, from `vcb`'s open volume of
// `deviceBytes` bytes; a place that cannot be read holds no copy. `sector0`
// is the damaged sector 0 (its backup field may name the FAT32 copy).
BackupBootSector FindBackupBootSector(const VCB& vcb, ByteSpan sector0, int64_t deviceBytes);
