// Boot-sector recognition and geometry over arbitrary first sectors.
#include <cstddef>
#include <cstdint>

#include "fat/fat_boot_sector.h"
#include "ntfs/ntfs_boot_sector.h"
#include "ntfs/volume_kind.h"
#include "volume/boot_sector.h"
#include "fat/fat_table.h"
#include "volume/vcb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ByteSpan sector(data, size);
  BPB bpb = UnpackBpb(sector);
  const bool fat = IsFatBootSector(sector);
  const bool ntfs = IsNtfsBootSector(sector);
  const FileSystemDecision decision = DecideFileSystem(sector, size % 2 == 1);
  // The places and tests of a backup boot sector, as sector 0 names them.
  const uint32_t backup = FatBackupBootSector(sector);
  if (backup < 1 || backup > 31) __builtin_trap();
  for (uint32_t bytes : {512u, 4096u}) {
    if (IsFatBackupBootSector(sector, bytes) && !fat) __builtin_trap();
    if (IsNtfsBackupBootSector(sector, bytes) && !ntfs) __builtin_trap();
  }
  if (size < kBootSectorSize) {
    if (fat || ntfs) __builtin_trap();
    return 0;
  }
  // Both decisions' geometry, whatever the tests said.
  for (bool isFat : {decision.isFat, !decision.isFat}) {
    VCB vcb;
    *vcb.pBpb = bpb;
    FillVcbGeometry(vcb, sector, isFat);
    // A sector that passes the NTFS test gives a cluster of at most 2 MiB.
    if (ntfs && !isFat && vcb.BytesPerCluster > kNtfsMaxClusterBytes) __builtin_trap();
    const ALLOCATION_SUPPORT& a = vcb.AllocationSupport;
    if (a.FatEntryBits != 12 && a.FatEntryBits != 16 && a.FatEntryBits != 32) __builtin_trap();
    // A FAT12/16 never has more clusters than its FAT holds entries.
    if (a.FatEntryBits != 32 &&
        static_cast<uint64_t>(a.NumberOfClusters) + 2 > static_cast<uint64_t>(bpb.SectorsPerFat) * bpb.BytesPerSector * 8 / a.FatEntryBits &&
        a.NumberOfClusters != 0)
      __builtin_trap();
    // The FAT entries of the sector itself, read as a FAT image, stay inside it.
    for (uint32_t i = 0; i < 8; ++i) {
      ClassifyFatEntry(&vcb, ReadFatEntry(i, sector, &vcb));
      ClassifyFatEntry(&vcb, ReadFatEntry(i * 1000003u + a.NumberOfClusters, sector, &vcb));
    }
  }
  return 0;
}
