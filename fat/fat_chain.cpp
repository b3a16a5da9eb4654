/*
 * Follows FAT links one cluster at a time and records why the walk stopped. FatChainClusters
 * validates the start, then collects current() after each successful Advance until the chain ends
 * or the limit is reached.
 */
#include "fat/fat_chain.h"

#include "fat/fat_copy.h"
#include "fat/fat_table.h"

FatChainWalker::FatChainWalker(const FatCopy& fat, uint32_t first, uint32_t lastCluster)
    : fat_(fat), lastCluster_(lastCluster), current_(first) {
  // The first cluster counts as visited, so a link back to it ends as a Loop.
  seen_.insert(first);
}

bool FatChainWalker::Advance() {
  // An ended walk stays ended, and current() keeps naming the last good cluster.
  if (end_ != FatChainEnd::None) return false;
  const uint32_t next = fat_.ReadEntry(current_);
  endValue_ = next;
  switch (fat_.Classify(next)) {
    case FAT_ENTRY_FREE:
      end_ = FatChainEnd::Free;
      return false;
    case FAT_ENTRY_RESERVED:
      end_ = FatChainEnd::Reserved;
      return false;
    case FAT_ENTRY_BAD:
      end_ = FatChainEnd::Bad;
      return false;
    case FAT_ENTRY_END_OF_CHAIN:
      end_ = FatChainEnd::EndOfChain;
      return false;
    default:
      break;
  }
  // The cluster the entry names: on FAT32 its low 28 bits (the upper four
  // are reserved, and the class above ignores them too).
  const uint32_t nextCluster = fat_.vcb().AllocationSupport.FatEntryBits == 32 ? next & 0x0FFFFFFF : next;
  endValue_ = nextCluster;
  if (nextCluster < 2 || nextCluster > lastCluster_) {
    end_ = FatChainEnd::OutOfRange;
    return false;
  }
  // insert reports false for a cluster already visited: 5, 6, 5 stops at the second 5, which
  // bounds even a circular chain.
  if (!seen_.insert(nextCluster).second) {
    end_ = FatChainEnd::Loop;
    return false;
  }
  current_ = nextCluster;
  return true;
}

std::vector<uint32_t> FatChainClusters(const FatCopy& fat, uint32_t first, size_t limit) {
  std::vector<uint32_t> clusters;
  const uint32_t lastCluster = fat.LastCluster();
  // The walker does not check its starting cluster, so the range test has to happen here. The
  // empty result covers a FAT that is not loaded, a bad start and a zero limit alike.
  if (!fat.loaded() || first < 2 || first > lastCluster || limit == 0) return clusters;
  FatChainWalker walk(fat, first, lastCluster);
  clusters.push_back(first);
  while (clusters.size() < limit && walk.Advance()) clusters.push_back(walk.current());
  return clusters;
}
