/*
 * Recognises FAT boot sectors and derives the volume's layout from them. IsFatBootSector works on
 * raw bytes, while the geometry functions take an unpacked BPB and tolerate zero sector or cluster
 * sizes. The cluster count decides between 12-bit and 16-bit entries, so it is computed before
 * anything that depends on the entry width.
 */
#include "fat/fat_boot_sector.h"

#include "volume/boot_sector.h"

namespace {

// The root directory's whole sectors, as the cluster count subtracts them
// (only on FAT12/16, where the 16-bit sectors per FAT is non-zero).
uint32_t RootDirSectorsRoundedDown(const BPB& bpb) {
  // FAT32 has no fixed root area to subtract, and a zero sector size must not reach the division.
  if (bpb.SectorsPerFat == 0 || bpb.BytesPerSector == 0) return 0;
  return static_cast<uint32_t>(bpb.RootEntries) * 32 / bpb.BytesPerSector;
}

}  // namespace

uint32_t SectorsPerFat(const BPB& bpb) { return bpb.SectorsPerFat ? bpb.SectorsPerFat : bpb.Fat32SectorsPerFat; }
uint32_t TotalSectors(const BPB& bpb) { return bpb.Sectors ? bpb.Sectors : bpb.LargeSectors; }

bool IsFatBootSector(ByteSpan s) {
  if (s.size() < kBootSectorSize) return false;
  if (!IsBootJump(le8(s, kBootJump))) return false;
  unsigned bps = le16(s, kBpbBytesPerSector);
  // Only powers of two from 128 to 4096 pass, which keeps the later shift values exact.
  if (bps != 128 && bps != 256 && bps != 512 && bps != 1024 && bps != 2048 && bps != 4096) return false;
  if (!IsClusterFactor(le8(s, kBpbSectorsPerCluster))) return false;
  if (le16(s, kBpbReservedSectors) == 0 || le8(s, kBpbFats) == 0) return false;
  unsigned sectorsPerFat16 = le16(s, kBpbSectorsPerFat);
  // A root with no fixed entries belongs to FAT32, whose 16-bit FAT size must then be 0.
  if (le16(s, kBpbRootEntries) == 0 && sectorsPerFat16 != 0) return false;
  if (le16(s, kBpbSectors) == 0 && le32(s, kBpbLargeSectors) == 0) return false;
  if (sectorsPerFat16 == 0 && le32(s, kBpbFat32SectorsPerFat) == 0) return false;
  uint8_t media = le8(s, kBpbMediaByte);
  return media == 0xF0 || media >= 0xF8 || media == 0x00 || media == 0x01;
}

// A floppy layout with 512-byte sectors, 1 reserved sector, 2 FATs of 9 sectors, 224 root entries,
// 2880 sectors and 1 sector per cluster puts the root at 9728 and the data at 16896. It leaves
// 2880 - 14 - 18 - 1 = 2847 clusters, so entries are 12 bits wide.
ALLOCATION_SUPPORT ComputeFatGeometry(const BPB& bpb) {
  ALLOCATION_SUPPORT a;
  const uint32_t bps = bpb.BytesPerSector;
  const uint32_t spf = SectorsPerFat(bpb);
  // 32-bit unsigned fields, as on disk; the products wrap on absurd values.
  a.RootDirLbo = bps * (bpb.ReservedSectors + bpb.Fats * spf);
  a.RootDirSize = static_cast<uint32_t>(bpb.RootEntries) * 32;
  // The data area starts on a sector boundary, so the root's size is rounded up here, although the
  // cluster count subtracts it rounded down. 100 entries take 3200 bytes: 7 sectors here, 6 there.
  uint32_t rootRounded = bps ? (a.RootDirSize + bps - 1) / bps * bps : a.RootDirSize;
  a.FileAreaLbo = a.RootDirLbo + rootRounded;

  uint32_t dataSectors = TotalSectors(bpb) - RootDirSectorsRoundedDown(bpb) - bpb.Fats * spf - bpb.ReservedSectors;
  a.NumberOfClusters = bpb.SectorsPerCluster ? dataSectors / bpb.SectorsPerCluster : 0;

  // The width comes from the unclamped count, because the clamp below needs the width to know how
  // many entries fit.
  a.FatEntryBits = IsFat32(bpb) ? 32 : Fat1216EntryBits(a.NumberOfClusters);
  if (a.FatEntryBits != 32) {
    // The entries the FAT can hold, less the two reserved ones.
    uint64_t entries = static_cast<uint64_t>(bpb.SectorsPerFat) * bps * 8 / a.FatEntryBits;
    // A FAT of 9 sectors of 512 bytes holds 3072 12-bit entries, so at most 3070 clusters; the
    // test keeps a tiny FAT from wrapping below zero.
    uint64_t usable = entries >= 2 ? entries - 2 : 0;
    if (a.NumberOfClusters > usable) a.NumberOfClusters = static_cast<uint32_t>(usable);
  }
  a.SectorShift = Log2ByHalving(bps);
  a.ClusterShift = Log2ByHalving(bps * bpb.SectorsPerCluster);
  return a;
}

