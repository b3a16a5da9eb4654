/*
 * Serves clusters from a window of consecutive batches, each starting where the one before ends.
 * The front batch is the walk's; those behind it were read by CopyAhead. Cluster moves the window
 * and does the reporting, so it has to be called before the const lookups, which find nothing in
 * an empty window. Reads ahead stay silent: a batch that fails there is marked and read again once
 * the walk reaches it.
 */
#include "scan/cluster_reader.h"

#include <algorithm>
#include <cstring>

#include "volume/raw_io.h"
#include "volume/read_report.h"
#include "volume/vcb.h"

namespace {

// Buffers of batches the walk has left, kept for the next ones; a picture read
// far ahead does not keep its memory after the walk has passed it.
constexpr size_t kSpareBuffers = 2;

}  // namespace

// With 4 MiB batches and 4096-byte clusters a batch holds 1024 clusters; a cluster larger than
// `batchBytes` still gets a batch of one. A cluster size of zero would divide by zero here, and
// the lookups test for it too.
ClusterBatchReader::ClusterBatchReader(VCB& vcb, int64_t first, int64_t last, size_t batchBytes)
    : vcb_(vcb), first_(first), last_(last), bytesPerCluster_(vcb.BytesPerCluster) {
  if (bytesPerCluster_ == 0) return;
  batchClusters_ = static_cast<uint32_t>(std::max<size_t>(1, batchBytes / bytesPerCluster_));
}

// `start` must not lie past `last_`. The last batch is cut short: with 1024-cluster batches and
// `last_` 2500, a start of 2049 gives 452 clusters. Its buffer still has full size, so that a
// spare one fits whichever batch takes it next.
ClusterBatchReader::Batch ClusterBatchReader::NewBatch(int64_t start) const {
  Batch batch;
  batch.start = start;
  batch.count = static_cast<uint32_t>(std::min<int64_t>(batchClusters_, last_ - start + 1));
  if (!spare_.empty()) {
    batch.bytes = std::move(spare_.back());
    spare_.pop_back();
  } else {
    batch.bytes = PageBuffer(static_cast<size_t>(batchClusters_) * bytesPerCluster_);
  }
  batch.readOk.assign(batch.count, false);
  return batch;
}

// Ends the life of spans handed out from the front batch, as its buffer may be filled again by the
// next one.
void ClusterBatchReader::DropFront() const {
  if (spare_.size() < kSpareBuffers) spare_.push_back(std::move(window_.front().bytes));
  window_.pop_front();
}

bool ClusterBatchReader::TakeRead(Batch& batch, ReadOutcome read, uint32_t bytesPerCluster) {
  if (read.ok()) {
    std::fill(batch.readOk.begin(), batch.readOk.end(), true);
    batch.read = ReadOutcome{};
    return true;
  }
  if (!read.HasUnreadable() && !read.Has(ReadFault::ShortRead)) return false;
  // Cluster 3 of 4096 bytes, for example, needs bytes 12288 to 16383 of the read. The outcome is
  // kept because Cluster reports a hole only when the walk asks for it.
  for (uint32_t i = 0; i < batch.count; ++i)
    batch.readOk[i] = read.Holds(static_cast<uint64_t>(i) * bytesPerCluster, bytesPerCluster);
  batch.read = std::move(read);
  return true;
}

void ClusterBatchReader::LoadBatch(int64_t start) {
  while (!window_.empty()) DropFront();
  window_.push_back(NewBatch(start));
  Batch& batch = window_.front();
  if (TakeRead(batch, ReadClusters(vcb_, start, batch.bytes.get(), batch.count), bytesPerCluster_)) return;
  ReadEachCluster(batch);
}

void ClusterBatchReader::ReadEachCluster(Batch& batch) {
  // The planned size, as `count` is built up again below.
  const uint32_t clusters = static_cast<uint32_t>(batch.readOk.size());
  batch.failed = false;
  batch.count = 0;
  batch.read = ReadOutcome{};
  std::fill(batch.readOk.begin(), batch.readOk.end(), false);
  for (uint32_t i = 0; i < clusters; ++i) {
    uint8_t* at = batch.bytes.get() + static_cast<size_t>(i) * bytesPerCluster_;
    // Raised before the read, because Report may throw: the batch then ends with the bad cluster,
    // and the walk starts a new batch after it. This opens no gap in the window, since a failed
    // batch is its last one.
    batch.count = i + 1;
    const ReadOutcome outcome = ReadClusters(vcb_, batch.start + i, at, 1);
    if (outcome.ok()) {
      batch.readOk[i] = true;
      continue;
    }
    // Whatever the reader left in the buffer is not this cluster's bytes.
    std::memset(at, 0, bytesPerCluster_);
    Report(outcome, ReadSite::Cluster(vcb_));  // shows the failure, or throws for a bad cluster
  }
}

