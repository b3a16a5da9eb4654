// Scattered reads of a volume, gathered and then read together in disk order.
//
// Besides their walk over a volume, the scans read clusters here and there: a
// probe for a file's lost first cluster, the candidates of a deleted folder's
// next cluster. Read one by one as each is wanted, every one pays the
// device's latency, and in the order the scan meets them a disk seeks back
// and forth. A plan gathers such reads first; Run then issues them sorted by
// their place on the volume, reads that lie close to each other (at most
// kMergeGapBytes apart) as one request of at most kMaxRequestBytes, and
// tells the system of the next few requests while one is read, so a device
// that serves several requests at once (an SSD) has them. Reads the system
// holds in memory already are taken from there one by one instead of with the
// clusters between them. Each read's bytes
// and outcome are then as if it had been read alone with ReadClusters; what
// to report is still the caller's to decide, read by read. A plan holds its
// requests' bytes: what its reads ask for, and the clusters read only to
// join them, at most kMaxBridgedPerAsked times that and one request more.
//
// On a volume where unreadable sectors were met, requests are not merged over
// the clusters between two reads (they could hold more of them, and each may
// cost the device seconds): only reads that touch or overlap share one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/le_reader.h"
#include "volume/page_buffer.h"
#include "volume/read_outcome.h"

struct VCB;

class ReadPlan {
 public:
  explicit ReadPlan(const VCB& vcb);

  // Asks for `count` clusters (at least one) from `firstCluster`, in
  // ReadClusters' numbering; nothing is read yet. Returns the read's number,
  // counted from 0 since the last Clear.
  size_t AddClusters(int64_t firstCluster, uint32_t count = 1);

  // Reads every read asked for since the last Run, in ascending position.
  // Throws what ReadClusters throws (SourceShrankError).
  void Run();

  // Read `index` after Run: its bytes (zeros where they could not be read)
  // and its outcome, with firstCluster set, as ReadClusters would give it.
  ByteSpan Bytes(size_t index) const;
  const ReadOutcome& Outcome(size_t index) const;

  size_t size() const { return reads_.size(); }
  // Bytes asked for since the last Clear (the caller's bound on what it gathers).
  uint64_t BytesAsked() const { return bytesAsked_; }
  // Forgets every read and its bytes.
  void Clear();

  // Requests made to the volume reader by all Runs so far (not the reads
  // taken from memory).
  size_t Requests() const { return requestsMade_; }

  static constexpr uint64_t kMergeGapBytes = 128u << 10;
  static constexpr uint64_t kMaxRequestBytes = 4u << 20;
  static constexpr uint64_t kMaxBridgedPerAsked = 4;
  // Requests told to the system ahead of the one being read.
  static constexpr size_t kAnnouncedAhead = 4;

 private:
  struct Read {
    int64_t first = 0;
    uint32_t count = 0;
    size_t run = SIZE_MAX;  // which of runs_ holds its bytes; SIZE_MAX before Run
    size_t at = 0;          // where they lie in it
    ReadOutcome outcome;
  };
  // The reads of one request: reads_[order[begin, end)] between clusters first and first + count.
  struct Request {
    int64_t first = 0;
    uint64_t count = 0;
    size_t begin = 0;
    size_t end = 0;
  };

  // Reads the reads of `request` (into `bytes`, the request's place at `at`
  // of the Run's storage) one by one from what the system holds in memory,
  // when it holds them all and the request joins them over other clusters.
  bool FromMemory(const Request& request, const std::vector<size_t>& order, uint8_t* bytes, size_t at);

  const VCB& vcb_;
  const uint32_t bytesPerCluster_;
  std::vector<Read> reads_;
  std::vector<PageBuffer> runs_;  // the bytes of each Run's reads, one after the other
  PageBuffer spare_;              // the largest storage of the runs before the last Clear
  size_t ran_ = 0;  // reads_[0, ran_) have been read
  uint64_t bytesAsked_ = 0;
  size_t requestsMade_ = 0;
};
