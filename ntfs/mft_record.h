// MFT records: reading record N of the MFT, the reference-counted handle that
// shares one record buffer, the record caches and the spare buffers.
//
// A record is read from the disk through the MFT's own data runs (following
// record 0's attribute list into the extension record that maps it), checked
// and repaired (update-sequence fixups). Records 0 to 99, the last ten files
// and the last ten directories stay cached in the volume session; buffers of
// dead records are parked in the session's Vcb's four spare slots for reuse.
#pragma once

#include <cstdint>

#include "base/le_reader.h"
#include "volume/vcb.h"

class VolumeSession;

// The shared owner of one record buffer. Made only by MftRecordPtr.
class MftRecordHolder {
 public:
  // Reads record `recordNumber` of `session`'s volume (ReadMftRecord);
  // m_mftPtr stays null when that failed.
  MftRecordHolder(VolumeSession& session, uint32_t recordNumber);
  // Parks the buffer (ParkRecordBuffer).
  virtual ~MftRecordHolder();
  MftRecordHolder(const MftRecordHolder&) = delete;
  MftRecordHolder& operator=(const MftRecordHolder&) = delete;

  // Throw std::runtime_error "reference count below zero" on misuse;
  // Release destroys the holder when the count reaches 0.
  void AddRef();
  void Release();

  VolumeSession& m_session;     // the volume the record belongs to
  int32_t m_refCount = 0;
  uint8_t* m_mftPtr = nullptr;  // the record buffer (AllocBuffer), or null
  uint32_t m_size = 0;          // bytes of the record buffer that hold the record
  uint32_t m_recordNumber = 0;
};

// A counted handle to one MFT record.
class MftRecordPtr {
 public:
  MftRecordPtr() = default;
  // A handle to record `recordNumber`: from the caches when it is there (never
  // for record 0, which is always read anew), else read from the disk. Empty
  // when the record could not be read or is not a valid "FILE" record.
  MftRecordPtr(VolumeSession& session, uint32_t recordNumber);
  MftRecordPtr(const MftRecordPtr& other);
  MftRecordPtr& operator=(const MftRecordPtr& other);
  ~MftRecordPtr();

  // The record buffer, or null when the handle is empty.
  uint8_t* mftPtr() const;
  // The record's bytes (m_size of them); empty when the handle is empty.
  ByteSpan record() const;
  // The holder; throws std::runtime_error "Dereference of null smartptr2" when empty.
  MftRecordHolder* operator->() const;
  MftRecordHolder& operator*() const;
  bool empty() const { return mftPtr() == nullptr; }
  // Drops the reference (the handle becomes empty).
  void reset();
  // Adopts a holder (adds a reference).
  explicit MftRecordPtr(MftRecordHolder* holder);

 private:
  MftRecordHolder* holder_ = nullptr;
};

// Sizes of the record caches of a volume session (ntfs/volume_session.h).
constexpr int kMftRecPtrSlots = 100;
constexpr int kLast10Slots = 10;

// Fills holder.m_mftPtr with record `recordNumber` of the holder's volume read
// from the disk copy, checked and with its fixups applied; leaves it null when
// the record is absent or unreadable, with the messages of the MFT reader
// (shown only for records the MFT bitmap marks in use, or before the bitmap is
// loaded; none on a raw volume). Used by the MftRecordHolder constructor.
void ReadMftRecord(MftRecordHolder& holder, uint32_t recordNumber);

// Where the bytes of record `recordNumber` (not 0) lie: the MFT's unnamed data
// attribute whose runs map it, in record 0 or in the extension record that
// record 0's attribute list names for it (which becomes the session's
// mftextptr). Records whose first cluster-in-file is below `nextVcn` are
// mapped by the same attribute. `data` is empty when the MFT has no data.
struct MftDataMap {
  MftRecordPtr holder;  // keeps the record holding `data` alive
  ByteSpan data;
  uint64_t nextVcn = UINT64_MAX;
};
MftDataMap MftDataFor(VolumeSession& session, uint32_t recordNumber);

// Moves the holder's buffer to its session's Vcb's spare slots (the fifth
// replaces and releases slot 0) after writing "FREE" and a zero byte at its
// start. The caller clears the holder's pointer.
void ParkRecordBuffer(MftRecordHolder& holder);

// The record number an MFT reference names (its low 32 bits).
inline uint32_t RecordNumberOf(uint64_t reference) { return static_cast<uint32_t>(reference); }
