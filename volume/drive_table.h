// The drive table: the drive letters the program knows, the stand-in for the
// system's DOS devices. The programs make one at start and pass it to what
// needs drives; every test makes its own.
//
// A table is filled from the machine's block devices (sysfs, probed with
// libblkid) with letters from C upward, and from the image files and device
// paths named on the command line or opened later (Attach), each on the next
// free letter; a source that holds a partition table gets a letter for each
// of its partitions instead. Tests and fuzz targets may attach bytes in memory.
//
// A drive's file system is named by the program's own tests of its boot
// sector when the table is given them (NameFileSystemsWith), and by libblkid
// otherwise.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/le_reader.h"
#include "volume/byte_device.h"
#include "volume/volume_source.h"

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
  char letter = 0;            // 'C' .. 'Z'
  unsigned type = DRIVE_UNKNOWN;
  std::string fileSystem;     // "NTFS", "FAT32", "FAT", "exFAT", another upper-cased name, or "" (none known)
  std::string source;         // the block device or image file behind the letter (absolute); "" for bytes
  uint64_t deviceNumber = 0;  // block device: its device number (st_rdev); image: st_dev of the file system holding it
  uint64_t inode = 0;         // image: its inode (with deviceNumber, tells one file from another)
  bool isBlockDevice = false;
  bool isEwfImage = false;    // `source` is the first segment file of an E01 image
  bool readable = true;       // false: a block device this user may not open yet (see OpenVolumeSource)
  ByteSpan memory;            // bytes attached with AttachBytes; empty otherwise
  // The window of the source the drive is: `length` bytes from byte `offset`
  // (a partition of an image); 0 and 0 for the whole source.
  int64_t offset = 0;
  int64_t length = 0;
  // Its number in the partition table of its disk or image (a window, or a
  // partition device of the system); 0 for a whole source.
  int partition = 0;
  std::string partitionScheme;  // a window's table: "MBR" or "GPT"; "" otherwise
  // The drive of a partitioned source's unpartitioned space (its whole
  // source, of which only these stretches outside every partition are read,
  // by the picture rescue); empty for every other drive.
  std::vector<ByteStretch> unpartitioned;
  // An image: the descriptor the table opened it with, which its volumes read
  // a copy of (shared by the drives of its partitions).
  std::shared_ptr<const HeldDescriptor> held;
  // An E01 image: its media as libewf reads them, opened when the image was
  // attached and read by every volume loaded from it (shared by the drives of
  // its partitions); null otherwise.
  std::shared_ptr<ByteDevice> ewf;
  // What the loads of this drive's volume learnt of its unreadable sectors,
  // the drive's own (never shared with another drive of the table).
  std::shared_ptr<SourceReadMemory> readMemory;
};

class DriveTable {
 public:
  // Adds the machine's block devices: the disks and partitions of
  // `sysClassBlock` whose file system libblkid recognises, probing the nodes
  // of the same name in `devDir` (the parameters let tests describe a machine
  // of their own). A device already in the table keeps its letter.
  void AddMachineDrives(const std::string& sysClassBlock = "/sys/class/block", const std::string& devDir = "/dev");

  // Attaches an image file or block device to the next free letter from C and
  // returns the letter; a source already in the table keeps its letter.
  // Returns 0 when the path cannot be used, with `error` (when given) saying
  // why (ENOENT, EACCES, EISDIR, EINVAL for other kinds of file, EMFILE when
  // no letter is free). An image file counts as a removable drive: it is listed
  // whatever its file system. An E01 image (its first segment file) is read
  // through libewf; when it cannot be read whole, `detail` (when given)
  // receives why in words, which say more than `error`.
  //
  // A source whose first sector holds no volume of ours but a partition table
  // (MBR, GPT) gets a letter for each partition, in the order of their
  // numbers, and the first one is returned (LettersOfSource gives them all);
  // then, when some of it lies outside every partition (a card's old
  // partition may be there), one more for that unpartitioned space.
  // A block device the system has partitions of (sysfs) gets theirs: the
  // letters the machine's drives already have.
  char Attach(const std::string& path, int* error = nullptr, std::string* detail = nullptr);
  // The drives of the source `path` (links followed): its partitions by
  // number, then its unpartitioned space, or the one drive of the whole
  // source; empty when none is attached.
  std::vector<char> LettersOfSource(const std::string& path) const;
  // Attaches bytes in memory (which must outlive the table's use of them) as
  // a removable drive whose file system is called `fileSystem`; 0 with EMFILE
  // in `error` (when given) when no letter is free.
  char AttachBytes(ByteSpan bytes, const std::string& fileSystem, int* error = nullptr);

