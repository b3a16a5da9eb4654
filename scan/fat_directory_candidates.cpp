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
#include "volume/read_plan.h"
#include "volume/read_report.h"
#include "volume/vcb.h"

namespace {

constexpr uint32_t kBatchClusters = 64;

}  // namespace

FatDirectoryCandidates::FatDirectoryCandidates(VCB& vcb, const FatCopy& fat)
    : vcb_(vcb), fat_(fat), lastCluster_(fat.LastCluster()),
      budget_(kCandidateScanBudgetBytes / std::max<uint32_t>(1, vcb.BytesPerCluster)), plan_(vcb) {}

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
  // The free runs of the stretch, gathered and read together in disk order.
  plan_.Clear();
  std::vector<std::pair<uint32_t, uint32_t>> runs;  // first cluster, count
  for (uint64_t c = first; c <= last; ++c) {
    const auto cluster = static_cast<uint32_t>(c);
    if (fat_.Classify(fat_.ReadEntry(cluster)) != FAT_ENTRY_FREE) continue;
    if (!runs.empty() && runs.back().first + runs.back().second == cluster && runs.back().second < kBatchClusters)
      ++runs.back().second;
    else
      runs.emplace_back(cluster, 1);
  }
  if (runs.empty()) return;
  for (const auto& [from, count] : runs) plan_.AddClusters(from, count);
  plan_.Run();
  const FatClusterLimits limits{lastCluster_, IsFat32(*vcb_.pBpb)};
  const size_t bytesPerCluster = vcb_.BytesPerCluster;
  for (size_t r = 0; r < runs.size(); ++r) {
    // Unreadable sectors read as zeros: no directory entries.
    ReportKeepingWhatCameIn(plan_.Outcome(r), vcb_);
    const ByteSpan bytes = plan_.Bytes(r);
    read_ += runs[r].second;
    budget_ -= std::min<uint64_t>(budget_, runs[r].second);
    for (uint32_t i = 0; i < runs[r].second && (i + 1) * bytesPerCluster <= bytes.size(); ++i) {
      const ByteSpan cluster = bytes.subspan(i * bytesPerCluster, bytesPerCluster);
      const DirectoryClusterKind kind = ClassifyDirectoryCluster(cluster, limits).kind;
      if (kind == DirectoryClusterKind::Continuation || kind == DirectoryClusterKind::LastContinuation)
        chains.AddCandidate(TraceDirectoryCluster(cluster, runs[r].first + i, vcb_.BytesPerCluster, limits));
    }
  }
  plan_.Clear();
}
