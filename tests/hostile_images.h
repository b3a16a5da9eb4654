// Builders of hostile volumes for the tests and benchmarks: NTFS volumes made
// record by record (deep folder chains, parent loops, impossible sizes) and
// FAT volumes made by mkfs.fat and then patched (nested deleted folders that
// claim many clusters, boot sectors that claim a huge FAT, entries that claim
// 4 GiB). Images are written sparse: holes stay holes.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "ntfs/ntfs_layout.h"
#include "fat/fat_layout.h"

namespace hostile {

using Bytes = std::vector<uint8_t>;

inline void Put(uint8_t* at, uint64_t value, unsigned width) {
  for (unsigned i = 0; i < width; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}
inline void Put(Bytes& b, size_t offset, uint64_t value, unsigned width) {
  if (b.size() < offset + width) b.resize(offset + width);
  Put(b.data() + offset, value, width);
}
inline size_t Align8(size_t n) { return (n + 7) & ~size_t{7}; }

// Runs a shell command quietly; true when it exited with status 0.
inline bool Run(const std::string& command) {
  int status = std::system((command + " >/dev/null 2>&1").c_str());
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Writes `bytes` at `offset` of the file at `path` (created when missing).
inline void WriteAt(const std::string& path, uint64_t offset, const void* bytes, size_t length) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  while (length > 0) {
    ssize_t n = ::pwrite(fd, p, length, static_cast<off_t>(offset));
    if (n <= 0) {
      ::close(fd);
      throw std::runtime_error("cannot write " + path);
    }
    p += n;
    offset += static_cast<uint64_t>(n);
    length -= static_cast<size_t>(n);
  }
  ::close(fd);
}
inline void WriteAt(const std::string& path, uint64_t offset, const Bytes& bytes) {
  WriteAt(path, offset, bytes.data(), bytes.size());
}
inline Bytes ReadAt(const std::string& path, uint64_t offset, size_t length) {
  Bytes out(length, 0);
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  ssize_t n = ::pread(fd, out.data(), length, static_cast<off_t>(offset));
  ::close(fd);
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}
// Sets the length of the file (holes are not written).
inline void SetLength(const std::string& path, uint64_t length) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);
  if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(length)) != 0) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("cannot size " + path);
  }
  ::close(fd);
}

// ====================================================================== NTFS

// A volume of 4 KiB clusters and 1 KiB records, written from nothing: the
// system records a loader needs (0 $MFT with its bitmap, 3 $Volume, 5 the
// root, 6 $Bitmap, 8 $BadClus, the others named and empty) and the records
// added, from record 64 on.
class NtfsBuilder {
 public:
  static constexpr uint32_t kClusterBytes = 4096;
  static constexpr uint32_t kRecordBytes = 1024;
  static constexpr uint32_t kFirstUserRecord = 64;

  struct Record {
    std::u16string name;
    uint32_t parent = ntfs::kRootDirectoryRecord;
    bool directory = false;
    bool inUse = false;
    // File data: resident bytes, or `dataClusters` clusters of `dataByte`
    // placed on the volume when `dataClusters` is above 0.
    Bytes resident;
    uint64_t residentLengthField = UINT64_MAX;  // the length field written, when not the real length
    uint32_t dataClusters = 0;
    uint8_t dataByte = 0;
    uint64_t dataSizeField = UINT64_MAX;        // the non-resident data size written, when not the real one
    bool hasData = true;
  };

  // A directory; returns its record number.
  uint32_t AddDirectory(const std::u16string& name, uint32_t parent, bool inUse = true) {
    Record r;
    r.name = name;
    r.parent = parent;
    r.directory = true;
    r.inUse = inUse;
    r.hasData = false;
    return Add(r);
  }
  // A deleted file with resident data; returns its record number.
  uint32_t AddFile(const std::u16string& name, uint32_t parent, const Bytes& content) {
    Record r;
    r.name = name;
    r.parent = parent;
    r.resident = content;
    return Add(r);
  }
  uint32_t Add(const Record& r) {
    records_.push_back(r);
    return kFirstUserRecord + static_cast<uint32_t>(records_.size() - 1);
  }
  Record& At(uint32_t number) { return records_.at(number - kFirstUserRecord); }

