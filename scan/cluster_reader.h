// Reading a stretch of clusters in order, a few MiB at a time.
//
// The cluster scan and the picture rescue look at every cluster of a volume.
// Reading them one by one costs a system call each; this reader reads large
// batches of consecutive clusters into one buffer and hands out each
// cluster's bytes from memory. Of a batch with unreadable sectors (which the
// volume reader reads around, sector by sector) every cluster all of whose
// bytes came in is handed out; a cluster that holds an unreadable sector is
// reported as for any cluster read (ReadSite::Cluster) when the walk asks for
// it. A batch refused otherwise is read again one cluster at a time. One bad
// sector costs one cluster, and a cluster that could not be read is never
// handed out (nor the bytes of another).
//
// A picture that starts in the batch and goes on past it is measured from the
// batches that follow (CopyAhead): they are read whole, as the walk would read
// them a moment later, and kept for the walk, so no byte of the volume is read
// twice and the picture costs no small reads of its own.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "base/le_reader.h"
#include "volume/page_buffer.h"
#include "volume/read_outcome.h"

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

  // Copies the `count` clusters from `cluster` into `out` when they lie in the
  // walk's batch or in the batches after it, reading those batches (whole, in
  // order, at most kAheadBatches of them) that are not in memory yet; they
  // stay for the walk. False, with `out` undefined, when a cluster lies before
  // the walk's batch or beyond the window, or a batch ahead could not be read
  // whole: read them yourself, and the walk reads and reports that batch when
  // it gets there. Reading ahead only saves reads: what Cluster and the others
  // hand out is the same, hence const.
  bool CopyAhead(int64_t cluster, uint32_t count, uint8_t* out) const;

  uint32_t BatchClusters() const { return batchClusters_; }

  static constexpr size_t kDefaultBatchBytes = size_t{4} << 20;
  // Batches read ahead for a picture beyond the walk's: pictures up to about
  // 32 MiB are measured without a read of their own.
  static constexpr size_t kAheadBatches = 8;

 private:
  struct Batch {
    int64_t start = -1;        // first cluster
    uint32_t count = 0;        // clusters in it
    PageBuffer bytes;
    std::vector<bool> readOk;  // per cluster
    bool failed = false;       // read ahead and failed: the walk reads it cluster by cluster
    ReadOutcome read;          // the batch's read, when its clusters came from it
  };
  // Takes the outcome of the batch's read: true when its clusters can be
  // handed out from it (every byte came in, or what did not lies on
  // unreadable sectors or past the device's end).
  static bool TakeRead(Batch& batch, ReadOutcome read, uint32_t bytesPerCluster);

  Batch NewBatch(int64_t start) const;
  void LoadBatch(int64_t start);
  // The walk's batch `batch` after its whole read failed: each cluster on its
  // own, and the failure of one reported as for any cluster read.
  void ReadEachCluster(Batch& batch);
  // Reads the batch after the last one in memory; false when there is none or
  // it cannot be read whole (it is kept as failed, for the walk).
  bool LoadNextAhead() const;
  void DropFront() const;
  const Batch* Current() const { return window_.empty() ? nullptr : &window_.front(); }

  VCB& vcb_;
  const int64_t first_;
  const int64_t last_;
  const uint32_t bytesPerCluster_;
  uint32_t batchClusters_ = 1;
  // The walk's batch first, then the batches read ahead after it, each
  // following the one before. A cache of what the walk reads: mutable.
  mutable std::deque<Batch> window_;
  mutable std::vector<PageBuffer> spare_;  // buffers of batches the walk left
};
