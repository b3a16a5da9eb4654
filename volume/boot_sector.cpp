/*
 * Turns the first 512 bytes of a volume into a file-system decision and a set of sizes, offsets
 * and counts, doing no I/O and keeping no state between calls. The two recognition tests read the
 * raw bytes and DecideFileSystem combines their results. UnpackBpb copies the parameter block out
 * of the same bytes, and FillVcbGeometry combines it, through vcb.pBpb, with further fields read
 * from the sector. The block must therefore be unpacked and attached before FillVcbGeometry runs,
 * and its isFat argument selects which geometry is filled.
 */
#include "volume/boot_sector.h"

#include <cstring>
#include <limits>

namespace {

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

// Zero fails as well, so a sector that passes either recognition test has a usable divisor for the
// cluster counts.
bool IsClusterFactor(unsigned spc) {
  return spc == 1 || spc == 2 || spc == 4 || spc == 8 || spc == 16 || spc == 32 || spc == 64 || spc == 128;
}

// An MFT record or index buffer size code: -31 to -9 (2^n bytes), or a small
// power of two of clusters.
bool IsSizeCode(int8_t code) {
  // The byte 0xF6 reads as -10, a size of 1024 bytes. Zero and -8 to -1 are refused, and so is
  // -32, whose size would not fit 32 bits.
  if (code >= -31 && code <= -9) return true;
  return code == 1 || code == 2 || code == 4 || code == 8 || code == 16 || code == 32 || code == 64;
}

bool OemIs(ByteSpan s, const char* name, size_t length) {
  return Fits(s, kBootOemName, length) && std::memcmp(s.data() + kBootOemName, name, length) == 0;
}

// A zero in the 16-bit field is what sends both helpers to the 32-bit one; a non-zero 16-bit value
// wins.
uint32_t SectorsPerFat(const BPB& bpb) { return bpb.SectorsPerFat ? bpb.SectorsPerFat : bpb.Fat32SectorsPerFat; }
uint32_t TotalSectors(const BPB& bpb) { return bpb.Sectors ? bpb.Sectors : bpb.LargeSectors; }

// The root directory's whole sectors, as the cluster count subtracts them
// (only on FAT12/16, where the 16-bit sectors per FAT is non-zero).
uint32_t RootDirSectorsRoundedDown(const BPB& bpb) {
  // 100 entries take 3200 bytes, which counts as 6 sectors of 512 here, while FileAreaLbo in
  // ComputeFatGeometry rounds the same directory up to 7.
  if (bpb.SectorsPerFat == 0 || bpb.BytesPerSector == 0) return 0;
  return static_cast<uint32_t>(bpb.RootEntries) * 32 / bpb.BytesPerSector;
}

int64_t SaturateToInt64(unsigned __int128 v) {
  constexpr auto kMax = static_cast<unsigned __int128>(std::numeric_limits<int64_t>::max());
  return v > kMax ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(v);
}

}  // namespace

BPB UnpackBpb(ByteSpan s) {
  BPB b;
  // A zero sector size marks a block that was not unpacked; the geometry functions test for it
  // before they divide.
  b.BytesPerSector = 0;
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
  b.LargeSectors = b.Sectors ? 0 : le32(s, kBpbLargeSectors);
  b.Fat32SectorsPerFat = le32(s, kBpbFat32SectorsPerFat);
  b.Fat32Flags = le16(s, kBpbFat32Flags);
  b.Fat32Version = le16(s, kBpbFat32Version);
  b.Fat32RootCluster = le32(s, kBpbFat32RootCluster);
  b.Fat32FsInfoSector = le16(s, kBpbFat32FsInfoSector);
  b.Fat32BackupBootSector = le16(s, kBpbFat32BackupBootSector);
  return b;
}

bool IsNtfsBootSector(ByteSpan s) {
  if (s.size() < kBootSectorSize) return false;
  if (!OemIs(s, "NTFS    ", 8)) return false;
  // Bytes per sector a multiple of 256, at most 4096.
  if (le8(s, kBpbBytesPerSector) != 0 || le8(s, kBpbBytesPerSector + 1) > 16) return false;
  unsigned spc = le8(s, kBpbSectorsPerCluster);
  if (!IsClusterFactor(spc)) return false;
  // The FAT fields NTFS leaves zero: reserved sectors to the 16-bit sector
  // count, the 16-bit sectors per FAT, and the 32-bit sector count.
  for (unsigned off = 0x0E; off <= 0x14; ++off)
    if (le8(s, off) != 0) return false;
  if (le8(s, 0x16) != 0 || le8(s, 0x17) != 0) return false;
  if (le32(s, kBpbLargeSectors) != 0) return false;
  // The MFT and its mirror start inside the volume (compared without overflow).
  __int128 sectors = static_cast<int64_t>(le64(s, kNtfsNumberSectors));
  // Cluster numbers are scaled to sectors before the comparison: at 8 sectors per cluster, an MFT
  // at cluster 786432 needs a volume of at least 6291456 sectors.
  __int128 mft = static_cast<int64_t>(le64(s, kNtfsMftStartLcn));
  __int128 mirror = static_cast<int64_t>(le64(s, kNtfsMft2StartLcn));
  if (mft * spc > sectors || mirror * spc > sectors) return false;
  return IsSizeCode(static_cast<int8_t>(le8(s, kNtfsRecordSizeCode))) &&
         IsSizeCode(static_cast<int8_t>(le8(s, kNtfsIndexSizeCode)));
}

