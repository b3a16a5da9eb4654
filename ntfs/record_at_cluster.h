// "The NTFS record at cluster C numbered N": the record the cluster scan
// found at the start of a cluster (or, where records are smaller than
// clusters, in one of the cluster's record slots). The scan, the picture
// analysis and the recovery read it through here, so that what the scan rates
// is what the others read and copy.
//
// The rule is the MFT reader's (ntfs/mft_record_check.h): the "FILE"
// signature; a fixup offset of 0, or one that is neither 42 nor 48, taken as
// 42; an update-sequence count of 0 taken as the one the size needs, any other
// wrong count refused; the fixups applied, and a record whose fixups fail
// ("BAAD") refused.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/le_reader.h"
#include "ntfs/mft_record_check.h"
#include "volume/page_buffer.h"
#include "volume/read_outcome.h"
#include "volume/vcb.h"

struct ClusterRecordCheck {
  RecordVerdict verdict = RecordVerdict::NotARecord;
  size_t size = 0;  // the record's bytes from the start of the span
};

// Checks the record at the start of `bytes` in place and applies its fixups.
// `recordSize` is the volume's record size; with 0 (a volume that has no
// record size now, such as one formatted FAT since) the record is as long as
// its update-sequence count says ((count - 1) x 512 bytes) when `bytes` hold
// that much, else it is the bytes as they are, checked for the signature only.
// Pure.
ClusterRecordCheck CheckClusterRecord(MutableByteSpan bytes, uint32_t recordSize);

// Where in `clusters` (the bytes read from the record's cluster on) the record
// numbered `number` starts: where records are smaller than the bytes, the
// first slot that starts with "FILE" and states that number in its header;
// otherwise, or when `number` is negative or no slot states it, the first.
// Pure.
size_t RecordSlot(ByteSpan clusters, uint32_t recordSize, int64_t number);

// The clusters a record at a cluster covers: its size in whole clusters, at
// least one.
uint32_t RecordClusters(const VCB& vcb);

struct RecordAtCluster {
  PageBuffer buffer;  // the clusters read
  ReadOutcome read;   // what the read gave; nothing is shown
  ClusterRecordCheck check;
  size_t offset = 0;  // where the record starts in the buffer

  bool ok() const { return read.ok() && check.verdict == RecordVerdict::Ok; }
  ByteSpan record() const { return ByteSpan(buffer.get() + offset, check.size); }
};

// Reads the clusters of the record at `cluster` and checks the one numbered
// `number` (-1: unknown) as above. Shows nothing: the caller reports `read`
// where the user should hear of it.
RecordAtCluster ReadRecordAtCluster(const VCB& vcb, int64_t cluster, int64_t number);
