#include "ntfs/mft_batch.h"

#include <algorithm>

#include "ntfs/attributes.h"
#include "ntfs/mft_record.h"
#include "ntfs/ntfs_layout.h"
#include "ntfs/record_header.h"
#include "ntfs/volume_session.h"

using namespace ntfs;

namespace {

// The largest record the MFT reader accepts.
constexpr uint32_t kMaxRecordBytes = 65536;

// True when the run list of `attribute` decodes to its end without damage
// (nothing a read of it would report).
bool RunListClean(ByteSpan attribute, bool rawVolume) {
  size_t cursor = kRunListStart;
  Run run;
  for (;;) {
    const RunStep step = DecodeRun(attribute, cursor, run, rawVolume);
    if (step.status == RunStatus::Damaged || step.damage != 0) return false;
    if (step.status == RunStatus::End) return true;
  }
}

}  // namespace

uint32_t MftBatch::MaxRecords(uint32_t recordBytes) {
  return recordBytes == 0 ? 0 : std::max<uint32_t>(1, kMftBatchBytes / recordBytes);
}

ByteSpan MftBatch::RawRecord(uint32_t recordNumber) const {
  if (!Holds(recordNumber)) return {};
  const uint64_t at = uint64_t{recordNumber} * recordBytes_ - static_cast<uint64_t>(firstVcn_) * bytesPerCluster_;
  return ByteSpan(buffer_.get() + at, recordBytes_);
}

int64_t MftBatch::StartLcn(uint32_t recordNumber) const {
  const int64_t start = int64_t{recordNumber} * recordBytes_;
  const int64_t F = start / bytesPerCluster_;
  const int64_t E = (start + recordBytes_ - 1) / bytesPerCluster_;
  for (const ClusterExtent& piece : pieces_) {
    if (piece.vcn + piece.count <= F) continue;
    if (piece.vcn > E) break;
    return piece.lcn + std::max<int64_t>(0, F - piece.vcn);
  }
  return 0;
}

bool MftBatch::Fill(const VCB& vcb, ByteSpan data, uint32_t first, uint32_t count) {
  count_ = 0;
  const uint32_t recordBytes = vcb.BytesPerFileRecordSegment;
  const uint32_t bytesPerCluster = vcb.BytesPerCluster;
  if (count == 0 || recordBytes == 0 || bytesPerCluster == 0 || bytesPerCluster > kMaxMftBatchClusterBytes ||
      count > MaxRecords(recordBytes) || first > UINT32_MAX - count)
    return false;
  const uint64_t start = uint64_t{first} * recordBytes;
  const uint64_t end = start + uint64_t{count} * recordBytes;
  const int64_t F = static_cast<int64_t>(start / bytesPerCluster);
  const int64_t E = static_cast<int64_t>((end - 1) / bytesPerCluster);
  const size_t bytes = static_cast<size_t>(E - F + 1) * bytesPerCluster;
  // The buffer grows with the batches (a small MFT never needs a whole batch's bytes).
  const size_t capacity = BufferCapacity(buffer_.get());
  if (capacity < bytes) buffer_ = PageBuffer(std::max(bytes, std::min<size_t>(2 * capacity, kMftBatchBytes)));
  if (!ReadRawClusters(vcb, data, F, E, buffer_.get(), pieces_)) return false;
  firstVcn_ = F;
  recordBytes_ = recordBytes;
  bytesPerCluster_ = bytesPerCluster;
  first_ = first;
  count_ = count;
  return true;
}

void MftBatch::Release() {
  count_ = 0;
  buffer_.reset();
  pieces_.clear();
  pieces_.shrink_to_fit();
}

uint32_t ReadMftAhead(VolumeSession& session, uint32_t first, uint32_t count) {
  MftBatch& batch = session.mftBatch;
  batch.Clear();
  const VCB& vcb = *session.Vcb;
  const uint32_t recordBytes = vcb.BytesPerFileRecordSegment;
  const uint32_t bytesPerCluster = vcb.BytesPerCluster;
  if (first == 0 || count == 0 || recordBytes == 0 || recordBytes > kMaxRecordBytes || bytesPerCluster == 0 ||
      bytesPerCluster > kMaxMftBatchClusterBytes || vcb.hVolume == 0 || vcb.hVolume == INVALID_HANDLE_VALUE)
    return 0;
  count = std::min({count, MftBatch::MaxRecords(recordBytes), UINT32_MAX - first});

  // Only what a record's own read would pass without a word: a sound record 0
  // and attribute list, sound runs (see Fill).
  const MftRecordPtr& record0 = session.mftrecptr[MASTER_FILE_TABLE_NUMBER];
  if (!CheckRecordHeader(record0.record()).ok()) return 0;
  ByteSpan list = FindAttribute(session, record0, kAttrAttributeList, nullptr, 0);
  if (!list.empty() && AttrIsNonResident(list) && !RunListClean(list, vcb.IsRawVolume)) return 0;

  const MftDataMap map = MftDataFor(session, first);
  if (map.data.empty() || !AttrIsNonResident(map.data) || !CheckRecordHeader(map.holder.record()).ok()) return 0;
  // Records from the first cluster-in-file another attribute maps on belong to the next batch.
  if (map.nextVcn <= static_cast<uint64_t>(INT64_MAX) / bytesPerCluster) {
    const uint64_t limitBytes = map.nextVcn * bytesPerCluster;
    const uint64_t limit = (limitBytes + recordBytes - 1) / recordBytes;  // first record not mapped here
    if (limit <= first) return 0;
    count = static_cast<uint32_t>(std::min<uint64_t>(count, limit - first));
  }
  return batch.Fill(vcb, map.data, first, count) ? count : 0;
}
