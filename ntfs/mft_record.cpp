#include "ntfs/mft_record.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "ntfs/attribute_list.h"
#include "ntfs/attributes.h"
#include "ntfs/mft_record_check.h"
#include "ntfs/mft_record_report.h"
#include "ntfs/ntfs_layout.h"
#include "ntfs/record_header.h"
#include "ntfs/volume_session.h"
#include "resources/strings.h"
#include "ui/user_interface.h"
#include "volume/checks.h"
#include "volume/raw_io.h"
#include "volume/read_report.h"

using namespace ntfs;

namespace {

// Largest record this reader accepts (the largest record size NTFS defines).
constexpr uint32_t kMaxRecordBytes = 65536;
// Reading a record may read the MFT's extension records, which may need
// others: never deeper than this.
constexpr int kMaxReadDepth = 4;

struct DepthGuard {
  explicit DepthGuard(int& depth) : depth_(depth) { ++depth_; }
  ~DepthGuard() { --depth_; }
  int& depth_;
};

bool HasSignature(const uint8_t* buffer, size_t size) { return buffer && HasFileSignature(ByteSpan(buffer, size)); }

// The reader's messages about records that should be valid: only for records
// the MFT bitmap marks in use, or before the bitmap is loaded; never on a raw volume.
bool ShouldReportBadRecord(const VolumeSession& session, uint32_t recordNumber) {
  if (session.Vcb->IsRawVolume) return false;
  return !session.mftbitmapptr.loaded() || session.mftbitmapptr.Test(recordNumber);
}

// The check of a cached record: the header check, shown with the cache's own texts.
void CheckCachedRecord(const MftRecordPtr& cached, const char* signatureText, const char* offsetText) {
  const RecordHeaderCheck header = CheckRecordHeader(cached.record());
  QCHECK_TEXT(header.signature, signatureText);
  QCHECK_TEXT(header.firstAttribute, offsetText);
}

// A cache hit for `recordNumber`, with the two checks on the cached record.
MftRecordPtr* CacheLookup(VolumeSession& session, uint32_t recordNumber) {
  if (recordNumber < kMftRecPtrSlots && session.mftrecptr[recordNumber].mftPtr()) {
    CheckCachedRecord(
        session.mftrecptr[recordNumber],
        "strncmp((char *)mftrecptr[static_cast<long>(recordNumber)].mftPtr()->MultiSectorHeader.Signature,\\\"FILE\\\",4)==0",
        "mftrecptr[static_cast<long>(recordNumber)].mftPtr()->FirstAttributeOffset < 1024");
    return &session.mftrecptr[recordNumber];
  }
  for (int i = 0; i < kLast10Slots; ++i) {
    if (session.last10mftnum[i] == recordNumber && session.last10mftptr[i].mftPtr()) {
      CheckCachedRecord(session.last10mftptr[i],
                        "strncmp((char *)last10mftptr[i].mftPtr()->MultiSectorHeader.Signature,\\\"FILE\\\",4)==0",
                        "last10mftptr[i].mftPtr()->FirstAttributeOffset < 1024");
      return &session.last10mftptr[i];
    }
  }
  for (int i = 0; i < kLast10Slots; ++i) {
    if (session.last10dirnum[i] == recordNumber && session.last10dirptr[i].mftPtr()) {
      CheckCachedRecord(session.last10dirptr[i],
                        "strncmp((char *)last10dirptr[i].mftPtr()->MultiSectorHeader.Signature,\\\"FILE\\\",4)==0",
                        "last10dirptr[i].mftPtr()->FirstAttributeOffset < 1024");
      return &session.last10dirptr[i];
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

void CacheEntry(VolumeSession& session, const MftRecordPtr& handle, uint32_t recordNumber) {
  if (recordNumber < kMftRecPtrSlots) {
    if (session.mftrecptr[recordNumber].mftPtr() != handle.mftPtr()) session.mftrecptr[recordNumber] = handle;
    return;
  }
  if (le16(handle.record(), kRecordFlags) & kRecordFlagDirectory)
    ShiftIn(session.last10dirptr, session.last10dirnum, handle, recordNumber);
  else
    ShiftIn(session.last10mftptr, session.last10mftnum, handle, recordNumber);
}

// A record buffer of `size` bytes: a parked one large enough, else a new one.
// Zeroed unless the caller fills all of it (`filled`).
PageBuffer RecordBuffer(VCB& vcb, uint32_t size, bool filled = false) {
  for (PageBuffer& parked : vcb.pLastUsedMftBuffer) {
    if (parked && BufferCapacity(parked.get()) >= size) {
      uint8_t* b = parked.release();
      if (!filled) std::memset(b, 0, size);
      return PageBuffer::Adopt(b, size);
    }
  }
  return PageBuffer(size);
}

// The extension record whose data runs map record `recordNumber` of the MFT
// (from record 0's attribute list), or 0 when record 0 maps it itself.
// `nextVcn` receives the lowest first cluster-in-file above the record's that
// another entry of the list maps (UINT64_MAX when none): the records below it
// are mapped by the same record.
uint32_t MftExtensionFor(VolumeSession& session, const MftRecordPtr& record0, uint32_t recordNumber,
                         uint64_t& nextVcn) {
  nextVcn = UINT64_MAX;
  ByteSpan list = FindAttribute(session, record0, kAttrAttributeList, nullptr, 0);
  if (list.empty()) return 0;
  const AttributeListValue value(session, list);
  const VCB& vcb = *session.Vcb;
  const uint64_t V = uint64_t{vcb.BytesPerFileRecordSegment} * recordNumber / vcb.BytesPerCluster;
  uint32_t extension = 0;
  WalkAttributeList(value.bytes(), [&](const AttributeListEntry& entry) {
    if (entry.type > kAttrData) return false;
    if (entry.type != kAttrData) return true;
    const uint64_t start = static_cast<uint64_t>(entry.startVcn);
    if (start <= V)
      extension = entry.record;
    else
      nextVcn = std::min(nextVcn, start);
    return true;
  });
  return extension;
}

}  // namespace

// ---- MftRecordHolder ----

MftRecordHolder::MftRecordHolder(VolumeSession& session, uint32_t recordNumber)
    : m_session(session), m_recordNumber(recordNumber) {
  ReadMftRecord(*this, recordNumber);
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

MftRecordPtr::MftRecordPtr(VolumeSession& session, uint32_t recordNumber) {
  if (recordNumber != 0) {
    if (MftRecordPtr* hit = CacheLookup(session, recordNumber)) {
      holder_ = hit->holder_;
      holder_->AddRef();
      return;
    }
  }
  std::unique_ptr<MftRecordHolder> holder(new MftRecordHolder(session, recordNumber));
  if (holder->m_mftPtr && !HasSignature(holder->m_mftPtr, holder->m_size)) {
    ParkRecordBuffer(*holder);
    holder->m_mftPtr = nullptr;
  }
  if (!holder->m_mftPtr) return;
  holder_ = holder.release();
  holder_->AddRef();
  CacheEntry(session, *this, recordNumber);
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

void ParkRecordBuffer(MftRecordHolder& holder) {
  QCHECK_TEXT(holder.m_mftPtr != nullptr, "&*m_mftPtr!=0");
  if (!holder.m_mftPtr) return;
  PageBuffer buffer = PageBuffer::Adopt(holder.m_mftPtr, holder.m_size);
  if (holder.m_size >= 5) std::memcpy(buffer.get(), "FREE", 5);
  PageBuffer (&slots)[4] = holder.m_session.Vcb->pLastUsedMftBuffer;
  for (PageBuffer& slot : slots) {
    if (!slot) {
      slot = std::move(buffer);
      return;
    }
  }
  QCHECK_TEXT(static_cast<bool>(slots[0]), "Vcb->pLastUsedMftBuffer[0]!=0");
  slots[0] = std::move(buffer);
}

// ---- Reading a record from the disk ----

namespace {


// The disk copy of record `recordNumber` (not 0) through the MFT's data runs;
// `lcn` receives the cluster it was read at. Empty when the MFT has no data.
PageBuffer ReadRecordThroughMft(VolumeSession& session, uint32_t recordNumber, int64_t& lcn) {
  const uint32_t size = session.Vcb->BytesPerFileRecordSegment;
  const MftDataMap map = MftDataFor(session, recordNumber);
  if (map.data.empty()) return {};
  return Find_Attr_Data(session, map.data, int64_t{size} * recordNumber, size, true, &lcn);
}

}  // namespace

MftDataMap MftDataFor(VolumeSession& session, uint32_t recordNumber) {
  MftDataMap map;
  MftRecordPtr record0 = session.mftrecptr[MASTER_FILE_TABLE_NUMBER];
  if (!record0.mftPtr()) record0 = MftRecordPtr(session, MASTER_FILE_TABLE_NUMBER);
  if (!record0.mftPtr()) return map;

  const uint32_t extension = MftExtensionFor(session, record0, recordNumber, map.nextVcn);
  if (extension > 0) {
    MftRecordPtr& mftextptr = session.mftextptr;
    if (extension < kMftRecPtrSlots && session.mftrecptr[extension].mftPtr())
      mftextptr = session.mftrecptr[extension];
    else
      mftextptr = MftRecordPtr(session, extension);
    if (!mftextptr.mftPtr()) FatalExit("Couldn't read MFT extension", "Fatal Error");
    map.holder = mftextptr;
    map.data = FindAttribute(session, map.holder, kAttrData, u"", 0);
  }
  if (map.data.empty()) {
    map.holder = record0;
    map.data = FindAttribute(session, map.holder, kAttrData, u"", 0);
  }
  return map;
}

void ReadMftRecord(MftRecordHolder& holder, uint32_t recordNumber) {
  // There is no system record query on this platform: every record comes
  // from the disk copy.
  VolumeSession& session = holder.m_session;
  VCB& vcb = *session.Vcb;
  const uint32_t size = vcb.BytesPerFileRecordSegment;
  if (size == 0) throw OutOfMemory("Can't allocate memory to read attr data");
  if (size > kMaxRecordBytes || vcb.BytesPerCluster == 0) return;
  if (session.mftReadDepth >= kMaxReadDepth) return;
  DepthGuard depth(session.mftReadDepth);

  PageBuffer buffer;
  int64_t lcn = 0;  // the cluster the record's bytes were read at
  if (recordNumber == 0) {
    session.mftextptr.reset();
    buffer = RecordBuffer(vcb, size);
    lcn = vcb.MftStartLcn;
    int64_t offset;
    if (__builtin_mul_overflow(int64_t{vcb.BytesPerCluster}, vcb.MftStartLcn, &offset)) offset = -1;  // no such place
    Report(ReadVolumeBytes(vcb, offset, buffer.get(), size), ReadSite::Bytes(vcb));
  } else if (session.mftBatch.Holds(recordNumber)) {
    // Read ahead with its neighbours: the bytes a read of its own would give.
    buffer = RecordBuffer(vcb, size, true);
    std::memcpy(buffer.get(), session.mftBatch.RawRecord(recordNumber).data(), size);
    lcn = session.mftBatch.StartLcn(recordNumber);
  } else {
    buffer = ReadRecordThroughMft(session, recordNumber, lcn);
    if (!buffer) return;
  }

  holder.m_size = size;
  const RecordCheck check = CheckMftRecord(MutableByteSpan(buffer.get(), size), vcb.IsRawVolume);
  ReportMftRecordCheck(check, recordNumber, lcn, ShouldReportBadRecord(session, recordNumber));
  // A discarded record keeps its buffer here; the handle's constructor parks it.
  if (check.verdict == RecordVerdict::Empty || check.verdict == RecordVerdict::FixupLength) {
    holder.m_mftPtr = buffer.release();
    ParkRecordBuffer(holder);
    holder.m_mftPtr = nullptr;
    return;
  }
  holder.m_mftPtr = buffer.release();
}
