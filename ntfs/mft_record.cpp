#include "ntfs/mft_record.h"

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "ntfs/attributes.h"
#include "ntfs/fixups.h"
#include "ntfs/ntfs_layout.h"
#include "ntfs/volume_load.h"
#include "resources/strings.h"
#include "ui/user_interface.h"
#include "volume/checks.h"
#include "volume/raw_io.h"

using namespace ntfs;

MftRecordPtr mftrecptr[kMftRecPtrSlots];
MftRecordPtr last10mftptr[kLast10Slots];
int64_t last10mftnum[kLast10Slots] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
MftRecordPtr last10dirptr[kLast10Slots];
int64_t last10dirnum[kLast10Slots] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
MftRecordPtr mftextptr;

namespace {

// Largest record this reader accepts (the largest record size NTFS defines).
constexpr uint32_t kMaxRecordBytes = 65536;
// Reading a record may read the MFT's extension records, which may need
// others: never deeper than this.
constexpr int kMaxReadDepth = 4;
int readDepth = 0;

struct DepthGuard {
  DepthGuard() { ++readDepth; }
  ~DepthGuard() { --readDepth; }
};

struct FreeBufferDeleter {
  void operator()(uint8_t* p) const { FreeBuffer(p); }
};
using BufferPtr = std::unique_ptr<uint8_t, FreeBufferDeleter>;

bool HasFileSignature(const uint8_t* buffer, size_t size) {
  return buffer && size >= 4 && std::memcmp(buffer, "FILE", 4) == 0;
}

// The first four bytes of a record as text (up to a zero byte).
std::string Eyecatcher(const uint8_t* buffer) { return std::string(reinterpret_cast<const char*>(buffer), strnlen(reinterpret_cast<const char*>(buffer), 4)); }

// The reader's messages about records that should be valid: only for records
// the MFT bitmap marks in use, or before the bitmap is loaded; never on a raw volume.
bool ShouldReportBadRecord(uint32_t recordNumber) {
  if (Vcb->IsRawVolume) return false;
  return mftbitmapptr.words == nullptr || mftbitmapptr.Test(recordNumber);
}

void ShowRecordBox(const std::string& text, const char* caption) {
  OwnerlessMessageBox(text, caption, MB_OK | MB_SETFOREGROUND);
}

// A cache hit for `recordNumber`, with the two checks on the cached record.
MftRecordPtr* CacheLookup(uint32_t recordNumber) {
  if (recordNumber < kMftRecPtrSlots && mftrecptr[recordNumber].mftPtr()) {
    ByteSpan r = mftrecptr[recordNumber].record();
    QCHECK_TEXT(HasFileSignature(r.data(), r.size()),
                "strncmp((char *)mftrecptr[static_cast<long>(recordNumber)].mftPtr()->MultiSectorHeader.Signature,\\\"FILE\\\",4)==0");
    QCHECK_TEXT(le16(r, kRecordFirstAttribute) < 1024,
                "mftrecptr[static_cast<long>(recordNumber)].mftPtr()->FirstAttributeOffset < 1024");
    return &mftrecptr[recordNumber];
  }
  for (int i = 0; i < kLast10Slots; ++i) {
    if (last10mftnum[i] == recordNumber && last10mftptr[i].mftPtr()) {
      ByteSpan r = last10mftptr[i].record();
      QCHECK_TEXT(HasFileSignature(r.data(), r.size()),
                  "strncmp((char *)last10mftptr[i].mftPtr()->MultiSectorHeader.Signature,\\\"FILE\\\",4)==0");
      QCHECK_TEXT(le16(r, kRecordFirstAttribute) < 1024, "last10mftptr[i].mftPtr()->FirstAttributeOffset < 1024");
      return &last10mftptr[i];
    }
  }
  for (int i = 0; i < kLast10Slots; ++i) {
    if (last10dirnum[i] == recordNumber && last10dirptr[i].mftPtr()) {
      ByteSpan r = last10dirptr[i].record();
      QCHECK_TEXT(HasFileSignature(r.data(), r.size()),
                  "strncmp((char *)last10dirptr[i].mftPtr()->MultiSectorHeader.Signature,\\\"FILE\\\",4)==0");
      QCHECK_TEXT(le16(r, kRecordFirstAttribute) < 1024, "last10dirptr[i].mftPtr()->FirstAttributeOffset < 1024");
      return &last10dirptr[i];
    }
  }
  return nullptr;
}

void ShiftIn(MftRecordPtr (&ptrs)[kLast10Slots], int64_t (&nums)[kLast10Slots], const MftRecordPtr& handle,
             uint32_t recordNumber) {
  for (int i = kLast10Slots - 1; i > 0; --i) {
    ptrs[i] = ptrs[i - 1];
    nums[i] = nums[i - 1];
  }
  ptrs[0] = handle;
  nums[0] = recordNumber;
}

void CacheEntry(const MftRecordPtr& handle, uint32_t recordNumber) {
  if (recordNumber < kMftRecPtrSlots) {
    if (mftrecptr[recordNumber].mftPtr() != handle.mftPtr()) mftrecptr[recordNumber] = handle;
    return;
  }
  if (le16(handle.record(), kRecordFlags) & kRecordFlagDirectory)
    ShiftIn(last10dirptr, last10dirnum, handle, recordNumber);
  else
    ShiftIn(last10mftptr, last10mftnum, handle, recordNumber);
}

// A record buffer: a parked one large enough, else a new one.
uint8_t* RecordBuffer(uint32_t size) {
  for (uint8_t*& parked : Vcb->pLastUsedMftBuffer) {
    if (parked && BufferCapacity(parked) >= size) {
      uint8_t* b = parked;
      parked = nullptr;
      std::memset(b, 0, size);
      return b;
    }
  }
  return AllocBuffer(size);
}

// The extension record whose data runs map record `recordNumber` of the MFT
// (from record 0's attribute list), or 0 when record 0 maps it itself.
uint32_t MftExtensionFor(HANDLE volume, const MftRecordPtr& record0, uint32_t recordNumber) {
  ByteSpan list = FindAttribute(record0, volume, kAttrAttributeList, nullptr, 0);
  if (list.empty()) return 0;
  BufferPtr owned;
  ByteSpan entries;
  if (AttrIsNonResident(list)) {
    int64_t size = Get_Attr_Datasize(list);
    if (size <= 0) return 0;
    if (size > kMaxAttributeListBytes) size = kMaxAttributeListBytes;
    owned.reset(Find_Attr_Data(volume, list, 0, static_cast<uint32_t>(size), true));
    if (!owned) return 0;
    entries = ByteSpan(owned.get(), static_cast<size_t>(size));
  } else {
    entries = ResidentValue(list);
  }
  const uint64_t V = uint64_t{Vcb->BytesPerFileRecordSegment} * recordNumber / Vcb->BytesPerCluster;
  uint32_t extension = 0;
  size_t pos = 0;
  while (Fits(entries, pos, kListEntryMinimum)) {
    const uint32_t type = le32(entries, pos + kListEntryType);
    if (type == kAttrEnd || type > kAttrData) break;
    const uint16_t length = le16(entries, pos + kListEntryLength);
    if (length < kListEntryMinimum || !Fits(entries, pos, length)) break;
    if (type == kAttrData && le64(entries, pos + kListEntryStartVcn) <= V)
      extension = RecordNumberOf(le64(entries, pos + kListEntryRecord));
    pos += length;
  }
  return extension;
}

}  // namespace

