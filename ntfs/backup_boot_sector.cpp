/*
 * Tries every sector size at the FAT32 place first, then at the end of the volume, and returns the
 * first copy whose check accepts that size.
 */
#include "ntfs/backup_boot_sector.h"

#include "fat/fat_boot_sector.h"
#include "ntfs/ntfs_boot_sector.h"
#include "volume/raw_io.h"

namespace {

constexpr uint32_t kSectorSizes[] = {512, 1024, 2048, 4096};

// Reads the 512 bytes at `offset` into `found.bytes`; false when any failed.
bool ReadCandidate(const VCB& vcb, int64_t offset, BackupBootSector& found) {
  if (offset < 0) return false;
  return ReadVolumeBytes(vcb, offset, found.bytes.data(), found.bytes.size()).ok();
}

}  // namespace

BackupBootSector FindBackupBootSector(const VCB& vcb, ByteSpan sector0, int64_t deviceBytes) {
  BackupBootSector found;
  // A view of found.bytes, so each check sees what ReadCandidate read last.
  const ByteSpan candidate(found.bytes.data(), found.bytes.size());
  const uint32_t fatSector = FatBackupBootSector(sector0);
  for (uint32_t size : kSectorSizes) {
    const int64_t offset = int64_t{fatSector} * size;
    if (offset + kBootSectorSize > deviceBytes || !ReadCandidate(vcb, offset, found)) continue;
    if (IsFatBackupBootSector(candidate, size)) {
      found.found = true;
      found.isFat = true;
      found.sector = fatSector;
      found.sectorBytes = size;
      return found;
    }
  }
  for (uint32_t size : kSectorSizes) {
    // The last whole sector: 1,000,000 bytes in sectors of 512 hold 1953 whole ones, giving sector
    // 1952. A result of 0 would be sector 0 itself.
    const int64_t last = deviceBytes / size - 1;
    if (last <= 0 || !ReadCandidate(vcb, last * size, found)) continue;
    if (IsNtfsBackupBootSector(candidate, size)) {
      found.found = true;
      found.isFat = false;
      found.sector = last;
      found.sectorBytes = size;
      return found;
    }
  }
  // found may still hold the bytes of a rejected place, so a fresh result goes back.
  return BackupBootSector{};
}