  // Writes the volume to `path` (replacing it).
  void Write(const std::string& path) const {
    const uint32_t recordCount = kFirstUserRecord + static_cast<uint32_t>(records_.size());
    const uint64_t mftClusters = (uint64_t{recordCount} * kRecordBytes + kClusterBytes - 1) / kClusterBytes;
    uint64_t dataClusters = 0;
    for (const Record& r : records_) dataClusters += r.dataClusters;
    // Clusters: 0 boot, 1 MFT bitmap, 2.. volume bitmap, then the MFT, then file data, then slack.
    const uint64_t mftBitmapBytes = Align8((recordCount + 7) / 8);
    const uint64_t mftBitmapClusters = (mftBitmapBytes + kClusterBytes - 1) / kClusterBytes;
    uint64_t total = 64 + mftClusters + dataClusters + mftBitmapClusters;
    uint64_t volumeBitmapClusters = (total / 8 + kClusterBytes - 1) / kClusterBytes + 1;
    total += volumeBitmapClusters;
    total = (total + 63) / 64 * 64;
    const uint64_t volumeBitmapBytes = (total + 63) / 64 * 8;
    volumeBitmapClusters = (volumeBitmapBytes + kClusterBytes - 1) / kClusterBytes;

    const uint64_t mftBitmapLcn = 1;
    const uint64_t volumeBitmapLcn = mftBitmapLcn + mftBitmapClusters;
    const uint64_t mftLcn = volumeBitmapLcn + volumeBitmapClusters;
    uint64_t nextData = mftLcn + mftClusters;

    ::unlink(path.c_str());
    SetLength(path, total * kClusterBytes);
    WriteAt(path, 0, BootSector(total, mftLcn));

    Bytes volumeBitmap(volumeBitmapBytes, 0);
    auto use = [&](uint64_t first, uint64_t count) {
      for (uint64_t c = first; c < first + count; ++c) volumeBitmap[c / 8] |= static_cast<uint8_t>(1u << (c % 8));
    };
    use(0, nextData);
    Bytes mftBitmap(mftBitmapBytes, 0);
    auto markRecord = [&](uint32_t n) { mftBitmap[n / 8] |= static_cast<uint8_t>(1u << (n % 8)); };

    Bytes mft(static_cast<size_t>(mftClusters * kClusterBytes), 0);
    auto place = [&](uint32_t n, const Bytes& record) { std::memcpy(mft.data() + size_t{n} * kRecordBytes, record.data(), record.size()); };

    // System records.
    for (uint32_t n = 0; n < 16; ++n) {
      markRecord(n);
      std::vector<Bytes> attributes = {StandardInformation(0x06), FileName(SystemName(n), 5, 0x06)};
      uint16_t flags = ntfs::kRecordFlagInUse;
      if (n == 0) {
        attributes.push_back(NonResident(ntfs::kAttrData, Runs(mftLcn, mftClusters), uint64_t{recordCount} * kRecordBytes,
                                         mftClusters * kClusterBytes));
        attributes.push_back(NonResident(ntfs::kAttrBitmap, Runs(mftBitmapLcn, mftBitmapClusters), mftBitmapBytes,
                                         mftBitmapClusters * kClusterBytes));
      } else if (n == ntfs::kRootDirectoryRecord) {
        attributes[0] = StandardInformation(0x16);
        attributes[1] = FileName(u".", 5, 0x16);
        attributes.push_back(IndexRoot());
        flags |= ntfs::kRecordFlagDirectory;
      } else if (n == ntfs::kVolumeBitmapRecord) {
        attributes.push_back(NonResident(ntfs::kAttrData, Runs(volumeBitmapLcn, volumeBitmapClusters),
                                         volumeBitmapBytes, volumeBitmapClusters * kClusterBytes));
      } else if (n == ntfs::kBadClusterRecord) {
        attributes.push_back(Resident(ntfs::kAttrData, {}));
        attributes.push_back(NonResident(ntfs::kAttrData, SparseRuns(total), total * kClusterBytes,
                                         total * kClusterBytes, u"$Bad", ntfs::kAttrFlagSparse));
      }
      place(n, MakeRecord(attributes, flags, n));
    }

    // The records added.
    for (size_t i = 0; i < records_.size(); ++i) {
      const Record& r = records_[i];
      const uint32_t n = kFirstUserRecord + static_cast<uint32_t>(i);
      if (r.inUse) markRecord(n);
      const uint32_t fileAttributes = r.directory ? 0x10 : 0x20;
      std::vector<Bytes> attributes = {StandardInformation(fileAttributes), FileName(r.name, r.parent, fileAttributes)};
      if (r.hasData && !r.directory) {
        if (r.dataClusters > 0) {
          Bytes data(size_t{r.dataClusters} * kClusterBytes, r.dataByte);
          WriteAt(path, nextData * kClusterBytes, data);
          const uint64_t size = r.dataSizeField != UINT64_MAX ? r.dataSizeField : data.size();
          attributes.push_back(NonResident(ntfs::kAttrData, Runs(nextData, r.dataClusters), size, data.size()));
          nextData += r.dataClusters;
        } else {
          Bytes a = Resident(ntfs::kAttrData, r.resident);
          if (r.residentLengthField != UINT64_MAX) Put(a, ntfs::kAttrResidentValueLength, r.residentLengthField, 4);
          attributes.push_back(a);
        }
      }
      if (r.directory) attributes.push_back(IndexRoot());
      uint16_t flags = (r.inUse ? ntfs::kRecordFlagInUse : 0) | (r.directory ? ntfs::kRecordFlagDirectory : 0);
      place(n, MakeRecord(attributes, flags, n));
    }

    WriteAt(path, mftLcn * kClusterBytes, mft);
    WriteAt(path, mftBitmapLcn * kClusterBytes, mftBitmap);
    WriteAt(path, volumeBitmapLcn * kClusterBytes, volumeBitmap);
  }