// Judges by the plausibility of the fields alone; the OEM name is not consulted.
bool IsFatBootSector(ByteSpan s) {
  if (s.size() < kBootSectorSize) return false;
  uint8_t jump = le8(s, kBootJump);
  if (jump != 0xE9 && jump != 0xEB && jump != 0x49) return false;
  unsigned bps = le16(s, kBpbBytesPerSector);
  if (bps != 128 && bps != 256 && bps != 512 && bps != 1024 && bps != 2048 && bps != 4096) return false;
  if (!IsClusterFactor(le8(s, kBpbSectorsPerCluster))) return false;
  if (le16(s, kBpbReservedSectors) == 0 || le8(s, kBpbFats) == 0) return false;
  unsigned sectorsPerFat16 = le16(s, kBpbSectorsPerFat);
  // A non-zero 16-bit FAT size means FAT12/16, which needs a fixed root directory. FAT32 keeps its
  // root in clusters, so zero entries are accepted there.
  if (le16(s, kBpbRootEntries) == 0 && sectorsPerFat16 != 0) return false;
  if (le16(s, kBpbSectors) == 0 && le32(s, kBpbLargeSectors) == 0) return false;
  if (sectorsPerFat16 == 0 && le32(s, kBpbFat32SectorsPerFat) == 0) return false;
  uint8_t media = le8(s, kBpbMediaByte);
  return media == 0xF0 || media >= 0xF8 || media == 0x00 || media == 0x01;
}

FileSystemDecision DecideFileSystem(ByteSpan s, bool alreadyRaw) {
  bool fat = IsFatBootSector(s);
  bool ntfs = IsNtfsBootSector(s);
  FileSystemDecision d;
  if (fat && ntfs) {
    if (alreadyRaw) d.messageId = 189;
    d.isFat = false;
  } else if (fat) {
    d.isFat = true;
  } else if (ntfs) {
    d.isFat = false;
  } else {
    if (alreadyRaw) d.messageId = 190;
    d.becomesRaw = true;
    // A raw volume still needs a working type for its geometry, so the first five OEM bytes
    // decide: "NTFS " gives NTFS, anything else FAT.
    d.isFat = !OemIs(s, "NTFS ", 5);
  }
  return d;
}

// Rounds down when the value is no power of two: 4096 gives 12, and 768 gives 9.
uint8_t Log2ByHalving(uint32_t value) {
  uint8_t shift = 0;
  while (value > 1) {
    value >>= 1;
    ++shift;
  }
  return shift;
}

// Example: 512-byte sectors, 1 reserved, 2 FATs of 9 sectors, 224 root entries, 2880 sectors, 1
// sector per cluster. The root directory starts at 512 * 19 = 9728 and takes 7168 bytes, so the
// file area starts at 16896. That leaves 2880 - 14 - 18 - 1 = 2847 clusters and 12-bit entries.
ALLOCATION_SUPPORT ComputeFatGeometry(const BPB& bpb) {
  ALLOCATION_SUPPORT a;
  const uint32_t bps = bpb.BytesPerSector;
  const uint32_t spf = SectorsPerFat(bpb);
  // 32-bit unsigned fields, as on disk; the products wrap on absurd values.
  a.RootDirLbo = bps * (bpb.ReservedSectors + bpb.Fats * spf);
  a.RootDirSize = static_cast<uint32_t>(bpb.RootEntries) * 32;
  uint32_t rootRounded = bps ? (a.RootDirSize + bps - 1) / bps * bps : a.RootDirSize;
  a.FileAreaLbo = a.RootDirLbo + rootRounded;

  uint32_t dataSectors = TotalSectors(bpb) - RootDirSectorsRoundedDown(bpb) - bpb.Fats * spf - bpb.ReservedSectors;
  a.NumberOfClusters = bpb.SectorsPerCluster ? dataSectors / bpb.SectorsPerCluster : 0;

  // The entry width comes from the count before it is clamped, because the clamp below divides by
  // that width. FAT32 is recognised by the zero 16-bit FAT size, whatever the cluster count.
  if (bpb.SectorsPerFat == 0)
    a.FatEntryBits = 32;
  else
    a.FatEntryBits = a.NumberOfClusters < 4087 ? 12 : 16;

  if (a.FatEntryBits != 32) {
    // The entries the FAT can hold, less the two reserved ones.
    uint64_t entries = static_cast<uint64_t>(bpb.SectorsPerFat) * bps * 8 / a.FatEntryBits;
    // A FAT of 9 sectors of 512 bytes holds 3072 entries of 12 bits, so at most 3070 clusters. The
    // test keeps an empty FAT from wrapping the unsigned subtraction.
    uint64_t usable = entries >= 2 ? entries - 2 : 0;
    if (a.NumberOfClusters > usable) a.NumberOfClusters = static_cast<uint32_t>(usable);
  }
  a.SectorShift = Log2ByHalving(bps);
  a.ClusterShift = Log2ByHalving(bps * bpb.SectorsPerCluster);
  return a;
}

