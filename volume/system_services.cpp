#include "volume/system_services.h"

#include <blkid/blkid.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>

#include "volume/checks.h"

namespace {

constexpr char kFirstLetter = 'C';
constexpr char kLastLetter = 'Z';

struct DriveTableState {
  std::vector<DriveEntry> entries;
  bool machineScanned = false;
};

DriveTableState& State() {
  static DriveTableState state;
  return state;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The first line of a small text file, without its line end; nullopt when it cannot be read.
std::optional<std::string> ReadLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

std::string RealPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  return resolved ? std::string(resolved.get()) : path;
}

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
    std::optional<std::string> backing = ReadLine("/sys/dev/block/" + std::to_string(major(rdev)) + ":" +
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

// Compares device names so that digit runs count as numbers: sda2 < sda10 < sdb.
bool NaturalLess(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    bool da = std::isdigit(static_cast<unsigned char>(a[i])), db = std::isdigit(static_cast<unsigned char>(b[j]));
    if (da && db) {
      size_t ei = i, ej = j;
      while (ei < a.size() && a[ei] == '0') ++ei;
      while (ej < b.size() && b[ej] == '0') ++ej;
      size_t si = ei, sj = ej;
      while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei]))) ++ei;
      while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej]))) ++ej;
      if (ei - si != ej - sj) return ei - si < ej - sj;
      int c = a.compare(si, ei - si, b, sj, ej - sj);
      if (c != 0) return c < 0;
      i = ei;
      j = ej;
      continue;
    }
    if (a[i] != b[j]) return a[i] < b[j];
    ++i;
    ++j;
  }
  return a.size() - i < b.size() - j;
}

// The type of a block device from its sysfs directory (resolved path): CD-ROM
// drives by their SCSI type, removable media by the disk's removable flag or by
// sitting on USB or MMC; everything else is fixed.
unsigned SysfsDriveType(const std::string& sysDir, const std::string& name) {
  bool isPartition = ::access((sysDir + "/partition").c_str(), F_OK) == 0;
  std::string diskDir = isPartition ? sysDir.substr(0, sysDir.rfind('/')) : sysDir;
  std::optional<std::string> scsiType = ReadLine(diskDir + "/device/type");
  if ((scsiType && *scsiType == "5") || name.rfind("sr", 0) == 0) return DRIVE_CDROM;
  std::optional<std::string> removable = ReadLine(diskDir + "/removable");
  if (removable && *removable == "1") return DRIVE_REMOVABLE;
  if (diskDir.find("/usb") != std::string::npos || diskDir.find("/mmc") != std::string::npos) return DRIVE_REMOVABLE;
  return DRIVE_FIXED;
}

// The file-system name udev recorded for a device (its database is readable
// without the rights that probing the device needs).
std::string UdevFileSystemName(uint64_t deviceNumber) {
  std::string path = "/run/udev/data/b" + std::to_string(major(deviceNumber)) + ":" + std::to_string(minor(deviceNumber));
  std::ifstream in(path);
  std::string line, type, version, usage;
  while (std::getline(in, line)) {
    if (line.rfind("E:ID_FS_TYPE=", 0) == 0) type = line.substr(13);
    else if (line.rfind("E:ID_FS_VERSION=", 0) == 0) version = line.substr(16);
    else if (line.rfind("E:ID_FS_USAGE=", 0) == 0) usage = line.substr(14);
  }
  if (!usage.empty() && usage != "filesystem") return std::string();
  return MapFileSystemName(type, version);
}

// Probes a block device, falling back on udev's record when we may not read it.
std::string BlockDeviceFileSystemName(const std::string& devPath, uint64_t deviceNumber) {
  SetLastError(0);
  std::string name = ProbeFileSystemName(devPath);
  if (name.empty() && GetLastError() == EACCES) name = UdevFileSystemName(deviceNumber);
  return name;
}

char NextFreeLetter() {
  for (char letter = kFirstLetter; letter <= kLastLetter; ++letter)
    if (!FindDrive(letter)) return letter;
  return 0;
}

// "X", "X:" or "X:\" -> upper-case X; 0 for anything else.
char LetterOfRootPath(const std::string& rootPath) {
  if (rootPath.empty() || rootPath.size() > 3) return 0;
  if (rootPath.size() >= 2 && rootPath[1] != ':') return 0;
  if (rootPath.size() == 3 && rootPath[2] != '\\') return 0;
  return static_cast<char>(std::toupper(static_cast<unsigned char>(rootPath[0])));
}

}  // namespace