 private:
  static std::u16string SystemName(uint32_t n) {
    static const char16_t* const names[16] = {u"$MFT",    u"$MFTMirr", u"$LogFile", u"$Volume", u"$AttrDef", u".",
                                              u"$Bitmap", u"$Boot",    u"$BadClus", u"$Secure", u"$UpCase",  u"$Extend",
                                              u"$Rsv12",  u"$Rsv13",   u"$Rsv14",   u"$Rsv15"};
    return names[n];
  }

  static Bytes BootSector(uint64_t totalClusters, uint64_t mftLcn) {
    Bytes b(512, 0);
    b[0] = 0xEB;
    b[1] = 0x52;
    b[2] = 0x90;
    std::memcpy(b.data() + 3, "NTFS    ", 8);
    Put(b, 0x0B, 512, 2);
    b[0x0D] = kClusterBytes / 512;
    b[0x15] = 0xF8;
    Put(b, 0x18, 63, 2);
    Put(b, 0x1A, 255, 2);
    Put(b, 0x28, totalClusters * (kClusterBytes / 512) - 1, 8);
    Put(b, 0x30, mftLcn, 8);
    Put(b, 0x38, 2, 8);
    b[0x40] = static_cast<uint8_t>(-10);  // 2^10-byte records
    b[0x44] = 1;                          // one-cluster index buffers
    Put(b, 0x48, 0x1234567890ABCDEFull, 8);
    b[510] = 0x55;
    b[511] = 0xAA;
    return b;
  }

  static Bytes Resident(uint32_t type, const Bytes& value, const std::u16string& name = u"") {
    const size_t valueOffset = Align8(ntfs::kAttrResidentHeaderSize + 2 * name.size());
    Bytes a(Align8(valueOffset + value.size()), 0);
    Put(a, ntfs::kAttrTypeCode, type, 4);
    Put(a, ntfs::kAttrRecordLength, a.size(), 4);
    a[ntfs::kAttrNameLength] = static_cast<uint8_t>(name.size());
    Put(a, ntfs::kAttrNameOffset, ntfs::kAttrResidentHeaderSize, 2);
    Put(a, ntfs::kAttrResidentValueLength, value.size(), 4);
    Put(a, ntfs::kAttrResidentValueOffset, valueOffset, 2);
    for (size_t i = 0; i < name.size(); ++i) Put(a, ntfs::kAttrResidentHeaderSize + 2 * i, name[i], 2);
    if (!value.empty()) std::memcpy(a.data() + valueOffset, value.data(), value.size());
    return a;
  }

