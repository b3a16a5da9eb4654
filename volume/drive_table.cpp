#include "volume/drive_table.h"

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
#include <optional>
#include <utility>

#include "volume/checks.h"
#include "volume/device_bytes.h"
#include "volume/ewf_image.h"
#include "volume/host_paths.h"
#include "volume/partition_table.h"
#include "volume/probe_copy.h"
#include "volume/source_read_memory.h"
#include "volume/system_services.h"

namespace {

constexpr char kFirstLetter = 'C';
constexpr char kLastLetter = 'Z';

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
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
  std::optional<std::string> scsiType = ReadFirstLine(diskDir + "/device/type");
  if ((scsiType && *scsiType == "5") || name.rfind("sr", 0) == 0) return DRIVE_CDROM;
  std::optional<std::string> removable = ReadFirstLine(diskDir + "/removable");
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

// Probes a block device, falling back on udev's record when we may not read it
// (*readable false).
std::string BlockDeviceFileSystemName(const std::string& devPath, uint64_t deviceNumber, bool* readable) {
  int error = 0;
  std::string name = ProbeFileSystemName(devPath, &error);
  *readable = !(name.empty() && (error == EACCES || error == EPERM));
  if (!*readable) name = UdevFileSystemName(deviceNumber);
  return name;
}

// The sysfs directory (resolved) of the block device `deviceNumber`.
std::string SysfsDirOfDevice(uint64_t deviceNumber) {
  return RealPath("/sys/dev/block/" + std::to_string(major(deviceNumber)) + ":" + std::to_string(minor(deviceNumber)));
}

// The partition number sysfs gives a partition device; 0 for a whole disk.
int SysfsPartitionNumber(const std::string& sysDir) {
  const std::optional<std::string> number = ReadFirstLine(sysDir + "/partition");
  return number ? std::atoi(number->c_str()) : 0;
}

// The names of the partitions the system made of the disk at `sysDir`, by number.
std::vector<std::string> KernelPartitions(const std::string& sysDir) {
  std::vector<std::pair<int, std::string>> found;
  if (DIR* dir = ::opendir(sysDir.c_str())) {
    while (dirent* e = ::readdir(dir)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      const int number = SysfsPartitionNumber(sysDir + "/" + name);
      if (number > 0) found.emplace_back(number, name);
    }
    ::closedir(dir);
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> names;
  for (const auto& f : found) names.push_back(f.second);
  return names;
}

// Whether the block device `path` can be opened for reading by this user.
bool BlockDeviceOpens(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return !(errno == EACCES || errno == EPERM);
  ::close(fd);
  return true;
}

// The partition table of `path`; empty when it has none or cannot be read.
PartitionTable TableOfPath(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return PartitionTable{};
  PartitionTable table = ReadPartitionTable(fd);
  ::close(fd);
  return table;
}

// The file-system name libblkid gives the window of `path` of `length`
// bytes from `offset`.
std::string ProbeWindowName(const std::string& path, int64_t offset, int64_t length) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string();
  std::string name = DescriptorFileSystemName(fd, offset, length);
  ::close(fd);
  return name;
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
  if (type == "exfat") return "exFAT";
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

// The drive table's name for what `probe` reads; frees the probe.
std::string ProbedFileSystemName(blkid_probe probe) {
  blkid_probe_enable_superblocks(probe, 1);
  blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_TYPE | BLKID_SUBLKS_VERSION | BLKID_SUBLKS_USAGE);
  // The file systems we scan are looked for first: their probes read a few
  // sectors, where the probes of every other kind read the first megabyte.
  // A boot sector of NTFS or FAT names the volume as the system would mount it.
  char ntfs[] = "ntfs", vfat[] = "vfat", exfat[] = "exfat";
  char* ours[] = {ntfs, vfat, exfat, nullptr};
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
  if (!usage.empty() && usage != "filesystem") return std::string();
  return MapFileSystemName(type, version);
}

constexpr int64_t kSectorBytes = 512;

// The bytes `source` reads; 0 when it cannot be opened.
int64_t SourceBytes(const VolumeSource& source) {
  const HANDLE handle = OpenVolumeSource(source);
  if (handle == INVALID_HANDLE_VALUE) return 0;
  const int64_t bytes = VolumeDeviceBytes(handle);
  CloseHandle(handle);
  return bytes;
}

// The stretches of a source of `sourceBytes` bytes that lie outside every
// partition of `table` (its first sector, the table's, aside), in order.
std::vector<ByteStretch> Unpartitioned(const PartitionTable& table, int64_t sourceBytes) {
  std::vector<DiskPartition> parts = table.partitions;
  std::sort(parts.begin(), parts.end(), [](const DiskPartition& a, const DiskPartition& b) { return a.offset < b.offset; });
  std::vector<ByteStretch> stretches;
  int64_t at = kSectorBytes;  // the table's own first sector is no one's
  for (const DiskPartition& p : parts) {
    if (p.offset > at) stretches.push_back({at, std::min(p.offset, sourceBytes) - at});
    // (A damaged table's partition may end past any disk: not an overflow.)
    at = std::max(at, p.length > INT64_MAX - p.offset ? INT64_MAX : p.offset + p.length);
  }
  if (sourceBytes > at) stretches.push_back({at, sourceBytes - at});
  std::erase_if(stretches, [](const ByteStretch& s) { return s.length <= 0; });
  return stretches;
}

}  // namespace

