#include "ntfs/ntfs_boot_sector.h"

#include <limits>

#include "volume/boot_sector.h"

namespace {

// An MFT record or index buffer size code: -31 to -9 (2^n bytes), or a small
// power of two of clusters.
bool IsSizeCode(int8_t code) {
  if (code >= -31 && code <= -9) return true;
  return code == 1 || code == 2 || code == 4 || code == 8 || code == 16 || code == 32 || code == 64;
}

int64_t SaturateToInt64(unsigned __int128 v) {
  constexpr auto kMax = static_cast<unsigned __int128>(std::numeric_limits<int64_t>::max());
  return v > kMax ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(v);
}

}  // namespace

uint32_t NtfsSectorsPerCluster(uint8_t byte) { return byte >= 0xF0 ? uint32_t{1} << (256 - byte) : byte; }

uint32_t NtfsBytesPerCluster(uint16_t bytesPerSector, uint8_t byte) {
  const uint64_t bytes = uint64_t{bytesPerSector} * NtfsSectorsPerCluster(byte);
  if (byte >= 0xF0 && bytes > kNtfsMaxClusterBytes) return 0;
  return static_cast<uint32_t>(bytes);
}

bool IsNtfsBootSector(ByteSpan s) {
  if (s.size() < kBootSectorSize) return false;
  if (!BootOemNameIs(s, "NTFS    ", 8)) return false;
  // Bytes per sector a multiple of 256, at most 4096.
  if (le8(s, kBpbBytesPerSector) != 0 || le8(s, kBpbBytesPerSector + 1) > 16) return false;
  // Sectors per cluster 1, 2, 4 ... 128, or a code from 0xF0 up for a
  // cluster of at most 2 MiB.
  const uint8_t spcByte = le8(s, kBpbSectorsPerCluster);
  const uint32_t spc = NtfsSectorsPerCluster(spcByte);
  if (spcByte < 0xF0 ? !IsClusterFactor(spc) : NtfsBytesPerCluster(le16(s, kBpbBytesPerSector), spcByte) == 0)
    return false;
  // The FAT fields NTFS leaves zero: reserved sectors to the 16-bit sector
  // count, the 16-bit sectors per FAT, and the 32-bit sector count.
  for (unsigned off = kBpbReservedSectors; off <= kBpbSectors + 1; ++off)
    if (le8(s, off) != 0) return false;
  if (le8(s, kBpbSectorsPerFat) != 0 || le8(s, kBpbSectorsPerFat + 1) != 0) return false;
  if (le32(s, kBpbLargeSectors) != 0) return false;
  // The MFT and its mirror start inside the volume (compared without overflow).
  __int128 sectors = static_cast<int64_t>(le64(s, kNtfsNumberSectors));
  __int128 mft = static_cast<int64_t>(le64(s, kNtfsMftStartLcn));
  __int128 mirror = static_cast<int64_t>(le64(s, kNtfsMft2StartLcn));
  if (mft * spc > sectors || mirror * spc > sectors) return false;
  return IsSizeCode(static_cast<int8_t>(le8(s, kNtfsRecordSizeCode))) &&
         IsSizeCode(static_cast<int8_t>(le8(s, kNtfsIndexSizeCode)));
}

bool IsNtfsBackupBootSector(ByteSpan candidate, uint32_t sectorBytes) {
  return IsNtfsBootSector(candidate) && le16(candidate, kBpbBytesPerSector) == sectorBytes;
}

void FillNtfsGeometry(VCB& vcb, ByteSpan s) {
  vcb.NumberSectors = static_cast<int64_t>(le64(s, kNtfsNumberSectors));
  vcb.MftStartLcn = static_cast<int64_t>(le64(s, kNtfsMftStartLcn));
  vcb.Mft2StartLcn = static_cast<int64_t>(le64(s, kNtfsMft2StartLcn));
  vcb.VolumeSerialNumber = static_cast<int64_t>(le64(s, kNtfsSerialNumber));
  const uint8_t clusterShift = Log2ByHalving(vcb.BytesPerCluster);

  int8_t code = static_cast<int8_t>(le8(s, kNtfsRecordSizeCode));
  if (code >= 0) {
    vcb.BytesPerFileRecordSegment = static_cast<uint32_t>(code) * vcb.BytesPerCluster;
    vcb.ClustersPerFileRecordSegment = code;
  } else {
    // -n means 2^n bytes; a size that does not fit 32 bits is taken as 0.
    int n = -code;
    vcb.BytesPerFileRecordSegment = n < 32 ? uint32_t{1} << n : 0;
    if (vcb.BytesPerCluster != 0 && vcb.BytesPerFileRecordSegment >= vcb.BytesPerCluster)
      vcb.ClustersPerFileRecordSegment = static_cast<int32_t>(vcb.BytesPerFileRecordSegment / vcb.BytesPerCluster);
    else
      vcb.ClustersPerFileRecordSegment = code;
  }

  // Bytes of the volume in cluster units; a negative sector count or a
  // cluster of no size is no volume.
  if (vcb.NumberSectors > 0 && vcb.BytesPerCluster != 0) {
    unsigned __int128 bytes = static_cast<unsigned __int128>(vcb.BytesPerSector) * static_cast<uint64_t>(vcb.NumberSectors);
    vcb.TotalClusters = SaturateToInt64(bytes >> clusterShift);
  }
  uint64_t zoneStart = static_cast<uint64_t>(vcb.MftStartLcn) & ~uint64_t{31};
  uint64_t zoneEnd = (zoneStart + static_cast<uint64_t>(vcb.TotalClusters / 8) + 31) & ~uint64_t{31};
  vcb.MftZoneStart = static_cast<int64_t>(zoneStart);
  vcb.MftZoneEnd = static_cast<int64_t>(zoneEnd);
}