// ---- MftRecordHolder ----

MftRecordHolder::MftRecordHolder(HANDLE volume, uint32_t recordNumber, bool readFromDisk)
    : m_recordNumber(recordNumber) {
  ReadMftRecord(*this, volume, recordNumber, readFromDisk);
}

MftRecordHolder::~MftRecordHolder() {
  if (m_mftPtr) {
    ParkRecordBuffer(*this);
    m_mftPtr = nullptr;
  }
}

void MftRecordHolder::AddRef() {
  if (m_refCount < 0) throw std::runtime_error("reference count below zero");
  ++m_refCount;
}

void MftRecordHolder::Release() {
  if (m_refCount < 1) throw std::runtime_error("reference count below zero");
  if (--m_refCount == 0) delete this;
}

// ---- MftRecordPtr ----

MftRecordPtr::MftRecordPtr(HANDLE volume, uint32_t recordNumber, bool readFromDisk) {
  if (recordNumber != 0) {
    if (MftRecordPtr* hit = CacheLookup(recordNumber)) {
      holder_ = hit->holder_;
      holder_->AddRef();
      return;
    }
  }
  std::unique_ptr<MftRecordHolder> holder(new MftRecordHolder(volume, recordNumber, readFromDisk));
  if (holder->m_mftPtr && !HasFileSignature(holder->m_mftPtr, holder->m_size)) {
    ParkRecordBuffer(*holder);
    holder->m_mftPtr = nullptr;
  }
  if (!holder->m_mftPtr) return;
  holder_ = holder.release();
  holder_->AddRef();
  CacheEntry(*this, recordNumber);
}

