/*
 * Reads a volume's first sector through a temporary VCB and names the file system from the first
 * boot sector test that passes. Each fallback to a copy runs only while the name is still empty,
 * so a later step cannot override an earlier answer.
 */
#include "scan/own_file_system.h"

#include <array>
#include <vector>

#include "exfat/exfat_boot_region.h"
#include "fat/fat_boot_sector.h"
#include "ntfs/backup_boot_sector.h"
#include "ntfs/ntfs_boot_sector.h"
#include "volume/boot_sector.h"
#include "volume/device_bytes.h"
#include "volume/drive_table.h"
#include "volume/raw_io.h"
#include "volume/system_services.h"

std::string OwnFileSystemNameOfBootSector(ByteSpan bootSector) {
  if (bootSector.size() < kBootSectorSize) return std::string();
  // The order decides when a sector passes more than one test: NTFS wins over FAT, and FAT over
  // exFAT.
  if (IsNtfsBootSector(bootSector)) return "NTFS";
  if (IsFatBootSector(bootSector)) return IsFat32(UnpackBpb(bootSector)) ? "FAT32" : "FAT";
  if (IsExfatBootSector(bootSector)) return "exFAT";
  return std::string();
}

std::string OwnFileSystemName(const VolumeSource& source, bool tryCopies) {
  const HANDLE handle = OpenVolumeSource(source);
  if (handle == INVALID_HANDLE_VALUE) return std::string();
  VCB vcb;
  vcb.hVolume = handle;
  std::array<uint8_t, kBootSectorSize> sector{};
  const ByteSpan bytes(sector.data(), sector.size());
  std::string name;
  if (ReadVolumeBytes(vcb, 0, sector.data(), sector.size()).ok()) {
    name = OwnFileSystemNameOfBootSector(bytes);
    if (name.empty() && tryCopies) {
      const BackupBootSector backup = FindBackupBootSector(vcb, bytes, VolumeDeviceBytes(handle));
      if (backup.found) name = OwnFileSystemNameOfBootSector(ByteSpan(backup.bytes.data(), backup.bytes.size()));
    }
    if (name.empty() && tryCopies) {
      // exFAT keeps its backup boot region twelve sectors on.
      std::vector<uint8_t> start(kExfatBootBytesNeeded);
      // The outcome is not tested here because a short read can still be enough. The span below
      // ends at the bytes that arrived, so the zero filling after them is not judged.
      const ReadOutcome read = ReadVolumeBytes(vcb, 0, start.data(), start.size());
      const ByteSpan got(start.data(), static_cast<size_t>(read.BytesRead()));
      if (ChooseExfatBootRegion(got).verdict != ExfatBootChoice::Verdict::NotExfat) name = "exFAT";
    }
  }
  // Cleared first so that vcb does not hold a closed handle when it is destroyed.
  vcb.hVolume = 0;
  CloseHandle(handle);
  return name;
}

void UseOwnFileSystemTests(DriveTable& drives) { drives.NameFileSystemsWith(&OwnFileSystemName); }
