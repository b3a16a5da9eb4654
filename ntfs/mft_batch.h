// Reading the MFT ahead: consecutive records read from the disk in one batch
// (256 KiB: large enough that the reads cost little, small enough that the
// buffer touches few fresh pages) into one reusable buffer, so that a scan of many records makes
// one system call per batch instead of one per record.
//
// The batch holds the records' bytes as they lie on the disk, before their
// fixups. The MFT reader (ReadMftRecord) copies a record it holds instead of
// reading it, and checks and repairs the copy as it would a record of its own
// reading: the bytes, the cluster named in its messages and every verdict are
// the same. The batch lives in the volume session; the NTFS scan fills it.
#pragma once

#include <cstdint>
#include <vector>

#include "ntfs/runlist.h"
#include "base/le_reader.h"
#include "volume/page_buffer.h"
#include "volume/vcb.h"

class VolumeSession;

// The bytes of records one batch reads at most (at least one record).
constexpr uint32_t kMftBatchBytes = 1u << 18;
// Volumes with larger clusters are not read ahead (the buffer holds whole clusters).
constexpr uint32_t kMaxMftBatchClusterBytes = 2u << 20;

class MftBatch {
 public:
  // The most records of `recordBytes` bytes one batch reads.
  static uint32_t MaxRecords(uint32_t recordBytes);

  bool Holds(uint32_t recordNumber) const {
    return count_ > 0 && recordNumber >= first_ && recordNumber - first_ < count_;
  }
  // The bytes of record `recordNumber` as read (before fixups); only for a record it holds.
  ByteSpan RawRecord(uint32_t recordNumber) const;
  // The volume cluster at which a read of record `recordNumber` alone would
  // have begun (0 when none of its clusters is on the disk).
  int64_t StartLcn(uint32_t recordNumber) const;

  // Reads records first .. first + count - 1 of `vcb`'s MFT, whose data runs
  // are those of `data` (the MFT's data attribute that maps all of them), as
  // Find_Attr_Data would read them raw. False, holding nothing, when the run
  // list is damaged or a read fails or comes short.
  bool Fill(const VCB& vcb, ByteSpan data, uint32_t first, uint32_t count);
  // Holds no record; the buffer stays for the next batch.
  void Clear() { count_ = 0; }
  // Holds no record and frees the buffer.
  void Release();

 private:
  PageBuffer buffer_;        // clusters-in-file firstVcn_ onward
  int64_t firstVcn_ = 0;
  uint32_t recordBytes_ = 0;
  uint32_t bytesPerCluster_ = 0;
  uint32_t first_ = 0;
  uint32_t count_ = 0;
  std::vector<ClusterExtent> pieces_;  // where the buffer's clusters were read
};

// Fills the session's batch with records `first` (above 0) onward, at most
// `count` of them and at most a batch's bytes, all mapped by the same data
// attribute of the MFT. Returns the number of records it holds: 0 when the
// volume cannot be read ahead (no record 0 cached, damaged runs, a failed read,
// clusters larger than kMaxMftBatchClusterBytes), and the records are then read
// one by one as before.
uint32_t ReadMftAhead(VolumeSession& session, uint32_t first, uint32_t count);
