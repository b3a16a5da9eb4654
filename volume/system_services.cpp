#include "volume/system_services.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <climits>
#include <optional>

#include "volume/byte_device.h"
#include "volume/checks.h"
#include "volume/host_paths.h"

namespace {

// A file or a block device, as the system tells one from another.
struct FileIdentity {
  bool blockDevice = false;
  uint64_t device = 0;  // block device: its number (st_rdev); file: st_dev of its file system
  uint64_t inode = 0;   // file only
  bool operator==(const FileIdentity&) const = default;
};

// What reading `start` reads: itself and, for a loop device, the file or
// device behind it (a loop device may sit on another: a few levels).
std::vector<FileIdentity> ReadChain(FileIdentity start) {
  std::vector<FileIdentity> chain = {start};
  for (int hops = 0; hops < 8 && chain.back().blockDevice; ++hops) {
    const uint64_t rdev = chain.back().device;
    std::optional<std::string> backing = ReadFirstLine("/sys/dev/block/" + std::to_string(major(rdev)) + ":" +
                                                  std::to_string(minor(rdev)) + "/loop/backing_file");
    struct stat st;
    if (!backing || backing->empty() || (*backing)[0] != '/' || ::stat(backing->c_str(), &st) != 0) break;
    if (S_ISREG(st.st_mode))
      chain.push_back({false, static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)});
    else if (S_ISBLK(st.st_mode))
      chain.push_back({true, static_cast<uint64_t>(st.st_rdev), 0});
    else
      break;
  }
  return chain;
}

// The path a chain of symbolic links ends at, whether or not that exists (a
// bounded number of links, as the system follows them).
std::string LinkTarget(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    std::string link(PATH_MAX, '\0');
    const ssize_t n = ::readlink(current.c_str(), link.data(), link.size());
    if (n <= 0) break;
    link.resize(static_cast<size_t>(n));
    if (link[0] != '/') {
      const size_t slash = current.rfind('/');
      if (slash != std::string::npos) link = current.substr(0, slash + 1) + link;
    }
    current = link;
  }
  return current;
}

}  // namespace

bool CloseHandle(HANDLE handle, int* error) {
  SetErrorCode(error, 0);
  if (handle < 3 || handle > INT_MAX) {
    SetErrorCode(error, EBADF);
    return false;
  }
  DetachHandleTarget(handle);
  if (::close(static_cast<int>(handle)) != 0) {
    SetErrorCode(error, errno);
    return false;
  }
  return true;
}

bool IsDriveSource(const std::string& path, const DriveEntry& drive) {
  if (path.empty() || path[0] != '/' || drive.source.empty()) return false;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  FileIdentity first;
  if (S_ISREG(st.st_mode)) first = {false, static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  else if (S_ISBLK(st.st_mode)) first = {true, static_cast<uint64_t>(st.st_rdev), 0};
  else return false;
  const FileIdentity driveFirst = {drive.isBlockDevice, drive.deviceNumber, drive.isBlockDevice ? 0 : drive.inode};
  for (const FileIdentity& a : ReadChain(first))
    for (const FileIdentity& b : ReadChain(driveFirst))
      if (a == b) return true;
  return false;
}

bool PathIsOnDrive(const std::string& path, const DriveEntry& drive, const std::vector<MountEntry>& mounts) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  const uint64_t device = static_cast<uint64_t>(st.st_dev);
  if (drive.isBlockDevice && device == drive.deviceNumber) return true;
  for (const MountEntry& mount : mounts)
    if (mount.device == device && IsDriveSource(mount.source, drive)) return true;
  return false;
}

bool PathIsOnDrive(const std::string& path, const DriveEntry& drive) {
  return PathIsOnDrive(path, drive, ReadMountInfo());
}

bool WriteWouldChangeDrive(const std::string& path, const DriveEntry& drive) {
  if (path.empty()) return false;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return IsDriveSource(RealPath(path), drive) || PathIsOnDrive(path, drive);
  // A new file: where it would be created (opening a dangling link creates its target).
  const std::string target = LinkTarget(path);
  const size_t slash = target.rfind('/');
  std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  while (::stat(directory.c_str(), &st) != 0) {
    const size_t up = directory.rfind('/');
    if (up == std::string::npos) {
      directory = ".";
      break;
    }
    directory = up == 0 ? "/" : directory.substr(0, up);
  }
  return PathIsOnDrive(directory, drive);
}
