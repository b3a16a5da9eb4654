// Builders of NTFS records and attributes for the record and attribute tests,
// and a volume in a temporary file with a Vcb set up for it.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ntfs/mft_record.h"
#include "ntfs/ntfs_layout.h"
#include "ntfs/volume_session.h"
#include "volume/raw_io.h"
#include "volume/vcb.h"

namespace ntfs_test {

using Bytes = std::vector<uint8_t>;

// Stores the low `width` bytes of `value`, lowest first, and grows `b` with zeros when the field
// ends past it: Put(b, 2, 0x1234, 2) on an empty `b` gives 00 00 34 12. `width` must not exceed 8,
// the size of `value`.
inline void Put(Bytes& b, size_t offset, uint64_t value, unsigned width) {
  if (b.size() < offset + width) b.resize(offset + width);
  for (unsigned i = 0; i < width; ++i) b[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}
inline void Put16(Bytes& b, size_t offset, uint64_t v) { Put(b, offset, v, 2); }
inline void Put32(Bytes& b, size_t offset, uint64_t v) { Put(b, offset, v, 4); }
inline void Put64(Bytes& b, size_t offset, uint64_t v) { Put(b, offset, v, 8); }
// Unlike Put this neither grows nor checks the buffer: `offset + 1` must already lie inside it.
inline uint16_t Get16(const Bytes& b, size_t offset) { return static_cast<uint16_t>(b[offset] | (b[offset + 1] << 8)); }

inline size_t Align8(size_t n) { return (n + 7) & ~size_t{7}; }

// Writes UTF-16 units without a terminator; readers depend on the name length byte the callers
// set, which counts units, not bytes.
inline void PutName(Bytes& b, size_t offset, const std::u16string& name) {
  for (size_t i = 0; i < name.size(); ++i) Put16(b, offset + 2 * i, name[i]);
}

// A resident attribute: header, name, value.
inline Bytes ResidentAttr(uint32_t type, const Bytes& value, const std::u16string& name = u"", uint16_t flags = 0) {
  using namespace ntfs;
  const size_t valueOffset = Align8(kAttrResidentHeaderSize + 2 * name.size());
  // The record length takes in the padding, so an attribute placed right after this one starts on
  // an 8-byte boundary; the value length below stays exact.
  Bytes a(Align8(valueOffset + value.size()), 0);
  Put32(a, kAttrTypeCode, type);
  Put32(a, kAttrRecordLength, a.size());
  a[kAttrFormCode] = 0;
  a[kAttrNameLength] = static_cast<uint8_t>(name.size());
  Put16(a, kAttrNameOffset, kAttrResidentHeaderSize);
  Put16(a, kAttrFlags, flags);
  Put32(a, kAttrResidentValueLength, value.size());
  Put16(a, kAttrResidentValueOffset, valueOffset);
  PutName(a, kAttrResidentHeaderSize, name);
  // The data pointer of an empty vector may be null, which memcpy must not be given even for zero
  // bytes.
  if (!value.empty()) std::memcpy(a.data() + valueOffset, value.data(), value.size());
  return a;
}

// A non-resident attribute with the given run list (without its end byte).
inline Bytes NonResidentAttr(uint32_t type, const Bytes& runs, int64_t firstVcn, int64_t dataSize,
                             const std::u16string& name = u"", uint16_t flags = 0, uint8_t unitShift = 0) {
  using namespace ntfs;
  const size_t runOffset = Align8(kAttrNonResidentHeaderSize + 2 * name.size());
  // The extra byte stays zero and ends the run list, so `runs` must come without its terminator.
  // Five bytes of runs need six, which the rounding then pads.
  Bytes a(Align8(runOffset + runs.size() + 1), 0);
  Put32(a, kAttrTypeCode, type);
  Put32(a, kAttrRecordLength, a.size());
  a[kAttrFormCode] = 1;
  a[kAttrNameLength] = static_cast<uint8_t>(name.size());
  Put16(a, kAttrNameOffset, kAttrNonResidentHeaderSize);
  Put16(a, kAttrFlags, flags);
  Put64(a, kAttrFirstVcn, static_cast<uint64_t>(firstVcn));
  Put16(a, kAttrRunListOffset, runOffset);
  // A power of two, in clusters: 4 means compression units of 16 clusters, 0 an attribute without
  // them.
  a[kAttrCompressionUnit] = unitShift;
  // All three sizes get the same number, so the allocated size is not rounded up to whole
  // clusters.
  Put64(a, kAttrAllocatedSize, static_cast<uint64_t>(dataSize));
  Put64(a, kAttrDataSize, static_cast<uint64_t>(dataSize));
  Put64(a, kAttrValidDataLength, static_cast<uint64_t>(dataSize));
  PutName(a, kAttrNonResidentHeaderSize, name);
  if (!runs.empty()) std::memcpy(a.data() + runOffset, runs.data(), runs.size());
  return a;
}

// One attribute-list entry.
inline Bytes ListEntry(uint32_t type, uint32_t record, int64_t startVcn, const std::u16string& name = u"") {
  using namespace ntfs;
  // The name follows the 0x1A fixed bytes directly: an unnamed entry takes 26 bytes, padded to 32,
  // and a four-letter name makes it 34, padded to 40.
  Bytes e(Align8(0x1A + 2 * name.size()), 0);
  Put32(e, kListEntryType, type);
  Put16(e, kListEntryLength, e.size());
  e[kListEntryNameLength] = static_cast<uint8_t>(name.size());
  e[kListEntryNameOffset] = 0x1A;
  Put64(e, kListEntryStartVcn, static_cast<uint64_t>(startVcn));
  // A file reference holds the record number in the low 48 bits and the sequence number above
  // them. The 1 matches the sequence number MakeRecord writes; record 5 becomes
  // 0x0001000000000005.
  Put64(e, kListEntryRecord, record | (uint64_t{1} << 48));
  PutName(e, 0x1A, name);
  return e;
}

inline Bytes Concat(const std::vector<Bytes>& parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A record of `size` bytes with the attributes in order and the end marker,
// update-sequence array at 48. With `protect` the stride tails carry the
// sequence number as on disk (the fixups still to be applied).
inline Bytes MakeRecord(uint32_t size, const std::vector<Bytes>& attributes, uint16_t flags = 1,
                        uint32_t recordNumber = 0, bool protect = true) {
  using namespace ntfs;
  Bytes r(size, 0);
  std::memcpy(r.data(), "FILE", 4);
  // One entry per 512-byte stride plus one for the sequence number itself, so `size` should be a
  // multiple of 512. A 1024-byte record has 3 entries, ending at 54, and its first attribute
  // starts at 56.
  const uint16_t count = static_cast<uint16_t>(size / 512 + 1);
  Put16(r, kRecordFixupOffset, 48);
  Put16(r, kRecordFixupCount, count);
  Put16(r, kRecordSequenceNumber, 1);
  Put16(r, kRecordLinkCount, 1);
  const size_t first = Align8(48 + 2 * count);
  Put16(r, kRecordFirstAttribute, first);
  Put16(r, kRecordFlags, flags);
  Put32(r, kRecordBytesAllocated, size);
  Put32(r, kRecordNumberField, recordNumber);
  size_t pos = first;
  for (const Bytes& a : attributes) {
    // This copy does not grow the record: the attributes and the 8 bytes after them must fit in
    // `size`.
    std::memcpy(r.data() + pos, a.data(), a.size());
    pos += a.size();
  }
  Put32(r, pos, kAttrEnd);
  // Counts the 4-byte end marker and the 4 bytes after it: one 32-byte attribute at 56 puts the
  // marker at 88 and makes 96 bytes in use.
  Put32(r, kRecordBytesInUse, pos + 8);
  // Has to come last, as it swaps out bytes of the finished record. Each stride's last two bytes
  // are saved in the array before the sequence number replaces them: in a 1024-byte record those
  // at 510 go to 50 and those at 1022 to 52. Without `protect` the tails keep their real data and
  // the array entries stay zero.
  if (protect) {
    const uint16_t usn = 0x0007;
    Put16(r, 48, usn);
    for (uint16_t i = 1; i < count; ++i) {
      Put16(r, 48 + 2 * i, Get16(r, 512 * i - 2));
      Put16(r, 512 * i - 2, usn);
    }
  }
  return r;
}

// A volume image in a temporary file, open for reading, with a volume session
// whose Vcb describes it. The destructor empties the record caches and closes
// the file.
class VolumeFile {
 public:
  VolumeFile(const Bytes& image, uint32_t bytesPerCluster, uint32_t recordSize, int64_t mftStartLcn,
             bool raw = false) {
    // mkstemp fills in the X's in place, so this must be a writable array, and the path is copied
    // only afterwards.
    char name[] = "/tmp/quorvel-ntfs-XXXXXX";
    fd_ = ::mkstemp(name);
    path_ = name;
    if (fd_ >= 0) {
      [[maybe_unused]] ssize_t n = ::write(fd_, image.data(), image.size());
    }
    VCB* Vcb = session_.Vcb.get();
    Vcb->BytesPerSector = 512;
    Vcb->BytesPerCluster = bytesPerCluster;
    Vcb->BytesPerFileRecordSegment = recordSize;
    Vcb->MftStartLcn = mftStartLcn;
    // Whole units only: a 10000-byte image with 4096-byte clusters has 2 clusters and 19 sectors.
    Vcb->TotalClusters = static_cast<int64_t>(image.size() / bytesPerCluster);
    Vcb->NumberSectors = static_cast<int64_t>(image.size() / 512);
    Vcb->IsRawVolume = raw;
    Vcb->IsFatVolume = false;
    Vcb->hVolume = fd_;
  }
  // Opens an existing NTFS image and sets up the Vcb from its boot sector.
  explicit VolumeFile(const std::string& path) : path_(path), owned_(false) {
    fd_ = ::open(path.c_str(), O_RDONLY);
    // Zeroed so that a failed open yields a geometry of zeros instead of stray stack bytes.
    uint8_t boot[512] = {};
    if (fd_ >= 0) {
      [[maybe_unused]] ssize_t n = ::pread(fd_, boot, sizeof boot, 0);
    }
    auto le = [&](size_t off, unsigned width) {
      uint64_t v = 0;
      for (unsigned i = 0; i < width; ++i) v |= uint64_t{boot[off + i]} << (8 * i);
      return v;
    };
    VCB* Vcb = session_.Vcb.get();
    Vcb->BytesPerSector = static_cast<uint32_t>(le(0x0B, 2));
    Vcb->BytesPerCluster = Vcb->BytesPerSector * boot[0x0D];
    Vcb->NumberSectors = static_cast<int64_t>(le(0x28, 8));
    Vcb->MftStartLcn = static_cast<int64_t>(le(0x30, 8));
    Vcb->Mft2StartLcn = static_cast<int64_t>(le(0x38, 8));
    // The byte is signed: zero or more counts clusters per record, while a negative value is a
    // power of two in bytes. 0xF6 is -10, giving 1024-byte records even where a cluster is larger.
    const int8_t code = static_cast<int8_t>(boot[0x40]);
    Vcb->BytesPerFileRecordSegment = code >= 0 ? code * Vcb->BytesPerCluster : 1u << -code;
    // The check avoids a division by zero when the boot sector could not be read.
    Vcb->TotalClusters = Vcb->BytesPerCluster ? Vcb->NumberSectors * Vcb->BytesPerSector / Vcb->BytesPerCluster : 0;
    Vcb->IsRawVolume = false;
    Vcb->IsFatVolume = false;
    Vcb->hVolume = fd_;
  }
  ~VolumeFile() {
    // Done while the descriptor is still open; the session itself is destroyed only after this
    // body has run.
    session_.EmptyRecordCaches();
    session_.Vcb->hVolume = 0;  // closed here, not by the session
    if (fd_ >= 0) ::close(fd_);
    if (owned_) ::unlink(path_.c_str());
  }
  // A copy would close the same descriptor and unlink the same file a second time.
  VolumeFile(const VolumeFile&) = delete;
  VolumeFile& operator=(const VolumeFile&) = delete;
  // Lent to the caller: the descriptor stays owned by this object and ends with it.
  HANDLE handle() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  VolumeSession& session() { return session_; }
  VCB& vcb() { return *session_.Vcb; }

 private:
  VolumeSession session_;
  std::string path_;
  int fd_ = -1;
  // True for the temporary file, which the destructor deletes; the constructor taking a path
  // clears it so that an existing image survives.
  bool owned_ = true;
};

}  // namespace ntfs_test

namespace ntfs_test {

// A scratch directory under /tmp, removed with its contents at the end.
class ScratchDirForNtfs {
 public:
  ScratchDirForNtfs() {
    char name[] = "/tmp/quorvel-ntfs-dir-XXXXXX";
    // On failure `path_` stays empty, which callers can see through path() and which keeps the
    // destructor from running rm.
    if (::mkdtemp(name)) path_ = name;
  }
  ~ScratchDirForNtfs() {
    if (!path_.empty()) [[maybe_unused]] int rc = std::system(("rm -rf '" + path_ + "'").c_str());
  }
  ScratchDirForNtfs(const ScratchDirForNtfs&) = delete;
  ScratchDirForNtfs& operator=(const ScratchDirForNtfs&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace ntfs_test
