// Reading a stretch of clusters in order, a few MiB at a time.
//
// The cluster scan and the picture rescue look at every cluster of a volume.
// Reading them one by one costs a system call each; this reader reads large
// batches of consecutive clusters into one buffer and hands out each
// cluster's bytes from memory. A batch that cannot be read whole is read again
// one cluster at a time, and the failure of a cluster is reported as for any
// cluster read (ReadSite::Cluster): one bad cluster costs one cluster, and a
// cluster that could not be read is never handed out (nor the bytes of another).
#pragma once

#include <cstdint>
#include <vector>

#include "base/le_reader.h"
#include "volume/page_buffer.h"

struct VCB;

class ClusterBatchReader {
 public:
  // Batches of at most `batchBytes` (at least one cluster) from clusters
  // `first` to `last` of `vcb`'s volume, in ReadClusters' numbering.
  ClusterBatchReader(VCB& vcb, int64_t first, int64_t last, size_t batchBytes = kDefaultBatchBytes);

  // The bytes of cluster `cluster` (first <= cluster <= last), or an empty
  // span when it could not be read. Reading forward is cheapest: a cluster
  // outside the batch in memory starts a new batch there. The bad-cluster
  // exception of the report leaves this call.
  ByteSpan Cluster(int64_t cluster);

  // `count` consecutive clusters from `cluster` when all of them lie in the
  // batch in memory and were read; else an empty span (read them yourself).
  ByteSpan Clusters(int64_t cluster, uint32_t count) const;

  // The bytes from cluster `cluster` to the end of the batch in memory, or to
  // the first cluster of it that could not be read; empty when `cluster` is
  // not in the batch. Valid until the next call of Cluster.
  ByteSpan InMemoryFrom(int64_t cluster) const;

  uint32_t BatchClusters() const { return batchClusters_; }

  static constexpr size_t kDefaultBatchBytes = size_t{4} << 20;

 private:
  void LoadBatch(int64_t start);

  VCB& vcb_;
  const int64_t first_;
  const int64_t last_;
  const uint32_t bytesPerCluster_;
  uint32_t batchClusters_ = 1;
  PageBuffer buffer_;
  int64_t batchStart_ = -1;  // first cluster in memory, -1 none
  uint32_t batchCount_ = 0;  // clusters in memory
  std::vector<bool> readOk_; // per cluster of the batch
};
