// What a volume is read from: an image file, a block device or bytes in
// memory, or a window of one of them (a partition of a whole-disk image), with the drive letter the volume's paths are shown under ("D:\")
// and the file-system name the drive table gives it.
//
// The programs take their sources from the drive table (DriveTable::Source);
// tests and fuzz targets may make one of bytes they hold.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/le_reader.h"
#include "volume/vcb.h"

class ByteDevice;
class SourceReadMemory;

// A descriptor of an image the drive table opened when it attached the image,
// kept while the table knows the drive. Every volume loaded from the image
// reads a copy of it: the file is the one that was attached even when its
// path names another one later, and what an earlier load read of it is still
// in the system's cache (a file system in user space, like a device's view,
// forgets it when the file is opened anew).
class HeldDescriptor {
 public:
  explicit HeldDescriptor(int fd) : fd_(fd) {}
  ~HeldDescriptor();
  HeldDescriptor(const HeldDescriptor&) = delete;
  HeldDescriptor& operator=(const HeldDescriptor&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Bytes [offset, offset + length) of a source.
struct ByteStretch {
  int64_t offset = 0;
  int64_t length = 0;
  bool operator==(const ByteStretch&) const = default;
};

struct VolumeSource {
  enum class Kind {
    None,         // no drive has the letter: opening fails with ERROR_PATH_NOT_FOUND
    ImageFile,    // `path`: a disk image
    BlockDevice,  // `path`: a disk or partition of this machine
    Memory,       // `bytes`, which outlive every volume loaded from them
    EwfImage,     // `path`: the first segment file of an E01 image, whose media libewf reads
  };
  Kind kind = Kind::None;
  char letter = 0;          // 'C' .. 'Z'
  std::string path;         // ImageFile, BlockDevice: absolute
  ByteSpan bytes;           // Memory
  std::string fileSystem;   // "NTFS", "FAT32", "FAT", "exFAT", another upper-cased name, "" none known
  bool readable = true;     // BlockDevice: false when the user could not open it when it was listed
  bool askDiskService = false;  // BlockDevice: when it may not be opened, ask the disk service
  // The window of the source the volume is: `length` bytes from byte
  // `offset` (a partition), 0 and 0 for the whole source. Every read of the
  // volume is a read of the window (volume/byte_device.h).
  int64_t offset = 0;
  int64_t length = 0;
  // ImageFile, EwfImage: the (first segment) file as the drive table opened
  // it (null: open `path`).
  std::shared_ptr<const HeldDescriptor> held;
  // EwfImage: the media as the drive table opened them, which every volume
  // loaded from the image reads (null: libewf opens the image anew).
  std::shared_ptr<ByteDevice> device;
  // The unpartitioned space of a partitioned source (the drive of its
  // stretches outside every partition): only they hold what is read of it.
  // Empty for every other drive.
  std::vector<ByteStretch> unpartitioned;
  // What the loads of the drive's volume learnt of its unreadable sectors
  // (volume/source_read_memory.h); null: each load starts knowing nothing.
  std::shared_ptr<SourceReadMemory> readMemory;
};

// A source of `bytes` shown as drive `letter`, whose file system the drive
// table would call `fileSystem`.
VolumeSource MemorySource(ByteSpan bytes, char letter, const std::string& fileSystem);

// Opens `source` for reading only (never with write access). Returns the
// handle (never 0, 1 or 2), or INVALID_HANDLE_VALUE with the reason in
// `error` when given (ERROR_PATH_NOT_FOUND for Kind::None, ERROR_ACCESS_DENIED
// for a source we may not read). A block device the user may not open is
// asked of the disk service when `askDiskService` is set; it stays
// ERROR_ACCESS_DENIED when that is refused or not there. An image the drive
// table holds open is read through a copy of its descriptor. Bytes in memory are
// read through a sealed anonymous memory file, so that every reader reads
// them through the same read primitive as a file (volume/raw_io.h). The
// handle of a window reads the window alone (EINVAL for a negative one).
HANDLE OpenVolumeSource(const VolumeSource& source, int* error = nullptr);

// The one line shown after the access-denied text for a block device: how to
// get the right to read it.
inline constexpr const char* kDeviceAccessAdvice =
    "To read disks, join the disk group (sudo adduser $USER disk, then log in again) or run the program with sudo.";
