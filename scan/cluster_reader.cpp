#include "scan/cluster_reader.h"

#include <algorithm>
#include <cstring>

#include "volume/raw_io.h"
#include "volume/read_report.h"
#include "volume/vcb.h"

ClusterBatchReader::ClusterBatchReader(VCB& vcb, int64_t first, int64_t last, size_t batchBytes)
    : vcb_(vcb), first_(first), last_(last), bytesPerCluster_(vcb.BytesPerCluster) {
  if (bytesPerCluster_ == 0) return;
  batchClusters_ = static_cast<uint32_t>(std::max<size_t>(1, batchBytes / bytesPerCluster_));
  buffer_ = PageBuffer(static_cast<size_t>(batchClusters_) * bytesPerCluster_);
  readOk_.assign(batchClusters_, false);
}

void ClusterBatchReader::LoadBatch(int64_t start) {
  const int64_t remaining = last_ - start + 1;
  batchStart_ = start;
  batchCount_ = static_cast<uint32_t>(std::min<int64_t>(batchClusters_, remaining));
  if (ReadClusters(vcb_, start, buffer_.get(), batchCount_).ok()) {
    std::fill(readOk_.begin(), readOk_.begin() + batchCount_, true);
    return;
  }
  // The batch failed somewhere: each cluster on its own, and the failure of
  // one is reported as for any cluster read.
  std::fill(readOk_.begin(), readOk_.end(), false);
  batchCount_ = 0;
  for (uint32_t i = 0; i < static_cast<uint32_t>(std::min<int64_t>(batchClusters_, remaining)); ++i) {
    uint8_t* at = buffer_.get() + static_cast<size_t>(i) * bytesPerCluster_;
    batchCount_ = i + 1;
    const ReadOutcome outcome = ReadClusters(vcb_, start + i, at, 1);
    if (outcome.ok()) {
      readOk_[i] = true;
      continue;
    }
    // Whatever the reader left in the buffer is not this cluster's bytes.
    std::memset(at, 0, bytesPerCluster_);
    Report(outcome, ReadSite::Cluster(vcb_));  // shows the failure, or throws for a bad cluster
  }
}

ByteSpan ClusterBatchReader::Cluster(int64_t cluster) {
  if (bytesPerCluster_ == 0 || cluster < first_ || cluster > last_) return {};
  if (batchStart_ < 0 || cluster < batchStart_ || cluster >= batchStart_ + batchCount_) LoadBatch(cluster);
  const size_t index = static_cast<size_t>(cluster - batchStart_);
  if (index >= batchCount_ || !readOk_[index]) return {};
  return ByteSpan(buffer_.get() + index * bytesPerCluster_, bytesPerCluster_);
}

ByteSpan ClusterBatchReader::Clusters(int64_t cluster, uint32_t count) const {
  if (bytesPerCluster_ == 0 || count == 0 || batchStart_ < 0 || cluster < batchStart_) return {};
  const uint64_t index = static_cast<uint64_t>(cluster - batchStart_);
  if (index + count > batchCount_) return {};
  for (uint64_t i = index; i < index + count; ++i)
    if (!readOk_[i]) return {};
  return ByteSpan(buffer_.get() + index * bytesPerCluster_, static_cast<size_t>(count) * bytesPerCluster_);
}

ByteSpan ClusterBatchReader::InMemoryFrom(int64_t cluster) const {
  if (bytesPerCluster_ == 0 || batchStart_ < 0 || cluster < batchStart_) return {};
  const uint64_t index = static_cast<uint64_t>(cluster - batchStart_);
  uint64_t end = index;
  while (end < batchCount_ && readOk_[end]) ++end;
  if (end == index) return {};
  return ByteSpan(buffer_.get() + index * bytesPerCluster_, static_cast<size_t>(end - index) * bytesPerCluster_);
}