MftRecordPtr::MftRecordPtr(MftRecordHolder* holder) : holder_(holder) {
  if (holder_) holder_->AddRef();
}

MftRecordPtr::MftRecordPtr(const MftRecordPtr& other) : holder_(other.holder_) {
  if (holder_) holder_->AddRef();
}

MftRecordPtr& MftRecordPtr::operator=(const MftRecordPtr& other) {
  if (other.holder_) other.holder_->AddRef();
  MftRecordHolder* old = holder_;
  holder_ = other.holder_;
  if (old) old->Release();
  return *this;
}

MftRecordPtr::~MftRecordPtr() { reset(); }

void MftRecordPtr::reset() {
  MftRecordHolder* old = holder_;
  holder_ = nullptr;
  if (old) old->Release();
}

uint8_t* MftRecordPtr::mftPtr() const { return holder_ ? holder_->m_mftPtr : nullptr; }

ByteSpan MftRecordPtr::record() const {
  if (!holder_ || !holder_->m_mftPtr) return {};
  return ByteSpan(holder_->m_mftPtr, holder_->m_size);
}

MftRecordHolder* MftRecordPtr::operator->() const {
  if (!holder_) throw std::runtime_error("Dereference of null smartptr2");
  return holder_;
}

MftRecordHolder& MftRecordPtr::operator*() const { return *operator->(); }

// ---- Caches ----

void EmptyRecordCaches() {
  for (MftRecordPtr& p : mftrecptr) p.reset();
  for (int i = 0; i < kLast10Slots; ++i) {
    last10mftptr[i].reset();
    last10mftnum[i] = -1;
    last10dirptr[i].reset();
    last10dirnum[i] = -1;
  }
  mftextptr.reset();
  ForgetDecompressedUnit();
}

void ParkRecordBuffer(MftRecordHolder& holder) {
  QCHECK_TEXT(holder.m_mftPtr != nullptr, "&*m_mftPtr!=0");
  if (!holder.m_mftPtr) return;
  if (!Vcb) {
    FreeBuffer(holder.m_mftPtr);
    return;
  }
  uint8_t* buffer = holder.m_mftPtr;
  if (holder.m_size >= 5) std::memcpy(buffer, "FREE", 5);
  for (uint8_t*& slot : Vcb->pLastUsedMftBuffer) {
    if (!slot) {
      slot = buffer;
      return;
    }
  }
  QCHECK_TEXT(Vcb->pLastUsedMftBuffer[0] != nullptr, "Vcb->pLastUsedMftBuffer[0]!=0");
  FreeBuffer(Vcb->pLastUsedMftBuffer[0]);
  Vcb->pLastUsedMftBuffer[0] = buffer;
}

// ---- Reading a record from the disk ----

