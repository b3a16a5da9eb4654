// The operating-system services the volume layer stands on, for Linux: the drive
// table (the stand-in for the system's DOS devices), the drive-type and
// volume-information queries, and opening a volume read-only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "volume/vcb.h"

enum : unsigned {
  DRIVE_UNKNOWN = 0,
  DRIVE_NO_ROOT_DIR = 1,
  DRIVE_REMOVABLE = 2,
  DRIVE_FIXED = 3,
  DRIVE_REMOTE = 4,
  DRIVE_CDROM = 5,
  DRIVE_RAMDISK = 6,
};

struct DriveEntry {
  char letter = 0;            // 'C' .. 'Z' (or 'A', 'B' when attached there)
  unsigned type = DRIVE_UNKNOWN;
  std::string fileSystem;     // "NTFS", "FAT32", "FAT", another upper-cased name, or "" (none known)
  std::string source;         // the block device or image file behind the letter
  uint64_t deviceNumber = 0;  // st_rdev of a block device, st_dev of the file system holding an image
  bool isBlockDevice = false;
};

// Fills the table from the machine's block devices (sysfs and libblkid), once.
// Tests may skip this and attach images only.
void InitDriveTable();
// Empties the table (tests).
void ClearDriveTable();
// Attaches an image file or device path to the next free letter from C; returns
// the letter, or 0 when the path cannot be used (the last error then says why).
char AttachSource(const std::string& path);
const std::vector<DriveEntry>& DriveTable();
const DriveEntry* FindDrive(char letter);

// The file-system name libblkid gives a source, mapped as the drive table shows it.
std::string ProbeFileSystemName(const std::string& path);

// The drive type of the root path "X:\" (or "X:", "X").
unsigned GetDriveTypeW(const std::string& rootPath);
// The file-system name of a root path; false (last error set) when none is known.
bool GetVolumeInformationW(const std::string& rootPath, std::string& fileSystemName);

// Opens the source behind a drive letter read-only. Returns the handle (never 0,
// 1 or 2), or INVALID_HANDLE_VALUE with the last error set (EACCES for a device
// we may not read).
HANDLE OpenVolumeDevice(char letter);
bool CloseHandle(HANDLE handle);

// Whether `path` (an existing directory on this machine) lies on the block
// device behind drive `letter`.
bool PathIsOnDrive(const std::string& path, char letter);