  static Bytes NonResident(uint32_t type, const Bytes& runs, uint64_t dataSize, uint64_t allocated,
                           const std::u16string& name = u"", uint16_t flags = 0) {
    const size_t runOffset = Align8(ntfs::kAttrNonResidentHeaderSize + 2 * name.size());
    Bytes a(Align8(runOffset + runs.size() + 1), 0);
    Put(a, ntfs::kAttrTypeCode, type, 4);
    Put(a, ntfs::kAttrRecordLength, a.size(), 4);
    a[ntfs::kAttrFormCode] = 1;
    a[ntfs::kAttrNameLength] = static_cast<uint8_t>(name.size());
    Put(a, ntfs::kAttrNameOffset, ntfs::kAttrNonResidentHeaderSize, 2);
    Put(a, ntfs::kAttrFlags, flags, 2);
    const uint64_t clusters = (allocated + kClusterBytes - 1) / kClusterBytes;
    Put(a, ntfs::kAttrLastVcn, clusters ? clusters - 1 : 0, 8);
    Put(a, ntfs::kAttrRunListOffset, runOffset, 2);
    Put(a, ntfs::kAttrAllocatedSize, allocated, 8);
    Put(a, ntfs::kAttrDataSize, dataSize, 8);
    Put(a, ntfs::kAttrValidDataLength, std::min(dataSize, allocated), 8);
    for (size_t i = 0; i < name.size(); ++i) Put(a, ntfs::kAttrNonResidentHeaderSize + 2 * i, name[i], 2);
    std::memcpy(a.data() + runOffset, runs.data(), runs.size());
    return a;
  }

  // One run of `count` clusters at `lcn` (4-byte length and offset fields).
  static Bytes Runs(uint64_t lcn, uint64_t count) {
    Bytes r(9, 0);
    r[0] = 0x44;
    Put(r, 1, count, 4);
    Put(r, 5, lcn, 4);
    return r;
  }
  static Bytes SparseRuns(uint64_t count) {
    Bytes r(5, 0);
    r[0] = 0x04;
    Put(r, 1, count, 4);
    return r;
  }

  static Bytes StandardInformation(uint32_t fileAttributes) {
    Bytes v(0x48, 0);
    const uint64_t time = 0x01D5000000000000ull;  // 2019
    for (uint32_t off : {ntfs::kSiCreationTime, ntfs::kSiLastModification, ntfs::kSiMftChange, ntfs::kSiLastAccess})
      Put(v, off, time, 8);
    Put(v, ntfs::kSiFileAttributes, fileAttributes, 4);
    return Resident(ntfs::kAttrStandardInformation, v);
  }

  static Bytes FileName(const std::u16string& name, uint32_t parent, uint32_t fileAttributes) {
    Bytes v(ntfs::kFnName + 2 * name.size(), 0);
    Put(v, ntfs::kFnParentReference, parent | (uint64_t{1} << 48), 8);
    Put(v, ntfs::kFnFileAttributes, fileAttributes, 4);
    v[ntfs::kFnNameLength] = static_cast<uint8_t>(name.size());
    v[ntfs::kFnNamespace] = 1;
    for (size_t i = 0; i < name.size(); ++i) Put(v, ntfs::kFnName + 2 * i, name[i], 2);
    return Resident(ntfs::kAttrFileName, v);
  }

  static Bytes IndexRoot() {
    // Indexed attribute type, collation, buffer size, clusters per buffer, then an
    // index header holding only the end entry.
    Bytes v(0x30, 0);
    Put(v, 0x00, ntfs::kAttrFileName, 4);
    Put(v, 0x04, 1, 4);
    Put(v, 0x08, kClusterBytes, 4);
    v[0x0C] = 1;
    Put(v, 0x10, 0x10, 4);  // entries start
    Put(v, 0x14, 0x20, 4);  // entries end
    Put(v, 0x18, 0x20, 4);  // allocated
    Put(v, 0x20 + 0x08, 0x10, 2);
    Put(v, 0x20 + 0x0C, 0x02, 2);  // last entry
    return Resident(ntfs::kAttrIndexRoot, v, u"$I30");
  }