bool ClusterBatchReader::LoadNextAhead() const {
  const Batch& back = window_.back();
  const int64_t start = back.start + back.count;
  // Nothing is read beyond a failed batch, which keeps it at the back of the window.
  if (back.failed || start > last_) return false;
  Batch batch = NewBatch(start);
  // Quietly: a failure is the walk's to read again cluster by cluster and to
  // report when it gets there.
  batch.failed = !TakeRead(batch, ReadClusters(vcb_, start, batch.bytes.get(), batch.count), bytesPerCluster_);
  window_.push_back(std::move(batch));
  return !window_.back().failed;
}

ByteSpan ClusterBatchReader::Cluster(int64_t cluster) {
  if (bytesPerCluster_ == 0 || cluster < first_ || cluster > last_) return {};
  if (window_.empty() || cluster < window_.front().start) {
    LoadBatch(cluster);
  } else {
    while (!window_.empty() && cluster >= window_.front().start + window_.front().count) DropFront();
    if (window_.empty()) LoadBatch(cluster);
    else if (window_.front().failed) ReadEachCluster(window_.front());
  }
  const Batch& batch = window_.front();
  const size_t index = static_cast<size_t>(cluster - batch.start);
  if (index >= batch.count) return {};
  if (!batch.readOk[index]) {
    // A batch read cluster by cluster carries a fresh outcome instead, its failures having been
    // reported during that read.
    if (!batch.read.ok()) {
      // As if the cluster had been read alone: the bad-cluster rule, or the
      // check of a short read.
      ReadOutcome alone = batch.read.Part(index * bytesPerCluster_, bytesPerCluster_);
      alone.firstCluster = cluster;
      Report(alone, ReadSite::Cluster(vcb_));
    }
    return {};
  }
  ClearBadClusterRun(vcb_);  // a good cluster read ends a run of bad ones
  return ByteSpan(batch.bytes.get() + index * bytesPerCluster_, bytesPerCluster_);
}

// Looks at the front batch only: batches have separate buffers, so one span cannot run from one
// into the next.
ByteSpan ClusterBatchReader::Clusters(int64_t cluster, uint32_t count) const {
  const Batch* batch = Current();
  if (bytesPerCluster_ == 0 || count == 0 || !batch || batch->failed || cluster < batch->start) return {};
  const uint64_t index = static_cast<uint64_t>(cluster - batch->start);
  if (index + count > batch->count) return {};
  for (uint64_t i = index; i < index + count; ++i)
    if (!batch->readOk[i]) return {};
  return ByteSpan(batch->bytes.get() + index * bytesPerCluster_, static_cast<size_t>(count) * bytesPerCluster_);
}

ByteSpan ClusterBatchReader::InMemoryFrom(int64_t cluster) const {
  const Batch* batch = Current();
  if (bytesPerCluster_ == 0 || !batch || batch->failed || cluster < batch->start) return {};
  const uint64_t index = static_cast<uint64_t>(cluster - batch->start);
  uint64_t end = index;
  while (end < batch->count && batch->readOk[end]) ++end;
  // Also the result for a cluster past the batch, where the loop above does not run.
  if (end == index) return {};
  return ByteSpan(batch->bytes.get() + index * bytesPerCluster_, static_cast<size_t>(end - index) * bytesPerCluster_);
}

bool ClusterBatchReader::CopyAhead(int64_t cluster, uint32_t count, uint8_t* out) const {
  const Batch* current = Current();
  if (bytesPerCluster_ == 0 || count == 0 || !current || cluster < current->start || cluster > last_ ||
      count > last_ - cluster + 1)
    return false;
  const int64_t end = cluster + count;
  // The range check above keeps `end` within the walk, so whole batches can reach it. If the front
  // batch holds clusters 1 to 1024, copying 2000 clusters from 1000 loads two more and takes 25,
  // 1024 and 951 clusters from the three.
  while (window_.back().start + window_.back().count < end) {
    if (window_.size() > kAheadBatches || !LoadNextAhead()) return false;
  }
  for (const Batch& batch : window_) {
    const int64_t batchEnd = batch.start + batch.count;
    if (batchEnd <= cluster || batch.start >= end) continue;
    // A batch that failed in an earlier call still counts as covering its clusters in the loop
    // above, so it has to be refused here. Earlier batches may already have been copied to `out`
    // by then.
    if (batch.failed) return false;
    const int64_t from = std::max(cluster, batch.start);
    const int64_t to = std::min(end, batchEnd);
    for (int64_t c = from; c < to; ++c)
      if (!batch.readOk[static_cast<size_t>(c - batch.start)]) return false;
    std::memcpy(out + static_cast<size_t>(from - cluster) * bytesPerCluster_,
                batch.bytes.get() + static_cast<size_t>(from - batch.start) * bytesPerCluster_,
                static_cast<size_t>(to - from) * bytesPerCluster_);
  }
  return true;
}