std::string MapFileSystemName(const std::string& type, const std::string& version) {
  if (type.empty()) return std::string();
  if (type == "ntfs") return "NTFS";
  if (type == "vfat" || type == "msdos" || type == "fat") return Upper(version) == "FAT32" ? "FAT32" : "FAT";
  return Upper(type);
}

namespace {

// Runs the probe; on signatures of two file systems (a volume reformatted
// over an older one) takes the first match rather than call the volume
// unknown. Returns blkid's result.
int Probe(blkid_probe probe) {
  int result = blkid_do_safeprobe(probe);
  if (result == -2) {
    blkid_reset_probe(probe);
    result = blkid_do_probe(probe);
  }
  return result;
}

}  // namespace

std::string ProbeFileSystemName(const std::string& path) {
  blkid_probe probe = blkid_new_probe_from_filename(path.c_str());
  if (!probe) {
    SetLastError(errno ? errno : EIO);
    return std::string();
  }
  blkid_probe_enable_superblocks(probe, 1);
  blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_TYPE | BLKID_SUBLKS_VERSION | BLKID_SUBLKS_USAGE);
  // The file systems we scan are looked for first: their probes read a few
  // sectors, where the probes of every other kind read the first megabyte.
  // A boot sector of NTFS or FAT names the volume as the system would mount it.
  char ntfs[] = "ntfs", vfat[] = "vfat";
  char* ours[] = {ntfs, vfat, nullptr};
  blkid_probe_filter_superblocks_type(probe, BLKID_FLTR_ONLYIN, ours);
  int result = Probe(probe);
  if (result != 0) {
    blkid_probe_reset_superblocks_filter(probe);
    blkid_reset_probe(probe);
    result = Probe(probe);
  }
  std::string type, version, usage;
  if (result == 0) {
    const char* value = nullptr;
    if (blkid_probe_lookup_value(probe, "TYPE", &value, nullptr) == 0 && value) type = value;
    if (blkid_probe_lookup_value(probe, "VERSION", &value, nullptr) == 0 && value) version = value;
    if (blkid_probe_lookup_value(probe, "USAGE", &value, nullptr) == 0 && value) usage = value;
  }
  blkid_free_probe(probe);
  SetLastError(0);
  if (!usage.empty() && usage != "filesystem") return std::string();
  return MapFileSystemName(type, version);
}

