#include "scan/fat_directory_candidates.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "fat/fat_boot_sector.h"
#include "fat/fat_copy.h"
#include "fat/fat_directory_chains.h"
#include "fat/fat_directory_cluster.h"
#include "fat/fat_directory_trace.h"
#include "fat/fat_table.h"
#include "volume/raw_io.h"
#include "volume/read_report.h"
#include "volume/vcb.h"

namespace {

constexpr uint32_t kBatchClusters = 64;

}  // namespace

FatDirectoryCandidates::FatDirectoryCandidates(VCB& vcb, const FatCopy& fat)
    : vcb_(vcb), fat_(fat), lastCluster_(fat.LastCluster()),
      budget_(kCandidateScanBudgetBytes / std::max<uint32_t>(1, vcb.BytesPerCluster)) {}

void FatDirectoryCandidates::Cover(DirectoryChains& chains, uint32_t first, uint32_t last) {
  if (vcb_.BytesPerCluster == 0 || !fat_.loaded()) return;
  first = std::max<uint32_t>(first, 2);
  last = std::min(last, lastCluster_);
  if (first > last) return;
  if (budget_ == 0) last = static_cast<uint32_t>(std::min<uint64_t>(last, uint64_t{first} + kCandidateSpentStretch - 1));
  // The parts of [first, last] not looked at yet, then [first, last] marked as looked at.
  std::vector<std::pair<uint32_t, uint32_t>> parts;
  uint64_t at = first;
  auto it = looked_.upper_bound(first);
  if (it != looked_.begin()) --it;
  for (; it != looked_.end() && it->first <= last && at <= last; ++it) {
    if (it->second < at) continue;
    if (it->first > at) parts.emplace_back(static_cast<uint32_t>(at), it->first - 1);
    at = uint64_t{it->second} + 1;
  }
  if (at <= last) parts.emplace_back(static_cast<uint32_t>(at), last);
  MarkLooked(first, last);
  for (const auto& [from, to] : parts) ReadFree(chains, from, to);
}

void FatDirectoryCandidates::MarkLooked(uint32_t first, uint32_t last) {
  auto it = looked_.upper_bound(first);
  if (it != looked_.begin() && uint64_t{std::prev(it)->second} + 1 >= first) {
    --it;
    first = it->first;
    last = std::max(last, it->second);
    it = looked_.erase(it);
  }
  while (it != looked_.end() && it->first <= uint64_t{last} + 1) {
    last = std::max(last, it->second);
    it = looked_.erase(it);
  }
  looked_[first] = last;
}

void FatDirectoryCandidates::ReadFree(DirectoryChains& chains, uint32_t first, uint32_t last) {
  uint32_t runFirst = 0;
  uint32_t runCount = 0;
  for (uint64_t c = first; c <= last; ++c) {
    const auto cluster = static_cast<uint32_t>(c);
    const bool free = fat_.Classify(fat_.ReadEntry(cluster)) == FAT_ENTRY_FREE;
    if (free && runCount > 0 && runFirst + runCount == cluster && runCount < kBatchClusters) {
      ++runCount;
      continue;
    }
    if (runCount > 0) ReadRun(chains, runFirst, runCount);
    runCount = 0;
    if (free) {
      runFirst = cluster;
      runCount = 1;
    }
  }
  if (runCount > 0) ReadRun(chains, runFirst, runCount);
}

void FatDirectoryCandidates::ReadRun(DirectoryChains& chains, uint32_t first, uint32_t count) {
  const size_t bytesPerCluster = vcb_.BytesPerCluster;
  if (buffer_.size() < count * bytesPerCluster) buffer_ = PageBuffer(kBatchClusters * bytesPerCluster);
  if (!buffer_) return;
  // Unreadable sectors read as zeros: no directory entries.
  ReportKeepingWhatCameIn(ReadClusters(vcb_, first, buffer_.get(), count), vcb_);
  read_ += count;
  budget_ -= std::min<uint64_t>(budget_, count);
  const FatClusterLimits limits{lastCluster_, IsFat32(*vcb_.pBpb)};
  for (uint32_t i = 0; i < count; ++i) {
    const ByteSpan bytes = buffer_.span().subspan(i * bytesPerCluster, bytesPerCluster);
    const DirectoryClusterKind kind = ClassifyDirectoryCluster(bytes, limits).kind;
    if (kind == DirectoryClusterKind::Continuation || kind == DirectoryClusterKind::LastContinuation)
      chains.AddCandidate(TraceDirectoryCluster(bytes, first + i, vcb_.BytesPerCluster, limits));
  }
}
