/*
 * Decides whether a volume's first bytes hold a usable exFAT boot region, and which one to read
 * the geometry from. Each candidate must pass the boot sector test before its checksum is
 * computed, because that test vouches for the sector size the checksum depends on. The geometry is
 * decoded only from a region that passed.
 */
#include "exfat/exfat_boot_region.h"

#include <cstring>

#include "exfat/exfat_layout.h"

using namespace exfat;

namespace {

constexpr char kName[] = "EXFAT   ";

}  // namespace

bool IsExfatBootSector(ByteSpan s) {
  if (!Fits(s, 0, kBootSectorSize)) return false;
  if (std::memcmp(s.data() + kFileSystemName, kName, 8) != 0) return false;
  for (size_t i = 0; i < kMustBeZeroLength; ++i)
    if (s[kMustBeZero + i] != 0) return false;
  if (le16(s, kBootSignature) != 0xAA55) return false;
  const unsigned sectorShift = le8(s, kBytesPerSectorShift);
  const unsigned clusterShift = le8(s, kSectorsPerClusterShift);
  // Caps a cluster at 2^25 bytes: 512-byte sectors allow a cluster shift up to 16, 4096-byte ones
  // up to 13. The sector shift is tested first, so the subtraction cannot go below zero.
  if (sectorShift < 9 || sectorShift > 12 || clusterShift > 25 - sectorShift) return false;
  const unsigned fats = le8(s, kNumberOfFats);
  if (fats != 1 && fats != 2) return false;

  // Held in 64 bits so that the products and sums below cannot wrap.
  const uint64_t volumeLength = le64(s, kVolumeLength);
  const uint64_t fatOffset = le32(s, kFatOffset);
  const uint64_t fatLength = le32(s, kFatLength);
  const uint64_t heapOffset = le32(s, kClusterHeapOffset);
  const uint64_t clusterCount = le32(s, kClusterCount);
  const uint64_t root = le32(s, kFirstClusterOfRoot);
  const uint64_t bytesPerSector = uint64_t{1} << sectorShift;
  // The FAT starts after both boot regions, which take sectors 0 to 23.
  if (fatOffset < 24 || fatLength == 0 || clusterCount == 0 || clusterCount > kMaxClusterCount) return false;
  // The FAT holds an entry for every cluster and the two reserved ones.
  if (fatLength * bytesPerSector < (clusterCount + 2) * 4) return false;
  if (heapOffset < fatOffset + fatLength * fats) return false;
  // The first test keeps the subtraction from wrapping; the second wants room for every cluster in
  // the sectors after the heap's start.
  if (volumeLength <= heapOffset || (volumeLength - heapOffset) >> clusterShift < clusterCount) return false;
  if (root < 2 || root > clusterCount + 1) return false;
  // Cluster 2's byte offset is kept in 32 bits (AllocationSupport.FileAreaLbo).
  if ((heapOffset << sectorShift) > UINT32_MAX) return false;
  return true;
}

uint32_t ExfatBootChecksum(ByteSpan region, uint32_t bytesPerSector) {
  const uint64_t length = uint64_t{bytesPerSector} * kChecksumSector;
  RequireFits(region, 0, length);
  uint32_t sum = 0;
  for (uint64_t i = 0; i < length; ++i) {
    // These bytes change while the volume is in use, without the checksum being rewritten.
    if (i == kVolumeFlags || i == kVolumeFlags + 1 || i == kPercentInUse) continue;
    // Rotates the sum right by one bit, then adds the byte: a sum of 1 and a byte of 5 give
    // 0x80000005. Overflow wraps modulo 2^32.
    sum = ((sum & 1) ? 0x80000000u : 0u) + (sum >> 1) + region[i];
  }
  return sum;
}