  static Bytes MakeRecord(const std::vector<Bytes>& attributes, uint16_t flags, uint32_t number) {
    Bytes r(kRecordBytes, 0);
    std::memcpy(r.data(), "FILE", 4);
    const uint16_t count = kRecordBytes / 512 + 1;
    Put(r, ntfs::kRecordFixupOffset, 48, 2);
    Put(r, ntfs::kRecordFixupCount, count, 2);
    Put(r, ntfs::kRecordSequenceNumber, 1, 2);
    Put(r, ntfs::kRecordLinkCount, 1, 2);
    const size_t first = Align8(48 + 2 * count);
    Put(r, ntfs::kRecordFirstAttribute, first, 2);
    Put(r, ntfs::kRecordFlags, flags, 2);
    Put(r, ntfs::kRecordBytesAllocated, kRecordBytes, 4);
    Put(r, ntfs::kRecordNumberField, number, 4);
    size_t pos = first;
    for (const Bytes& a : attributes) {
      if (pos + a.size() + 8 > kRecordBytes) throw std::runtime_error("attributes do not fit a record");
      std::memcpy(r.data() + pos, a.data(), a.size());
      pos += a.size();
    }
    Put(r, pos, ntfs::kAttrEnd, 4);
    Put(r, ntfs::kRecordBytesInUse, pos + 8, 4);
    // The update sequence: each stride's last two bytes go to the array.
    const uint16_t usn = 7;
    Put(r, 48, usn, 2);
    for (uint16_t i = 1; i < count; ++i) {
      r[48 + 2 * i] = r[512 * i - 2];
      r[48 + 2 * i + 1] = r[512 * i - 1];
      Put(r, 512 * i - 2, usn, 2);
    }
    return r;
  }

  std::vector<Record> records_;
};

// ======================================================================= FAT

// One 32-byte short directory entry.
struct FatDirEntry {
  std::string name;  // 8.3 as "NAME.EXT"; a first character '\xE5' marks it deleted
  uint8_t attributes = fat::kAttrArchive;
  uint32_t firstCluster = 0;
  uint32_t size = 0;
  uint16_t date = 0x4E21;  // 2019-01-01

  Bytes Encode() const {
    Bytes e(fat::kEntrySize, ' ');
    const size_t dot = name == "." || name == ".." ? std::string::npos : name.find('.');
    const std::string base = name.substr(0, dot);
    const std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    for (size_t i = 0; i < base.size() && i < 8; ++i) e[i] = static_cast<uint8_t>(base[i]);
    for (size_t i = 0; i < ext.size() && i < 3; ++i) e[8 + i] = static_cast<uint8_t>(ext[i]);
    for (size_t i = fat::kEntryAttributes; i < fat::kEntrySize; ++i) e[i] = 0;
    e[fat::kEntryAttributes] = attributes;
    Put(e, fat::kEntryClusterHigh, firstCluster >> 16, 2);
    Put(e, fat::kEntryClusterLow, firstCluster & 0xFFFF, 2);
    Put(e, fat::kEntryTime, 0x6000, 2);  // 12:00
    Put(e, fat::kEntryDate, date, 2);
    Put(e, fat::kEntryFileSize, size, 4);
    return e;
  }
};

// A FAT image made by mkfs.fat, patched in place: its geometry read back from
// the boot sector, FAT entries set in every copy, entries written.
class FatImage {
 public:
  // mkfs.fat -F bits -S sectorBytes -s sectorsPerCluster -C path kib
  FatImage(const std::string& path, int bits, uint32_t sectorBytes, uint32_t sectorsPerCluster, uint64_t kib)
      : path_(path), bits_(bits) {
    ::unlink(path.c_str());
    if (!Run("PATH=\"$PATH:/usr/sbin:/sbin\" mkfs.fat -F " + std::to_string(bits) + " -S " +
             std::to_string(sectorBytes) + " -s " + std::to_string(sectorsPerCluster) + " -i 12345678 -C '" + path +
             "' " + std::to_string(kib)))
      throw std::runtime_error("mkfs.fat failed for " + path);
    ReadGeometry();
  }
  // An image made before (by mkfs.fat or mtools), FAT of `bits` bits.
  FatImage(const std::string& path, int bits) : path_(path), bits_(bits) { ReadGeometry(); }