std::string ProbeFileSystemName(const std::string& path, int* error) {
  SetErrorCode(error, 0);
  errno = 0;
  blkid_probe probe = blkid_new_probe_from_filename(path.c_str());
  if (!probe) {
    SetErrorCode(error, errno ? errno : EIO);
    return std::string();
  }
  return ProbedFileSystemName(probe);
}

std::string DescriptorFileSystemName(int fd, int64_t offset, int64_t length) {
  blkid_probe probe = blkid_new_probe();
  if (!probe) return std::string();
  if (blkid_probe_set_device(probe, fd, offset, length) != 0) {
    blkid_free_probe(probe);
    return std::string();
  }
  return ProbedFileSystemName(probe);
}

void DriveTable::AddMachineDrives(const std::string& sysClassBlock, const std::string& devDir) {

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
    std::optional<std::string> size = ReadFirstLine(sysDir + "/size");
    if (!size || *size == "0" || size->empty()) continue;  // no medium, unused loop device
    std::optional<std::string> dev = ReadFirstLine(sysDir + "/dev");
    unsigned maj = 0, min = 0;
    if (!dev || std::sscanf(dev->c_str(), "%u:%u", &maj, &min) != 2) continue;
    uint64_t deviceNumber = makedev(maj, min);
    bool present = false;
    for (const DriveEntry& e : entries_) present = present || (e.isBlockDevice && e.deviceNumber == deviceNumber);
    if (present) continue;
    DriveEntry entry;
    entry.type = SysfsDriveType(sysDir, name);
    entry.source = devDir + "/" + name;
    entry.deviceNumber = deviceNumber;
    entry.isBlockDevice = true;
    entry.partition = SysfsPartitionNumber(sysDir);
    std::string fileSystem = entry.readable ? OwnName(entry, true) : std::string();
    if (fileSystem.empty()) fileSystem = BlockDeviceFileSystemName(entry.source, deviceNumber, &entry.readable);
    if (fileSystem.empty()) continue;
    entry.fileSystem = fileSystem;
    entry.letter = NextFreeLetter();
    if (entry.letter == 0) break;
    entry.readMemory = std::make_shared<SourceReadMemory>();
    entries_.push_back(entry);
  }
}

