#include "fat/fat_directory_continuation.h"

#include <algorithm>
#include <iterator>
#include <map>

#include "fat/fat_boot_sector.h"
#include "fat/fat_directory_cluster.h"
#include "fat/fat_entry.h"
#include "fat/fat_copy.h"
#include "fat/fat_layout.h"
#include "fat/fat_table.h"
#include "volume/page_buffer.h"
#include "volume/raw_io.h"
#include "volume/read_report.h"

using namespace fat;

namespace {

// The clusters the entries of a directory give to its files and
// subdirectories, taken as consecutive from each first cluster (a deleted
// file's chain is gone): a directory that grew while files were written into
// it continues after their data.
class ClaimedClusters {
 public:
  ClaimedClusters(uint32_t bytesPerCluster, bool fat32) : bytesPerCluster_(bytesPerCluster), fat32_(fat32) {}

  void Claim(ByteSpan entries) {
    bool afterLongName = false;
    for (size_t i = 0; i < entries.size() / kEntrySize; ++i) {
      const FatEntry entry = DecodeFatDirectoryEntry(entries, i, afterLongName);
      afterLongName = entry.kind == FatEntryKind::LongName;
      if (entry.kind != FatEntryKind::File && entry.kind != FatEntryKind::Directory) continue;
      uint64_t first = entry.clusterLow;
      if (fat32_) first |= static_cast<uint64_t>(entry.clusterHigh) << 16;
      if (first < 2) continue;
      uint64_t count = entry.kind == FatEntryKind::Directory
                           ? 1
                           : std::max<uint64_t>(1, (uint64_t{entry.size} + bytesPerCluster_ - 1) / bytesPerCluster_);
      Add(first, first + count);
    }
  }

  // The first cluster from `cluster` on that no entry claims.
  uint64_t FirstUnclaimed(uint64_t cluster) const {
    auto it = extents_.upper_bound(cluster);
    if (it == extents_.begin()) return cluster;
    --it;
    return it->second > cluster ? it->second : cluster;
  }

 private:
  // Adds [first, end), merged with the extents it meets, so that the extents
  // stay apart from each other.
  void Add(uint64_t first, uint64_t end) {
    auto it = extents_.upper_bound(first);
    if (it != extents_.begin() && std::prev(it)->second >= first) {
      --it;
      first = it->first;
      end = std::max(end, it->second);
      it = extents_.erase(it);
    }
    while (it != extents_.end() && it->first <= end) {
      end = std::max(end, it->second);
      it = extents_.erase(it);
    }
    extents_[first] = end;
  }

  uint32_t bytesPerCluster_;
  bool fat32_;
  std::map<uint64_t, uint64_t> extents_;  // first cluster -> the cluster after the last; apart from each other
};

// Clusters of a volume read ahead in batches, for a walk that looks at one
// cluster after another.
class ClusterReadAhead {
 public:
  ClusterReadAhead(VCB& vcb, uint32_t lastCluster)
      : vcb_(vcb), lastCluster_(lastCluster), buffer_(static_cast<size_t>(kBatch) * vcb.BytesPerCluster) {}

  // The bytes of `cluster` (2 .. lastCluster).
  ByteSpan Get(uint32_t cluster) {
    if (count_ == 0 || cluster < first_ || cluster - first_ >= count_) {
      first_ = cluster;
      count_ = std::min<uint32_t>(kBatch, lastCluster_ - cluster + 1);
      Report(ReadClusters(vcb_, cluster, buffer_.get(), count_), ReadSite::Cluster(vcb_));
    }
    const size_t bytes = vcb_.BytesPerCluster;
    return buffer_.span().subspan((cluster - first_) * bytes, bytes);
  }

 private:
  static constexpr uint32_t kBatch = 64;
  VCB& vcb_;
  uint32_t lastCluster_;
  PageBuffer buffer_;
  uint32_t first_ = 0;
  uint32_t count_ = 0;
};

}  // namespace

void ReadDirectoryContinuation(VCB& vcb, const FatCopy& fat, std::vector<uint32_t>& clusters, std::vector<uint8_t>& read,
                               size_t limit, uint64_t& budget) {
  if (clusters.empty() || HoldsEndOfDirectory(ByteSpan(read.data(), read.size()))) return;
  const size_t bytesPerCluster = vcb.BytesPerCluster;
  const uint32_t lastCluster = fat.LastCluster();
  const bool fat32 = IsFat32(*vcb.pBpb);
  const FatClusterLimits limits{lastCluster, fat32};
  const uint64_t window =
      budget == 0 ? kContinuationSpentWindow : std::max<uint64_t>(16, kContinuationWindowBytes / bytesPerCluster);
  ClusterReadAhead ahead(vcb, lastCluster);
  ClaimedClusters claimed(vcb.BytesPerCluster, fat32);
  claimed.Claim(ByteSpan(read.data(), read.size()));
  std::vector<uint32_t> gap;       // free clusters passed over that no entry claims yet
  size_t unconfirmed = SIZE_MAX;   // clusters taken from here on still owe the gap its claims
  const size_t limitEnd = clusters.size() + limit;
  auto dropUnconfirmed = [&] {
    if (unconfirmed == SIZE_MAX) return;
    clusters.resize(unconfirmed);
    read.resize(unconfirmed * bytesPerCluster);
  };
  uint64_t next = clusters.back();
  uint64_t passed = 0;  // clusters passed over since the last one taken
  uint64_t otherDirectories = 0;  // other directories' first clusters passed over
  for (uint64_t looked = 0; clusters.size() < limitEnd && looked < window + limit; ++looked) {
    next = claimed.FirstUnclaimed(next + 1);
    if (next > lastCluster) break;
    if (budget > 0) --budget;
    const uint32_t candidate = static_cast<uint32_t>(next);
    const ByteSpan cluster = ahead.Get(candidate);
    const DirectoryClusterVerdict verdict = ClassifyDirectoryCluster(cluster, limits);
    if (verdict.kind == DirectoryClusterKind::OtherDirectory) {
      // Folders made one after the other lie side by side; past this many the
      // search ends, so that a run of folders costs each of them a bounded look.
      if (++otherDirectories > kContinuationMaxOtherDirectories) break;
      continue;
    }
    const bool free = fat.Classify(fat.ReadEntry(candidate)) == FAT_ENTRY_FREE;
    if (verdict.kind == DirectoryClusterKind::NotDirectory || !free) {
      // Clusters taken on trust end here: the directory is not whole after all.
      if (unconfirmed != SIZE_MAX || ++passed > window) break;
      if (free) gap.push_back(candidate);
      continue;
    }
    passed = 0;
    if (!gap.empty() && unconfirmed == SIZE_MAX) unconfirmed = clusters.size();
    clusters.push_back(candidate);
    read.insert(read.end(), cluster.begin(), cluster.end());
    claimed.Claim(cluster);
    std::erase_if(gap, [&](uint32_t c) { return claimed.FirstUnclaimed(c) != c; });
    if (gap.empty()) unconfirmed = SIZE_MAX;
    if (verdict.kind == DirectoryClusterKind::LastContinuation) break;
  }
  if (!gap.empty()) dropUnconfirmed();
}