  // Writes the first `values.size()` entries of every FAT copy (FAT16 and FAT32).
  void WriteFat(const std::vector<uint32_t>& values) {
    const unsigned width = bits_ / 8;
    Bytes fat(values.size() * width, 0);
    for (size_t i = 0; i < values.size(); ++i) Put(fat.data() + i * width, values[i], width);
    for (uint32_t f = 0; f < fats; ++f) WriteAt(path_, uint64_t{reserved + f * sectorsPerFat} * bytesPerSector, fat);
  }

 private:
  void ReadGeometry() {
    const std::string& path = path_;
    const int bits = bits_;
    Bytes boot = ReadAt(path, 0, 512);
    auto u16 = [&](size_t o) { return static_cast<uint32_t>(boot[o] | (boot[o + 1] << 8)); };
    auto u32 = [&](size_t o) { return u16(o) | (u16(o + 2) << 16); };
    bytesPerSector = u16(0x0B);
    bytesPerCluster = bytesPerSector * boot[0x0D];
    reserved = u16(0x0E);
    fats = boot[0x10];
    rootEntries = u16(0x11);
    sectorsPerFat = u16(0x16) ? u16(0x16) : u32(0x24);
    rootCluster = bits == 32 ? u32(0x2C) : 0;
    const uint32_t totalSectors = u16(0x13) ? u16(0x13) : u32(0x20);
    const uint32_t rootSectors = (rootEntries * 32 + bytesPerSector - 1) / bytesPerSector;
    const uint32_t firstData = reserved + fats * sectorsPerFat + rootSectors;
    rootOffset = uint64_t{reserved + fats * sectorsPerFat} * bytesPerSector;
    fileArea = uint64_t{firstData} * bytesPerSector;
    clusters = (totalSectors - firstData) / boot[0x0D];
  }

 public:

  uint64_t ClusterOffset(uint32_t cluster) const { return fileArea + uint64_t{cluster - 2} * bytesPerCluster; }
  // Where the root directory's entries are (its first cluster on FAT32).
  uint64_t RootOffset() const { return bits_ == 32 ? ClusterOffset(rootCluster) : rootOffset; }

  void SetFat(uint32_t cluster, uint32_t value) {
    for (uint32_t f = 0; f < fats; ++f) {
      const uint64_t base = uint64_t{reserved + f * sectorsPerFat} * bytesPerSector;
      if (bits_ == 12) {
        const uint64_t o = base + uint64_t{cluster} * 3 / 2;
        Bytes w = ReadAt(path_, o, 2);
        uint32_t word = w[0] | (w[1] << 8);
        word = (cluster & 1) ? ((word & 0x000F) | ((value & 0xFFF) << 4)) : ((word & 0xF000) | (value & 0xFFF));
        WriteAt(path_, o, Bytes{static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8)});
      } else {
        const unsigned width = bits_ / 8;
        Bytes w(width, 0);
        Put(w.data(), value, width);
        WriteAt(path_, base + uint64_t{cluster} * width, w);
      }
    }
  }
  uint32_t EndOfChain() const { return bits_ == 12 ? 0xFFF : bits_ == 16 ? 0xFFFF : 0x0FFFFFFF; }

  // Writes `entries` one after the other from byte `offset` of the image.
  void WriteEntries(uint64_t offset, const std::vector<FatDirEntry>& entries) {
    Bytes all;
    for (const FatDirEntry& e : entries) {
      Bytes one = e.Encode();
      all.insert(all.end(), one.begin(), one.end());
    }
    WriteAt(path_, offset, all);
  }
  // A directory cluster: "." and ".." and then `entries`.
  void WriteDirectory(uint32_t cluster, uint32_t parentCluster, const std::vector<FatDirEntry>& entries) {
    std::vector<FatDirEntry> all = {{".", fat::kAttrDirectory, cluster, 0}, {"..", fat::kAttrDirectory, parentCluster, 0}};
    all.insert(all.end(), entries.begin(), entries.end());
    WriteEntries(ClusterOffset(cluster), all);
  }

  const std::string& path() const { return path_; }

  uint32_t bytesPerSector = 0, bytesPerCluster = 0, reserved = 0, fats = 0, rootEntries = 0, sectorsPerFat = 0;
  uint32_t rootCluster = 0, clusters = 0;
  uint64_t rootOffset = 0, fileArea = 0;

 private:
  std::string path_;
  int bits_ = 0;
};

