#include "ntfs/record_at_cluster.h"

#include <cstring>

#include "ntfs/ntfs_layout.h"
#include "ntfs/record_header.h"
#include "volume/raw_io.h"

ClusterRecordCheck CheckClusterRecord(MutableByteSpan bytes, uint32_t recordSize) {
  ClusterRecordCheck check;
  const ByteSpan read(bytes.data(), bytes.size());
  if (!HasFileSignature(read)) return check;
  size_t size = recordSize;
  if (size == 0) {
    // No record size known: the record's own update-sequence count says it.
    const uint32_t count = Fits(read, ntfs::kRecordFixupCount, 2) ? le16(read, ntfs::kRecordFixupCount) : 0;
    const size_t counted = count >= 2 ? size_t{count - 1u} * ntfs::kFixupStride : 0;
    if (counted == 0 || counted > bytes.size()) {
      check.verdict = RecordVerdict::Ok;
      check.size = bytes.size();
      return check;
    }
    size = counted;
  }
  if (size > bytes.size()) return check;
  check.verdict = CheckMftRecord(bytes.first(size), false).verdict;
  check.size = size;
  return check;
}

size_t RecordSlot(ByteSpan clusters, uint32_t recordSize, int64_t number) {
  if (number < 0 || recordSize == 0 || recordSize >= clusters.size()) return 0;
  for (size_t at = 0; clusters.size() - at >= recordSize; at += recordSize) {
    const ByteSpan slot = clusters.subspan(at, recordSize);
    if (HasFileSignature(slot) && RecordNumberInHeader(slot) == number) return at;
  }
  return 0;
}

uint32_t RecordClusters(const VCB& vcb) {
  const uint32_t bytesPerCluster = vcb.BytesPerCluster;
  const uint32_t recordSize = vcb.BytesPerFileRecordSegment;
  if (bytesPerCluster == 0 || recordSize <= bytesPerCluster) return 1;
  return static_cast<uint32_t>((uint64_t{recordSize} + bytesPerCluster - 1) / bytesPerCluster);
}

RecordAtCluster ReadRecordAtCluster(const VCB& vcb, int64_t cluster, int64_t number) {
  RecordAtCluster found;
  const uint32_t clusters = RecordClusters(vcb);
  found.buffer = PageBuffer(size_t{clusters} * vcb.BytesPerCluster);
  found.read = ReadClusters(vcb, cluster, found.buffer.get(), clusters);
  if (!found.read.ok()) return found;
  const uint32_t recordSize = vcb.BytesPerFileRecordSegment;
  found.offset = RecordSlot(found.buffer.span(), recordSize, number);
  found.check = CheckClusterRecord(found.buffer.mutableSpan().subspan(found.offset), recordSize);
  return found;
}
