/*
 * Decodes the boot sector fields that FAT and NTFS share and tests single values from it. The
 * functions keep no state, so the code for each file system can combine them in any order.
 */
#include "volume/boot_sector.h"

#include <cstring>

BPB UnpackBpb(ByteSpan s) {
  BPB b;
  b.BytesPerSector = 0;
  // A short span is turned away whole. Past this test no read can leave the span, since the last
  // field ends at byte 0x34.
  if (s.size() < kBootSectorSize) return b;
  b.BytesPerSector = le16(s, kBpbBytesPerSector);
  b.SectorsPerCluster = le8(s, kBpbSectorsPerCluster);
  b.ReservedSectors = le16(s, kBpbReservedSectors);
  b.Fats = le8(s, kBpbFats);
  b.RootEntries = le16(s, kBpbRootEntries);
  b.Sectors = le16(s, kBpbSectors);
  b.MediaByte = le8(s, kBpbMediaByte);
  b.SectorsPerFat = le16(s, kBpbSectorsPerFat);
  b.SectorsPerTrack = le16(s, kBpbSectorsPerTrack);
  b.NumberOfHeads = le16(s, kBpbNumberOfHeads);
  b.HiddenSectors = le32(s, kBpbHiddenSectors);
  // Sectors has 16 bits, so a volume of 65536 sectors or more stores 0 there and its count in the
  // 32-bit field.
  b.LargeSectors = b.Sectors ? 0 : le32(s, kBpbLargeSectors);
  b.Fat32SectorsPerFat = le32(s, kBpbFat32SectorsPerFat);
  b.Fat32Flags = le16(s, kBpbFat32Flags);
  b.Fat32Version = le16(s, kBpbFat32Version);
  b.Fat32RootCluster = le32(s, kBpbFat32RootCluster);
  b.Fat32FsInfoSector = le16(s, kBpbFat32FsInfoSector);
  b.Fat32BackupBootSector = le16(s, kBpbFat32BackupBootSector);
  return b;
}

bool IsClusterFactor(unsigned spc) {
  return spc == 1 || spc == 2 || spc == 4 || spc == 8 || spc == 16 || spc == 32 || spc == 64 || spc == 128;
}

bool BootOemNameIs(ByteSpan s, const char* name, size_t length) {
  return Fits(s, kBootOemName, length) && std::memcmp(s.data() + kBootOemName, name, length) == 0;
}

bool IsBootJump(uint8_t jump) { return jump == 0xE9 || jump == 0xEB || jump == 0x49; }

uint8_t Log2ByHalving(uint32_t value) {
  uint8_t shift = 0;
  // Other values round down: 12 goes 6, 3, 1 and gives 3, as 8 does.
  while (value > 1) {
    value >>= 1;
    ++shift;
  }
  return shift;
}
