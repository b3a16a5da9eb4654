/*
 * Turns a stream's first cluster and length into the list of its clusters, either as a consecutive
 * run or by following the FAT. The list stops at the wanted count or at the caller's limit. If it
 * ends sooner, `end` says why, and the clusters gathered until then are kept.
 */
#include "exfat/exfat_chain.h"

#include <algorithm>
#include <unordered_set>

#include "exfat/exfat_layout.h"
#include "fat/fat_table.h"

uint64_t ExfatClustersFor(const VCB& vcb, uint64_t length) {
  if (vcb.BytesPerCluster == 0) return 0;
  // Rounds up without adding to `length`, which could wrap: 4097 bytes in 4096-byte clusters need
  // 2.
  return length / vcb.BytesPerCluster + (length % vcb.BytesPerCluster != 0);
}

ExfatClusters ExfatStreamClusters(const VCB& vcb, const FatTable* fat, uint32_t first, uint64_t length,
                                  bool noFatChain, uint64_t maxClusters) {
  ExfatClusters out;
  const uint64_t wanted = std::min(ExfatClustersFor(vcb, length), maxClusters);
  if (wanted == 0) return out;
  const uint64_t last = uint64_t{vcb.Exfat.ClusterCount} + 1;
  if (first < 2 || first > last) {
    out.end = ExfatChainEnd::Broken;
    return out;
  }
  if (noFatChain) {
    // Stops at the heap's end: with last cluster 101, a run of 5 from 100 gives only 100 and 101.
    const uint64_t n = std::min(wanted, last - first + 1);
    out.clusters.reserve(static_cast<size_t>(n));
    for (uint64_t i = 0; i < n; ++i) out.clusters.push_back(static_cast<uint32_t>(first + i));
    if (n < wanted) out.end = ExfatChainEnd::EndOfChain;
    return out;
  }
  std::unordered_set<uint32_t> seen;
  uint32_t current = first;
  out.clusters.push_back(current);
  seen.insert(current);
  while (out.clusters.size() < wanted) {
    if (!fat) {
      out.end = ExfatChainEnd::Broken;
      return out;
    }
    const uint32_t next = fat->ReadEntry(current);
    if (next == exfat::kFatEndOfChain) {
      out.end = ExfatChainEnd::EndOfChain;
      return out;
    }
    // A cluster met before means the chain loops.
    if (next < 2 || next > last || seen.count(next)) {
      out.end = ExfatChainEnd::Broken;
      return out;
    }
    out.clusters.push_back(next);
    seen.insert(next);
    current = next;
  }
  return out;
}