void ReadMftRecord(MftRecordHolder& holder, HANDLE volume, uint32_t recordNumber, bool readFromDisk) {
  // There is no system record query on this platform: every record comes
  // from the disk copy, whatever `readFromDisk` says.
  (void)readFromDisk;
  if (!Vcb) return;
  const uint32_t size = Vcb->BytesPerFileRecordSegment;
  if (size == 0) throw OutOfMemory("Can't allocate memory to read attr data");
  if (size > kMaxRecordBytes || Vcb->BytesPerCluster == 0) return;
  if (readDepth >= kMaxReadDepth) return;
  DepthGuard depth;

  BufferPtr buffer;
  int64_t lcn = 0;  // the cluster the record's bytes were read at
  if (recordNumber == 0) {
    mftextptr.reset();
    buffer.reset(RecordBuffer(size));
    lcn = Vcb->MftStartLcn;
    int64_t offset;
    if (__builtin_mul_overflow(int64_t{Vcb->BytesPerCluster}, Vcb->MftStartLcn, &offset) || offset < 0) {
      SetLastError(EINVAL);
      ShowLastError();
    } else if (ReadVolumeBytes(volume, offset, buffer.get(), size) < 0) {
      ShowLastError();
    }
  } else {
    MftRecordPtr record0 = mftrecptr[MASTER_FILE_TABLE_NUMBER];
    if (!record0.mftPtr()) record0 = MftRecordPtr(volume, MASTER_FILE_TABLE_NUMBER, readFromDisk);
    if (!record0.mftPtr()) return;

    ByteSpan data;
    MftRecordPtr dataHolder = record0;
    const uint32_t extension = MftExtensionFor(volume, record0, recordNumber);
    if (extension > 0) {
      if (extension < kMftRecPtrSlots && mftrecptr[extension].mftPtr())
        mftextptr = mftrecptr[extension];
      else
        mftextptr = MftRecordPtr(volume, extension, readFromDisk);
      if (!mftextptr.mftPtr()) FatalExit("Couldn't read MFT extension", "Fatal Error");
      dataHolder = mftextptr;
      data = FindAttribute(dataHolder, volume, kAttrData, u"", 0);
    }
    if (data.empty()) {
      dataHolder = record0;
      data = FindAttribute(dataHolder, volume, kAttrData, u"", 0);
    }
    if (data.empty()) return;
    buffer.reset(Find_Attr_Data(volume, data, int64_t{size} * recordNumber, size, true));
    lcn = LastAttrDataStartLcn();
    if (!buffer) return;
  }

  holder.m_size = size;
  MutableByteSpan record(buffer.get(), size);
  ByteSpan r(record.data(), record.size());
  uint16_t fixupOffset = le16(r, kRecordFixupOffset);
  uint16_t fixupCount = le16(r, kRecordFixupCount);

  // Checks on the disk copy. A discarded record keeps its buffer here; the
  // handle's constructor parks it.
  if (Vcb->IsRawVolume && r[0] == 0 && fixupOffset == 0 && fixupCount == 0) {
    holder.m_mftPtr = buffer.release();
    ParkRecordBuffer(holder);
    holder.m_mftPtr = nullptr;
    return;
  }
  if (!HasFileSignature(r.data(), r.size())) {
    if (ShouldReportBadRecord(recordNumber))
      ShowRecordBox(FormatText("Read MFT: not an MFT, mft num = %d at LCN %d, eyecatcher=%s", static_cast<int>(recordNumber),
                               static_cast<int>(lcn), Eyecatcher(r.data()).c_str()),
                    "Tried to read an MFT record");
    holder.m_mftPtr = buffer.release();
    return;
  }
  if (fixupOffset == 0) {
    fixupOffset = kFixupOffsetOld;
    put_le16(record, kRecordFixupOffset, fixupOffset);
  }
  if (fixupOffset != kFixupOffsetOld && fixupOffset != kFixupOffsetNew) {
    ShowRecordBox(FormatText("Read MFT: Fixup offset different from expected, mft num = %d at LCN %d, fixup=%ld len %ld",
                             static_cast<int>(recordNumber), static_cast<int>(lcn), static_cast<long>(fixupOffset),
                             static_cast<long>(fixupCount)),
                  "Unexpected fixup offset in MFT");
    fixupOffset = kFixupOffsetOld;
    put_le16(record, kRecordFixupOffset, fixupOffset);
  }
  // Update-sequence strides are 512 bytes on every NTFS volume, whatever its sector size.
  const uint16_t expectedCount = static_cast<uint16_t>(size / kFixupStride + 1);
  if (fixupCount == 0) {
    fixupCount = expectedCount;
    put_le16(record, kRecordFixupCount, fixupCount);
  }
  if (fixupCount != expectedCount) {
    ShowRecordBox(FormatText("Read MFT: Fixup length wrong, mft num = %d at LCN %d, fixup=%d len %d",
                             static_cast<int>(recordNumber), static_cast<int>(lcn), static_cast<int>(fixupOffset),
                             static_cast<int>(fixupCount)),
                  "Unexpected fixup length in MFT");
    holder.m_mftPtr = buffer.release();
    ParkRecordBuffer(holder);
    holder.m_mftPtr = nullptr;
    return;
  }
  ApplyFixups(record);
  if (!HasFileSignature(r.data(), r.size()) && ShouldReportBadRecord(recordNumber))
    ShowRecordBox(FormatText("Read MFT with bad fixups, mft num = %d at LCN %d, eyecatcher=%s", static_cast<int>(recordNumber),
                             static_cast<int>(lcn), Eyecatcher(r.data()).c_str()),
                  "Tried to read an MFT record");
  holder.m_mftPtr = buffer.release();
}