  // The drives in the order they were added. Adding a drive never moves the
  // entries already there: pointers from Find stay valid for the table's life.
  const std::deque<DriveEntry>& Entries() const { return entries_; }
  // The entry of `letter` (either case), or null.
  const DriveEntry* Find(char letter) const;
  // What LoadVolume reads for drive `letter` (either case); Kind::None when
  // no drive has it.
  VolumeSource Source(char letter) const;

  // Whether the sources of block devices ask the system's disk service when
  // the user may not open them (volume/disk_service_open.h), which may make
  // the desktop ask the user for authorisation. Off until set: only a program
  // run in a desktop session has anybody to ask.
  void AskDiskService(bool ask) { askDiskService_ = ask; }

  // The program's own tests of a volume's boot sector: the name of the file
  // system ("NTFS", "FAT32", "FAT") they find in `source`, or "" for none;
  // with `tryCopies` also from the copy of a damaged boot sector. Drives
  // attached or added afterwards are named by them first; libblkid names the
  // others.
  using FileSystemNamer = std::function<std::string(const VolumeSource& source, bool tryCopies)>;
  void NameFileSystemsWith(FileSystemNamer namer) { namer_ = std::move(namer); }

  // The drive type of the root path "X:\" (or "X:", "X"); DRIVE_NO_ROOT_DIR when
  // no drive has that letter.
  unsigned GetDriveTypeW(const std::string& rootPath) const;
  // The file-system name of a root path; false with the reason in `error`
  // (when given) when none is known (ERROR_WRONG_DISK) or no drive has that
  // letter (ERROR_PATH_NOT_FOUND).
  bool GetVolumeInformationW(const std::string& rootPath, std::string& fileSystemName, int* error = nullptr) const;

 private:
  char NextFreeLetter() const;
  VolumeSource SourceOfEntry(const DriveEntry& entry) const;
  std::string OwnName(const DriveEntry& entry, bool tryCopies) const;
  // `probeCopy`, when not -1, is what libblkid reads for the source (an E01
  // image's media: volume/probe_copy.h).
  char AttachSource(DriveEntry whole, int* error, int probeCopy = -1);
  char AttachBlockDevice(const std::string& path, uint64_t deviceNumber, int* error);
  char Push(DriveEntry entry, int* error);
  std::deque<DriveEntry> entries_;
  bool askDiskService_ = false;
  FileSystemNamer namer_;
};

// The file-system name libblkid gives a source, mapped as the drive table shows
// it: "NTFS", "FAT32", "FAT" for FAT12/16, "exFAT", other file systems upper-cased, "" for
// none (or for signatures that are not file systems: swap, RAID, LVM, crypto).
// `error` (when given) receives the reason when the source cannot be read.
std::string ProbeFileSystemName(const std::string& path, int* error = nullptr);
// The same for an open descriptor of a source, or for the window of it of
// `length` bytes from `offset` (0: to the end); "" also when it cannot be read.
std::string DescriptorFileSystemName(int fd, int64_t offset = 0, int64_t length = 0);
// The name the table shows for libblkid's TYPE and VERSION ("vfat", "FAT32" -> "FAT32").
std::string MapFileSystemName(const std::string& type, const std::string& version);