bool ExfatBootChecksumMatches(ByteSpan region, uint32_t bytesPerSector) {
  if (bytesPerSector < 4 || !Fits(region, 0, uint64_t{bytesPerSector} * kBootRegionSectors)) return false;
  const uint32_t sum = ExfatBootChecksum(region, bytesPerSector);
  const uint64_t at = uint64_t{bytesPerSector} * kChecksumSector;
  // The checksum sector repeats the sum in every four bytes, 128 times in a 512-byte sector, and
  // one differing copy fails the region.
  for (uint64_t i = 0; i + 4 <= bytesPerSector; i += 4)
    if (le32(region, at + i) != sum) return false;
  return true;
}

EXFAT_GEOMETRY DecodeExfatBootSector(ByteSpan s) {
  EXFAT_GEOMETRY g;
  g.VolumeLength = le64(s, kVolumeLength);
  g.FatOffset = le32(s, kFatOffset);
  g.FatLength = le32(s, kFatLength);
  g.ClusterHeapOffset = le32(s, kClusterHeapOffset);
  g.ClusterCount = le32(s, kClusterCount);
  g.RootCluster = le32(s, kFirstClusterOfRoot);
  g.VolumeSerial = le32(s, kVolumeSerialNumber);
  g.VolumeFlags = le16(s, kVolumeFlags);
  g.BytesPerSectorShift = le8(s, kBytesPerSectorShift);
  g.SectorsPerClusterShift = le8(s, kSectorsPerClusterShift);
  g.NumberOfFats = le8(s, kNumberOfFats);
  return g;
}

// Preference runs from the main region with a matching checksum, to a backup with one, to the main
// region without, to a backup without.
ExfatBootChoice ChooseExfatBootRegion(ByteSpan start) {
  ExfatBootChoice choice;
  // A region that passes the test, and whether its checksum matches.
  struct Candidate {
    bool exfat = false;
    bool checksum = false;
  };
  auto examine = [&](uint64_t offset) {
    Candidate c;
    if (!Fits(start, offset, kBootSectorSize)) return c;
    ByteSpan region = start.subspan(offset);
    if (!IsExfatBootSector(region)) return c;
    c.exfat = true;
    // The shift is known to be 9 to 12 here, so the sector size is 512 to 4096.
    c.checksum = ExfatBootChecksumMatches(region, 1u << le8(region, kBytesPerSectorShift));
    return c;
  };
  auto take = [&](uint64_t offset, ExfatBootChoice::Verdict verdict) {
    choice.verdict = verdict;
    choice.geometry = DecodeExfatBootSector(start.subspan(offset));
    choice.bootSector = offset == 0 ? 0 : kBackupBootRegionSector;
    choice.geometry.BackupBootRegionUsed = offset != 0;
    return choice;
  };

  const Candidate main = examine(0);
  if (main.exfat && main.checksum) return take(0, ExfatBootChoice::Verdict::Main);
  // The backup lies twelve sectors on: where depends on the sector size,
  // which a damaged main sector may no longer tell.
  uint64_t backupWithoutChecksum = 0;
  for (unsigned shift = 9; shift <= 12; ++shift) {
    // Sector 12 lies at byte 6144 for 512-byte sectors and at 49152 for 4096-byte ones.
    const uint64_t offset = uint64_t{kBackupBootRegionSector} << shift;
    const Candidate backup = examine(offset);
    // The sector must state the size that led to it: one found at 12288 (shift 10) but giving
    // shift 9 is not at its own sector 12.
    if (!backup.exfat || le8(start, offset + kBytesPerSectorShift) != shift) continue;
    if (backup.checksum) return take(offset, ExfatBootChoice::Verdict::Backup);
    // Zero can mean "none yet", as no backup offset is below 6144. The smallest sector size wins.
    if (backupWithoutChecksum == 0) backupWithoutChecksum = offset;
  }
  if (main.exfat) return take(0, ExfatBootChoice::Verdict::ChecksumFailed);
  if (backupWithoutChecksum) return take(backupWithoutChecksum, ExfatBootChoice::Verdict::ChecksumFailed);
  return choice;
}