void InitDriveTable(const std::string& sysClassBlock, const std::string& devDir) {
  DriveTableState& state = State();
  if (state.machineScanned) return;
  state.machineScanned = true;

  std::vector<std::string> names;
  if (DIR* dir = ::opendir(sysClassBlock.c_str())) {
    while (dirent* e = ::readdir(dir)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
  }
  std::sort(names.begin(), names.end(), NaturalLess);

  for (const std::string& name : names) {
    std::string sysDir = RealPath(sysClassBlock + "/" + name);
    std::optional<std::string> size = ReadLine(sysDir + "/size");
    if (!size || *size == "0" || size->empty()) continue;  // no medium, unused loop device
    std::optional<std::string> dev = ReadLine(sysDir + "/dev");
    unsigned maj = 0, min = 0;
    if (!dev || std::sscanf(dev->c_str(), "%u:%u", &maj, &min) != 2) continue;
    uint64_t deviceNumber = makedev(maj, min);
    bool present = false;
    for (const DriveEntry& e : state.entries) present = present || (e.isBlockDevice && e.deviceNumber == deviceNumber);
    if (present) continue;
    std::string devPath = devDir + "/" + name;
    std::string fileSystem = BlockDeviceFileSystemName(devPath, deviceNumber);
    if (fileSystem.empty()) continue;
    char letter = NextFreeLetter();
    if (letter == 0) break;
    DriveEntry entry;
    entry.letter = letter;
    entry.type = SysfsDriveType(sysDir, name);
    entry.fileSystem = fileSystem;
    entry.source = devPath;
    entry.deviceNumber = deviceNumber;
    entry.isBlockDevice = true;
    state.entries.push_back(entry);
  }
  SetLastError(0);
}

void ClearDriveTable() {
  State().entries.clear();
  State().machineScanned = false;
}

char AttachSource(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    SetLastError(errno);
    return 0;
  }
  DriveEntry entry;
  entry.source = RealPath(path);
  if (S_ISBLK(st.st_mode)) {
    entry.isBlockDevice = true;
    entry.deviceNumber = st.st_rdev;
    for (const DriveEntry& e : State().entries)
      if (e.isBlockDevice && e.deviceNumber == entry.deviceNumber) return e.letter;
    std::string sysDir = RealPath("/sys/dev/block/" + std::to_string(major(st.st_rdev)) + ":" +
                                  std::to_string(minor(st.st_rdev)));
    std::string name = sysDir.substr(sysDir.rfind('/') + 1);
    entry.type = SysfsDriveType(sysDir, name);
    entry.fileSystem = BlockDeviceFileSystemName(entry.source, entry.deviceNumber);
  } else if (S_ISREG(st.st_mode)) {
    entry.deviceNumber = st.st_dev;
    entry.inode = st.st_ino;
    for (const DriveEntry& e : State().entries)
      if (!e.isBlockDevice && e.deviceNumber == entry.deviceNumber && e.inode == entry.inode) return e.letter;
    if (::access(entry.source.c_str(), R_OK) != 0) {
      SetLastError(errno);
      return 0;
    }
    entry.type = DRIVE_REMOVABLE;
    entry.fileSystem = ProbeFileSystemName(entry.source);
  } else {
    SetLastError(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    return 0;
  }
  entry.letter = NextFreeLetter();
  if (entry.letter == 0) {
    SetLastError(EMFILE);
    return 0;
  }
  State().entries.push_back(entry);
  SetLastError(0);
  return entry.letter;
}

const std::vector<DriveEntry>& DriveTable() { return State().entries; }

const DriveEntry* FindDrive(char letter) {
  char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  for (const DriveEntry& e : State().entries)
    if (e.letter == upper) return &e;
  return nullptr;
}

unsigned GetDriveTypeW(const std::string& rootPath) {
  char letter = LetterOfRootPath(rootPath);
  const DriveEntry* entry = letter ? FindDrive(letter) : nullptr;
  return entry ? entry->type : DRIVE_NO_ROOT_DIR;
}

bool GetVolumeInformationW(const std::string& rootPath, std::string& fileSystemName) {
  char letter = LetterOfRootPath(rootPath);
  const DriveEntry* entry = letter ? FindDrive(letter) : nullptr;
  if (!entry) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  if (entry->fileSystem.empty()) {
    SetLastError(ERROR_WRONG_DISK);
    return false;
  }
  fileSystemName = entry->fileSystem;
  SetLastError(0);
  return true;
}

HANDLE OpenVolumeDevice(char letter) {
  const DriveEntry* entry = FindDrive(letter);
  if (!entry) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  int fd = ::open(entry->source.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    SetLastError(errno);
    return INVALID_HANDLE_VALUE;
  }
  if (fd < 3) {
    // Descriptors 0, 1 and 2 were closed by whoever started us; a volume handle
    // must never be one of them (0 means "rejected", and the others are stdio).
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    int saved = errno;
    ::close(fd);
    if (moved < 0) {
      SetLastError(saved);
      return INVALID_HANDLE_VALUE;
    }
    fd = moved;
  }
  SetLastError(0);
  return static_cast<HANDLE>(fd);
}

bool CloseHandle(HANDLE handle) {
  if (handle < 3 || handle > INT_MAX) {
    SetLastError(EBADF);
    return false;
  }
  if (::close(static_cast<int>(handle)) != 0) {
    SetLastError(errno);
    return false;
  }
  SetLastError(0);
  return true;
}

bool IsDriveSource(const std::string& path, const DriveEntry& drive) {
  if (path.empty() || path[0] != '/') return false;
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

bool PathIsOnDrive(const std::string& path, char letter, const std::vector<MountEntry>& mounts) {
  const DriveEntry* entry = FindDrive(letter);
  if (!entry) return false;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  const uint64_t device = static_cast<uint64_t>(st.st_dev);
  if (entry->isBlockDevice && device == entry->deviceNumber) return true;
  for (const MountEntry& mount : mounts)
    if (mount.device == device && IsDriveSource(mount.source, *entry)) return true;
  return false;
}

bool PathIsOnDrive(const std::string& path, char letter) { return PathIsOnDrive(path, letter, ReadMountInfo()); }

bool WriteWouldChangeDrive(const std::string& path, char letter) {
  const DriveEntry* entry = FindDrive(letter);
  if (!entry || path.empty()) return false;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return IsDriveSource(RealPath(path), *entry) || PathIsOnDrive(path, letter);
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
  return PathIsOnDrive(directory, letter);
}