int64_t FatDataClusters(const BPB& bpb) {
  // The same count as NumberOfClusters before its clamp, kept signed.
  const int64_t dataSectors = static_cast<int64_t>(TotalSectors(bpb)) - RootDirSectorsRoundedDown(bpb) -
                              static_cast<int64_t>(bpb.Fats) * SectorsPerFat(bpb) - bpb.ReservedSectors;
  // Division truncates toward zero, so a small shortfall such as -3 sectors at 8 per cluster gives
  // 0, still non-positive.
  return bpb.SectorsPerCluster ? dataSectors / bpb.SectorsPerCluster : 0;
}

int FatSizeOfVolume(const BPB& bpb) {
  if (IsFat32(bpb)) return 32;
  // Replacing zeros with 1 keeps both divisions defined for a damaged boot sector.
  uint32_t bytesPerSector = bpb.BytesPerSector != 0 ? bpb.BytesPerSector : 1;
  uint32_t sectorsPerCluster = bpb.SectorsPerCluster != 0 ? bpb.SectorsPerCluster : 1;
  uint32_t clusters = (TotalSectors(bpb) - static_cast<uint32_t>(bpb.Fats) * bpb.SectorsPerFat -
                       static_cast<uint32_t>(bpb.RootEntries) * 32 / bytesPerSector - bpb.ReservedSectors) /
                      sectorsPerCluster;
  return Fat1216EntryBits(clusters);
}

uint32_t FatBackupBootSector(ByteSpan s) {
  constexpr uint32_t kUsualBackup = 6;
  constexpr uint32_t kMostReserved = 32;
  if (s.size() < kBootSectorSize) return kUsualBackup;
  const uint32_t named = le16(s, kBpbFat32BackupBootSector);
  const uint32_t reserved = le16(s, kBpbReservedSectors);
  // Sector 0 has already failed its test, so its fields may be garbage. A backup field of 6 with
  // 32 reserved sectors is accepted; 0 or 0xFFFF falls back to 6.
  return named >= 1 && named < reserved && named < kMostReserved ? named : kUsualBackup;
}

bool IsFatBackupBootSector(ByteSpan candidate, uint32_t sectorBytes) {
  // This test must come first: it guarantees at least 512 bytes before the BPB is unpacked.
  if (!IsFatBootSector(candidate)) return false;
  const BPB bpb = UnpackBpb(candidate);
  return IsFat32(bpb) && bpb.BytesPerSector == sectorBytes;
}

uint32_t FatVolumeSerial(ByteSpan s) {
  // The extended boot record follows the BIOS parameter block: at 0x24 on
  // FAT12/16, after the FAT32 fields at 0x40.
  constexpr uint32_t kFat16Signature = 0x26, kFat32Signature = 0x42;
  if (!Fits(s, kBpbSectorsPerFat, 2)) return 0;
  const uint32_t signature = le16(s, kBpbSectorsPerFat) == 0 ? kFat32Signature : kFat16Signature;
  // Five bytes are the signature mark and the four-byte serial behind it.
  if (!Fits(s, signature, 5)) return 0;
  const uint8_t mark = s[signature];
  return mark == 0x29 || mark == 0x28 ? le32(s, signature + 1) : 0;
}
