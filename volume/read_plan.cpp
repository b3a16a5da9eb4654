#include "volume/read_plan.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <stdexcept>

#include "volume/raw_io.h"
#include "volume/read_outcome.h"
#include "volume/read_state.h"
#include "volume/vcb.h"

ReadPlan::ReadPlan(const VCB& vcb) : vcb_(vcb), bytesPerCluster_(vcb.BytesPerCluster) {}

size_t ReadPlan::AddClusters(int64_t firstCluster, uint32_t count) {
  if (count == 0) throw std::invalid_argument("ReadPlan: a read of no clusters");
  reads_.push_back(Read{firstCluster, count, SIZE_MAX, 0, {}});
  bytesAsked_ += static_cast<uint64_t>(count) * bytesPerCluster_;
  return reads_.size() - 1;
}

void ReadPlan::Run() {
  if (ran_ == reads_.size()) return;
  std::vector<size_t> order(reads_.size() - ran_);
  std::iota(order.begin(), order.end(), ran_);
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return reads_[a].first < reads_[b].first; });

  // The requests, in ascending order: each read joins the request before it
  // when it starts at most the gap after that one's end, the request stays
  // within its bound, and the clusters read only to join reads stay within
  // four times what the reads ask and one request more (the plan's memory).
  const bool failing = vcb_.pReadState && !vcb_.pReadState->unreadable.empty();
  const uint64_t gap = failing || bytesPerCluster_ == 0 ? 0 : kMergeGapBytes / bytesPerCluster_;
  const uint64_t most = bytesPerCluster_ == 0 ? 1 : std::max<uint64_t>(1, kMaxRequestBytes / bytesPerCluster_);
  uint64_t askedClusters = 0;
  for (size_t i = ran_; i < reads_.size(); ++i) askedClusters += reads_[i].count;
  uint64_t bridged = 0;  // clusters read between the reads
  std::vector<Request> requests;
  bool joinable = false;  // the last request may take more reads
  for (size_t k = 0; k < order.size(); ++k) {
    const Read& read = reads_[order[k]];
    // A read at no place on the volume, or one whose end does not fit, is
    // read alone: the reader says what is wrong with it.
    const bool placed = read.first >= 0 && read.first <= INT64_MAX - read.count;
    if (placed && joinable) {
      Request& last = requests.back();
      const uint64_t end = static_cast<uint64_t>(last.first) + last.count;
      const uint64_t readEnd = static_cast<uint64_t>(read.first) + read.count;
      const uint64_t joined = std::max(end, readEnd) - static_cast<uint64_t>(last.first);
      const uint64_t between = static_cast<uint64_t>(read.first) > end ? static_cast<uint64_t>(read.first) - end : 0;
      if (between <= gap && bridged + between <= kMaxBridgedPerAsked * askedClusters + most && joined <= most) {
        bridged += between;
        last.count = joined;
        last.end = k + 1;
        continue;
      }
    }
    requests.push_back(Request{read.first, read.count, k, k + 1});
    joinable = placed;
  }

  // Each request's bytes, one after the other; the storage of the Run before
  // the last Clear is used again when it is large enough.
  size_t total = 0;
  for (const Request& request : requests) total += static_cast<size_t>(request.count) * bytesPerCluster_;
  if (!spare_.empty() && spare_.size() >= total) runs_.push_back(std::move(spare_));
  else runs_.emplace_back(total);
  spare_.reset();
  uint8_t* const bytes = runs_.back().get();

  // The requests in order, the next few told to the system first, each read
  // straight into its place; a read's bytes are its part of its request's.
  size_t announced = 1;
  size_t at = 0;
  for (size_t r = 0; r < requests.size(); ++r) {
    for (; announced < requests.size() && announced <= r + kAnnouncedAhead; ++announced)
      AdviseClusters(vcb_, requests[announced].first, requests[announced].count);
    const Request& request = requests[r];
    if (FromMemory(request, order, bytes + at, at)) {
      at += static_cast<size_t>(request.count) * bytesPerCluster_;
      continue;
    }
    const ReadOutcome outcome = ReadClusters(vcb_, request.first, bytes + at, static_cast<uint32_t>(request.count));
    ++requestsMade_;
    for (size_t k = request.begin; k < request.end; ++k) {
      Read& read = reads_[order[k]];
      const size_t within = static_cast<size_t>(read.first - request.first) * bytesPerCluster_;
      const size_t size = static_cast<size_t>(read.count) * bytesPerCluster_;
      read.run = runs_.size() - 1;
      read.at = at + within;
      read.outcome = outcome.Part(within, size);
      read.outcome.firstCluster = read.first;
      // What was not read is zeros, also where the reader left the buffer as it was.
      for (const ReadFailure& failure : read.outcome.failures)
        std::memset(bytes + read.at + failure.at, 0, static_cast<size_t>(failure.length));
    }
    at += static_cast<size_t>(request.count) * bytesPerCluster_;
  }
  ran_ = reads_.size();
}

bool ReadPlan::FromMemory(const Request& request, const std::vector<size_t>& order, uint8_t* bytes, size_t at) {
  // Only a request that joins reads over clusters between them: what the
  // system holds in memory already is cheaper read read by read than with
  // the clusters between (a copy each), while from a device the one request
  // is cheaper.
  uint64_t asked = 0;
  for (size_t k = request.begin; k < request.end; ++k) asked += reads_[order[k]].count;
  if (asked >= request.count) return false;
  for (size_t k = request.begin; k < request.end; ++k) {
    Read& read = reads_[order[k]];
    const size_t within = static_cast<size_t>(read.first - request.first) * bytesPerCluster_;
    if (!ReadClustersFromMemory(vcb_, read.first, bytes + within, read.count, read.outcome)) return false;
    read.run = runs_.size() - 1;
    read.at = at + within;
  }
  return true;
}

ByteSpan ReadPlan::Bytes(size_t index) const {
  const Read& read = reads_.at(index);
  if (read.run == SIZE_MAX) throw std::logic_error("ReadPlan: a read asked for before Run");
  return runs_[read.run].span().subspan(read.at, static_cast<size_t>(read.count) * bytesPerCluster_);
}

const ReadOutcome& ReadPlan::Outcome(size_t index) const {
  const Read& read = reads_.at(index);
  if (read.run == SIZE_MAX) throw std::logic_error("ReadPlan: a read asked for before Run");
  return read.outcome;
}

void ReadPlan::Clear() {
  reads_.clear();
  for (PageBuffer& run : runs_)
    if (run.size() > spare_.size()) spare_ = std::move(run);
  runs_.clear();
  ran_ = 0;
  bytesAsked_ = 0;
}