// The name of the deleted entry whose listed name is `listed` ("?EEP" -> "\xE5EEP").
inline std::string Deleted(const std::string& listed) { return "\xE5" + listed.substr(1); }

// A deleted folder in the root holding a chain of `levels` nested folders,
// each with one file. The folders inside are live entries of a deleted tree
// whose size fields claim `claimedClusters` clusters, and whose FAT chains
// really run that long, all through the same run of empty (sparse) clusters:
// the image is small on disk, but every level of the descent reads
// `claimedClusters` clusters. Folder k (1 .. levels) is named Lk; the file in
// the deleted folder ?EEP is FILE0.TXT, the one in Lk is FILEk.TXT.
inline FatImage MakeNestedFolderImage(const std::string& path, uint32_t sectorBytes, uint32_t sectorsPerCluster,
                                      uint32_t levels, uint32_t claimedClusters) {
  const uint64_t clusterBytes = uint64_t{sectorBytes} * sectorsPerCluster;
  const uint64_t neededClusters = 2 + 2 * uint64_t{levels} + 2 + claimedClusters + 16;
  const uint64_t kib = (neededClusters * clusterBytes + 64 * 1024 + 2 * 1024 * 1024) / 1024;
  FatImage image(path, 12, sectorBytes, sectorsPerCluster, kib);
  const uint32_t top = 2;                               // the deleted folder
  auto folder = [&](uint32_t k) { return top + k; };    // Lk
  auto data = [&](uint32_t k) { return top + levels + 1 + k; };  // FILEk.TXT
  const uint32_t shared = data(levels) + 1;             // the run every chain goes through
  if (shared + claimedClusters > image.clusters) throw std::runtime_error("nested folder image too small");

  image.WriteEntries(image.RootOffset(), {{Deleted("?EEP"), fat::kAttrDirectory, top, 0}});
  for (uint32_t k = 0; k <= levels; ++k) {
    std::vector<FatDirEntry> entries;
    if (k < levels)
      entries.push_back({"L" + std::to_string(k + 1), fat::kAttrDirectory, folder(k + 1),
                         static_cast<uint32_t>(claimedClusters * clusterBytes)});
    entries.push_back({"FILE" + std::to_string(k) + ".TXT", fat::kAttrArchive, data(k), 100});
    image.WriteDirectory(folder(k), k == 0 ? 0 : folder(k - 1), entries);
    WriteAt(path, image.ClusterOffset(data(k)), std::string(100, static_cast<char>('a' + k % 26)).data(), 100);
    if (k > 0) image.SetFat(folder(k), shared);
  }
  for (uint32_t c = shared; c + 1 < shared + claimedClusters - 1; ++c) image.SetFat(c, c + 1);
  image.SetFat(shared + claimedClusters - 2, image.EndOfChain());
  return image;
}

// A FAT16 volume (512-byte clusters) whose clusters from 10 on are `folders`
// directory clusters one after the other, each naming the next 13 as its
// subdirectories (a full cluster: ".", "..", 13 folders and one deleted file
// ?Fk.TXT). A walk that descends from every cluster it meets scans the chain
// again and again.
inline FatImage MakeFolderChainImage(const std::string& path, uint32_t folders) {
  FatImage image(path, 16, 512, 1, (uint64_t{folders} + 4200) / 2 + 2048);
  constexpr uint32_t kFirst = 10;
  for (uint32_t k = 0; k < folders; ++k) {
    std::vector<FatDirEntry> entries;
    for (uint32_t j = k + 1; j < folders && entries.size() < 13; ++j)
      entries.push_back({"D" + std::to_string(j), fat::kAttrDirectory, kFirst + j, 0});
    entries.push_back({Deleted("?F" + std::to_string(k) + ".TXT"), fat::kAttrArchive, kFirst + folders + 1, 10});
    image.WriteDirectory(kFirst + k, k == 0 ? 0 : kFirst + k - 1, entries);
  }
  return image;
}

}  // namespace hostile