// vcb.pBpb must point to the block unpacked from this same sector. Sector size, cluster size and
// AllocationSupport are set for both types; on FAT the MFT fields and the serial number stay at
// the zeros written first.
void FillVcbGeometry(VCB& vcb, ByteSpan s, bool isFat) {
  const BPB& bpb = *vcb.pBpb;
  vcb.VolumeSerialNumber = 0;
  vcb.NumberSectors = 0;
  vcb.TotalClusters = 0;
  vcb.FreeClusters = 0;
  vcb.BytesPerFileRecordSegment = 0;
  vcb.ClustersPerFileRecordSegment = 0;
  vcb.MftValidDataLength = 0;
  vcb.MftStartLcn = 0;
  vcb.Mft2StartLcn = 0;
  vcb.MftZoneStart = 0;
  vcb.MftZoneEnd = 0;

  vcb.BytesPerSector = bpb.BytesPerSector;
  vcb.BytesPerCluster = vcb.BytesPerSector * bpb.SectorsPerCluster;
  vcb.AllocationSupport = ComputeFatGeometry(bpb);

  if (isFat) {
    vcb.NumberSectors = TotalSectors(bpb);
    // The same count as NumberOfClusters before its clamp, kept signed so that
    // a volume smaller than its own FATs shows as a non-positive count.
    int64_t dataSectors = static_cast<int64_t>(TotalSectors(bpb)) - RootDirSectorsRoundedDown(bpb) -
                          static_cast<int64_t>(bpb.Fats) * SectorsPerFat(bpb) - bpb.ReservedSectors;
    // Division truncates toward zero: at 8 sectors per cluster, a shortage of 5 sectors gives 0
    // and one of 20 gives -2.
    vcb.TotalClusters = bpb.SectorsPerCluster ? dataSectors / bpb.SectorsPerCluster : 0;
    return;
  }

  vcb.NumberSectors = static_cast<int64_t>(le64(s, kNtfsNumberSectors));
  vcb.MftStartLcn = static_cast<int64_t>(le64(s, kNtfsMftStartLcn));
  vcb.Mft2StartLcn = static_cast<int64_t>(le64(s, kNtfsMft2StartLcn));
  vcb.VolumeSerialNumber = static_cast<int64_t>(le64(s, kNtfsSerialNumber));
  // Shifting by this value replaces a division, so a zero cluster size needs no test of its own.
  const uint8_t clusterShift = Log2ByHalving(vcb.BytesPerCluster);

  int8_t code = static_cast<int8_t>(le8(s, kNtfsRecordSizeCode));
  if (code >= 0) {
    vcb.BytesPerFileRecordSegment = static_cast<uint32_t>(code) * vcb.BytesPerCluster;
    vcb.ClustersPerFileRecordSegment = code;
  } else {
    // -n means 2^n bytes; a size that does not fit 32 bits is taken as 0.
    int n = -code;
    vcb.BytesPerFileRecordSegment = n < 32 ? uint32_t{1} << n : 0;
    // The field becomes a cluster count only when a record fills at least one cluster, and
    // otherwise keeps the negative code. Code -10 is 1024 bytes: 2 with 512-byte clusters, but
    // still -10 with 4096-byte ones.
    if (vcb.BytesPerCluster != 0 && vcb.BytesPerFileRecordSegment >= vcb.BytesPerCluster)
      vcb.ClustersPerFileRecordSegment = static_cast<int32_t>(vcb.BytesPerFileRecordSegment / vcb.BytesPerCluster);
    else
      vcb.ClustersPerFileRecordSegment = code;
  }

  // Bytes of the volume in cluster units; a negative sector count is no volume.
  if (vcb.NumberSectors > 0) {
    // The product can pass 64 bits, hence the wide type. A partial last cluster is dropped:
    // 1000007 sectors at 8 per cluster give 125000.
    unsigned __int128 bytes = static_cast<unsigned __int128>(vcb.BytesPerSector) * static_cast<uint64_t>(vcb.NumberSectors);
    vcb.TotalClusters = SaturateToInt64(bytes >> clusterShift);
  }
  // The zone starts at the MFT rounded down to a multiple of 32 clusters and spans an eighth of
  // the volume, its end rounded up. An MFT at 786433 on 1000000 clusters gives 786432 to 911456.
  // Unsigned arithmetic makes absurd start values wrap instead of overflowing a signed type.
  uint64_t zoneStart = static_cast<uint64_t>(vcb.MftStartLcn) & ~uint64_t{31};
  uint64_t zoneEnd = (zoneStart + static_cast<uint64_t>(vcb.TotalClusters / 8) + 31) & ~uint64_t{31};
  vcb.MftZoneStart = static_cast<int64_t>(zoneStart);
  vcb.MftZoneEnd = static_cast<int64_t>(zoneEnd);
}
