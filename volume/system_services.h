// The operating-system services the volume layer stands on, for Linux, beside
// the drive table (volume/drive_table.h) and the opening of a volume's source
// (volume/volume_source.h): closing a handle, and whether a path of this
// machine is, or lies on, the source behind a drive.
#pragma once

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "volume/drive_table.h"
#include "volume/mount_info.h"
#include "volume/vcb.h"

// Error codes (see ShowLastError in volume/checks.h) that callers test, under
// the names the volume layer knows them by. They are errno values.
constexpr int ERROR_ACCESS_DENIED = EACCES;   // a block device we may not read
constexpr int ERROR_WRONG_DISK = EMEDIUMTYPE; // the volume holds no file system we know of ("RAW")
constexpr int ERROR_PATH_NOT_FOUND = ENOENT;  // no drive behind the letter

// Closes a volume handle (OpenVolumeSource) and takes away the window or
// byte device it read (volume/byte_device.h); refuses 0, 1, 2 and negative
// values. False with the reason in `error` (when given) on failure.
bool CloseHandle(HANDLE handle, int* error = nullptr);

// Whether `path` (links followed) is the source behind `drive` itself: its
// block device node, its image file (same file system and inode), or what
// either reads or is read by through a loop device (a loop device of the
// image; the backing file of a loop device scanned as the drive). False when
// `path` does not exist or is not absolute (mount sources such as "tmpfs" are
// words, not paths), and for bytes in memory.
bool IsDriveSource(const std::string& path, const DriveEntry& drive);

// Whether `path` (an existing file or directory on this machine) lies on the
// volume behind `drive`: on the drive's block device (same device
// number), or on a file system mounted from the drive's source, such as an
// ntfs-3g (FUSE) mount of the device or image, whose device number is its own
// (the mount source from the mount table, compared with IsDriveSource). A
// directory beside an image file is not on the scanned volume.
bool PathIsOnDrive(const std::string& path, const DriveEntry& drive);
// The same against a given mount table (tests).
bool PathIsOnDrive(const std::string& path, const DriveEntry& drive, const std::vector<MountEntry>& mounts);

// Whether writing the file `path` (creating or replacing it) would write to
// the volume behind `drive`: `path`, links followed, is the drive's
// source itself (IsDriveSource), or an existing file on the volume, or a new
// file (a dangling link's target included) whose directory lies on the
// volume (PathIsOnDrive). Replacing any other file is no concern of the drive.
bool WriteWouldChangeDrive(const std::string& path, const DriveEntry& drive);