char DriveTable::Attach(const std::string& path, int* error, std::string* detail) {
  SetErrorCode(error, 0);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    SetErrorCode(error, errno);
    return 0;
  }
  if (S_ISBLK(st.st_mode)) return AttachBlockDevice(RealPath(path), st.st_rdev, error);
  if (!S_ISREG(st.st_mode)) {
    SetErrorCode(error, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    return 0;
  }
  DriveEntry entry;
  entry.source = RealPath(path);
  entry.deviceNumber = st.st_dev;
  entry.inode = st.st_ino;
  for (const DriveEntry& e : entries_)
    if (!e.isBlockDevice && e.deviceNumber == entry.deviceNumber && e.inode == entry.inode) return e.letter;
  if (::access(entry.source.c_str(), R_OK) != 0) {
    SetErrorCode(error, errno);
    return 0;
  }
  // Held open from now on: the file checked above is the one every load reads.
  const int fd = ::open(entry.source.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat opened;
  if (fd < 0 || ::fstat(fd, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
    SetErrorCode(error, fd < 0 ? errno : ENOENT);
    if (fd >= 0) ::close(fd);
    return 0;
  }
  entry.held = std::make_shared<const HeldDescriptor>(fd);
  entry.type = DRIVE_REMOVABLE;
  if (!IsEwfImage(entry.source)) return AttachSource(entry, error);
  // An E01 image: an image that cannot be read whole is refused here, with
  // why; libblkid probes a copy of where its media hold tables and volumes.
  entry.isEwfImage = true;
  int code = 0;
  std::unique_ptr<EwfImage> image = EwfImage::Open(entry.source, detail, &code);
  if (!image) {
    SetErrorCode(error, code);
    return 0;
  }
  const int probeCopy = ProbeCopyOf(*image);
  if (probeCopy < 0) {
    SetErrorCode(error, errno);
    return 0;
  }
  // Held open from now on, like the first segment's descriptor: libewf reads
  // the segment files once, not at every load of a volume in them.
  entry.ewf = std::move(image);
  const char letter = AttachSource(entry, error, probeCopy);
  ::close(probeCopy);
  return letter;
}

char DriveTable::AttachBlockDevice(const std::string& path, uint64_t deviceNumber, int* error) {
  for (const DriveEntry& e : entries_)
    if (e.isBlockDevice && e.deviceNumber == deviceNumber) return e.letter;
  const std::string sysDir = SysfsDirOfDevice(deviceNumber);
  // A disk the system has made partition devices of: the same letters as
  // when the machine's drives are listed, for the same devices.
  const std::vector<std::string> partitions = KernelPartitions(sysDir);
  if (!partitions.empty()) {
    const std::string devDir = path.substr(0, path.rfind('/'));
    char first = 0;
    for (const std::string& name : partitions) {
      const std::string node = devDir + "/" + name;
      struct stat st;
      if (::stat(node.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) continue;
      const char letter = AttachBlockDevice(node, st.st_rdev, error);
      if (letter == 0) return first;
      if (first == 0) first = letter;
    }
    if (first != 0) {
      SetErrorCode(error, 0);
      return first;
    }
  }
  DriveEntry entry;
  entry.source = path;
  entry.isBlockDevice = true;
  entry.deviceNumber = deviceNumber;
  entry.type = SysfsDriveType(sysDir, sysDir.substr(sysDir.rfind('/') + 1));
  entry.partition = SysfsPartitionNumber(sysDir);
  if (!BlockDeviceOpens(path)) {
    entry.readable = false;
    entry.fileSystem = UdevFileSystemName(deviceNumber);
    return Push(entry, error);
  }
  return AttachSource(entry, error);
}

char DriveTable::AttachSource(DriveEntry whole, int* error, int probeCopy) {
  // A volume of ours from the first sector is the whole source, whatever an
  // MBR-like signature in its boot sector may say.
  whole.fileSystem = OwnName(whole, false);
  if (whole.fileSystem.empty()) {
    const PartitionTable table = whole.partition != 0 ? PartitionTable{}
                                 : probeCopy >= 0   ? ReadPartitionTable(probeCopy)
                                                    : TableOfPath(whole.source);
    if (!table.partitions.empty()) {
      char first = 0;
      for (const DiskPartition& p : table.partitions) {
        DriveEntry entry = whole;
        entry.offset = p.offset;
        entry.length = p.length;
        entry.partition = p.number;
        entry.partitionScheme = table.scheme;
        entry.fileSystem = OwnName(entry, true);
        if (entry.fileSystem.empty())
          entry.fileSystem = probeCopy >= 0 ? DescriptorFileSystemName(probeCopy, entry.offset, entry.length)
                                            : ProbeWindowName(entry.source, entry.offset, entry.length);
        const char letter = Push(entry, error);
        if (letter == 0) return first;
        if (first == 0) first = letter;
      }
      DriveEntry rest = whole;
      rest.fileSystem.clear();
      rest.partitionScheme = table.scheme;
      rest.unpartitioned = Unpartitioned(table, SourceBytes(SourceOfEntry(whole)));
      if (!rest.unpartitioned.empty()) Push(rest, nullptr);
      return first;
    }
    whole.fileSystem = OwnName(whole, true);
    if (whole.fileSystem.empty())
      whole.fileSystem = probeCopy >= 0 ? DescriptorFileSystemName(probeCopy) : ProbeFileSystemName(whole.source);
  }
  return Push(whole, error);
}

char DriveTable::Push(DriveEntry entry, int* error) {
  entry.letter = NextFreeLetter();
  if (entry.letter == 0) {
    SetErrorCode(error, EMFILE);
    return 0;
  }
  entry.readMemory = std::make_shared<SourceReadMemory>();
  entries_.push_back(entry);
  return entry.letter;
}

std::vector<char> DriveTable::LettersOfSource(const std::string& path) const {
  std::vector<const DriveEntry*> found;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return {};
  if (S_ISREG(st.st_mode)) {
    for (const DriveEntry& e : entries_)
      if (!e.isBlockDevice && e.deviceNumber == st.st_dev && e.inode == st.st_ino) found.push_back(&e);
  } else if (S_ISBLK(st.st_mode)) {
    std::vector<uint64_t> devices = {static_cast<uint64_t>(st.st_rdev)};
    const std::string sysDir = SysfsDirOfDevice(st.st_rdev);
    for (const std::string& name : KernelPartitions(sysDir)) {
      unsigned maj = 0, min = 0;
      const std::optional<std::string> dev = ReadFirstLine(sysDir + "/" + name + "/dev");
      if (dev && std::sscanf(dev->c_str(), "%u:%u", &maj, &min) == 2) devices.push_back(makedev(maj, min));
    }
    for (const DriveEntry& e : entries_)
      if (e.isBlockDevice && std::find(devices.begin(), devices.end(), e.deviceNumber) != devices.end())
        found.push_back(&e);
  }
  // Partitions by number, the unpartitioned space after them.
  auto order = [](const DriveEntry* e) { return e->unpartitioned.empty() ? e->partition : INT_MAX; };
  std::stable_sort(found.begin(), found.end(),
                   [&](const DriveEntry* a, const DriveEntry* b) { return order(a) < order(b); });
  std::vector<char> letters;
  for (const DriveEntry* e : found) letters.push_back(e->letter);
  return letters;
}

VolumeSource DriveTable::SourceOfEntry(const DriveEntry& entry) const {
  VolumeSource source;
  source.letter = entry.letter;
  source.fileSystem = entry.fileSystem;
  source.offset = entry.offset;
  source.length = entry.length;
  source.unpartitioned = entry.unpartitioned;
  if (!entry.source.empty()) {
    source.kind = entry.isBlockDevice ? VolumeSource::Kind::BlockDevice
                  : entry.isEwfImage  ? VolumeSource::Kind::EwfImage
                                      : VolumeSource::Kind::ImageFile;
    source.path = entry.source;
    source.readable = entry.readable;
    source.held = entry.held;
    source.device = entry.ewf;
    source.readMemory = entry.readMemory;
    source.askDiskService = entry.isBlockDevice && askDiskService_;
  } else {
    source.kind = VolumeSource::Kind::Memory;
    source.bytes = entry.memory;
    source.readMemory = entry.readMemory;
  }
  return source;
}

std::string DriveTable::OwnName(const DriveEntry& entry, bool tryCopies) const {
  if (!namer_) return std::string();
  VolumeSource source = SourceOfEntry(entry);
  source.askDiskService = false;  // naming never asks the user
  return namer_(source, tryCopies);
}

char DriveTable::AttachBytes(ByteSpan bytes, const std::string& fileSystem, int* error) {
  SetErrorCode(error, 0);
  DriveEntry entry;
  entry.letter = NextFreeLetter();
  if (entry.letter == 0) {
    SetErrorCode(error, EMFILE);
    return 0;
  }
  entry.type = DRIVE_REMOVABLE;
  entry.fileSystem = fileSystem;
  entry.memory = bytes;
  entry.readMemory = std::make_shared<SourceReadMemory>();
  entries_.push_back(entry);
  return entry.letter;
}

char DriveTable::NextFreeLetter() const {
  for (char letter = kFirstLetter; letter <= kLastLetter; ++letter)
    if (!Find(letter)) return letter;
  return 0;
}

const DriveEntry* DriveTable::Find(char letter) const {
  char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  for (const DriveEntry& e : entries_)
    if (e.letter == upper) return &e;
  return nullptr;
}

VolumeSource DriveTable::Source(char letter) const {
  const DriveEntry* entry = Find(letter);
  if (!entry) {
    VolumeSource none;
    none.letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    return none;
  }
  return SourceOfEntry(*entry);
}

unsigned DriveTable::GetDriveTypeW(const std::string& rootPath) const {
  char letter = LetterOfRootPath(rootPath);
  const DriveEntry* entry = letter ? Find(letter) : nullptr;
  return entry ? entry->type : DRIVE_NO_ROOT_DIR;
}

bool DriveTable::GetVolumeInformationW(const std::string& rootPath, std::string& fileSystemName, int* error) const {
  SetErrorCode(error, 0);
  char letter = LetterOfRootPath(rootPath);
  const DriveEntry* entry = letter ? Find(letter) : nullptr;
  if (!entry) {
    SetErrorCode(error, ERROR_PATH_NOT_FOUND);
    return false;
  }
  if (entry->fileSystem.empty()) {
    SetErrorCode(error, ERROR_WRONG_DISK);
    return false;
  }
  fileSystemName = entry->fileSystem;
  return true;
}
