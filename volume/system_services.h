// The operating-system services the volume layer stands on, for Linux: the drive
// table (the stand-in for the system's DOS devices), the drive-type and
// volume-information queries, and opening a volume read-only.
//
// The table is filled from the machine's block devices (sysfs, probed with
// libblkid) with letters from C upward, and from the image files and device
// paths named on the command line (AttachSource), each on the next free letter.
#pragma once

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "volume/mount_info.h"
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

// Last-error values (see GetLastError in volume/checks.h) that callers test, under
// the names the volume layer knows them by. They are errno values.
constexpr int ERROR_ACCESS_DENIED = EACCES;   // a block device we may not read
constexpr int ERROR_WRONG_DISK = EMEDIUMTYPE; // the volume holds no file system we know of ("RAW")
constexpr int ERROR_PATH_NOT_FOUND = ENOENT;  // no drive behind the letter

struct DriveEntry {
  char letter = 0;            // 'C' .. 'Z'
  unsigned type = DRIVE_UNKNOWN;
  std::string fileSystem;     // "NTFS", "FAT32", "FAT", another upper-cased name, or "" (none known)
  std::string source;         // the block device or image file behind the letter (absolute)
  uint64_t deviceNumber = 0;  // block device: its device number (st_rdev); image: st_dev of the file system holding it
  uint64_t inode = 0;         // image: its inode (with deviceNumber, tells one file from another)
  bool isBlockDevice = false;
};

// Fills the table from the machine's block devices, once; later calls do nothing
// until ClearDriveTable. Lists disks and partitions of `sysClassBlock` whose file
// system libblkid recognises, probing the nodes of the same name in `devDir`
// (the parameters let tests describe a machine of their own).
void InitDriveTable(const std::string& sysClassBlock = "/sys/class/block", const std::string& devDir = "/dev");
// Empties the table (tests).
void ClearDriveTable();
// Attaches an image file or block device to the next free letter from C and
// returns the letter; a source already in the table keeps its letter. Returns 0
// when the path cannot be used, with the last error saying why (ENOENT, EACCES,
// EISDIR, EINVAL for other kinds of file, EMFILE when no letter is free).
// An image file counts as a removable drive: it is listed whatever its file system.
char AttachSource(const std::string& path);
const std::vector<DriveEntry>& DriveTable();
// The entry of `letter` (either case), or null.
const DriveEntry* FindDrive(char letter);

// The file-system name libblkid gives a source, mapped as the drive table shows
// it: "NTFS", "FAT32", "FAT" for FAT12/16, other file systems upper-cased, "" for
// none (or for signatures that are not file systems: swap, RAID, LVM, crypto).
// Sets the last error when the source cannot be read.
std::string ProbeFileSystemName(const std::string& path);
// The name the table shows for libblkid's TYPE and VERSION ("vfat", "FAT32" -> "FAT32").
std::string MapFileSystemName(const std::string& type, const std::string& version);

// The drive type of the root path "X:\" (or "X:", "X"); DRIVE_NO_ROOT_DIR when
// no drive has that letter.
unsigned GetDriveTypeW(const std::string& rootPath);
// The file-system name of a root path; false with the last error set when none
// is known (ERROR_WRONG_DISK) or no drive has that letter (ERROR_PATH_NOT_FOUND).
bool GetVolumeInformationW(const std::string& rootPath, std::string& fileSystemName);

// Opens the source behind a drive letter read-only (never with write access).
// Returns the handle (never 0, 1 or 2), or INVALID_HANDLE_VALUE with the last
// error set (ERROR_ACCESS_DENIED for a source we may not read).
HANDLE OpenVolumeDevice(char letter);
// Closes a handle from OpenVolumeDevice; refuses 0, 1, 2 and negative values.
bool CloseHandle(HANDLE handle);

// Whether `path` (links followed) is the source behind `drive` itself: its
// block device node, its image file (same file system and inode), or what
// either reads or is read by through a loop device (a loop device of the
// image; the backing file of a loop device scanned as the drive). False when
// `path` does not exist or is not absolute (mount sources such as "tmpfs" are
// words, not paths).
bool IsDriveSource(const std::string& path, const DriveEntry& drive);

// Whether `path` (an existing file or directory on this machine) lies on the
// volume behind drive `letter`: on the drive's block device (same device
// number), or on a file system mounted from the drive's source, such as an
// ntfs-3g (FUSE) mount of the device or image, whose device number is its own
// (the mount source from the mount table, compared with IsDriveSource). A
// directory beside an image file is not on the scanned volume.
bool PathIsOnDrive(const std::string& path, char letter);
// The same against a given mount table (tests).
bool PathIsOnDrive(const std::string& path, char letter, const std::vector<MountEntry>& mounts);

// Whether writing the file `path` (creating or replacing it) would write to
// the volume behind drive `letter`: `path`, links followed, is the drive's
// source itself (IsDriveSource), or an existing file on the volume, or a new
// file (a dangling link's target included) whose directory lies on the
// volume (PathIsOnDrive). Replacing any other file is no concern of the drive.
bool WriteWouldChangeDrive(const std::string& path, char letter);
