// Following a cluster chain through the FAT: the one walker every reader of a
// chain uses (the root of a FAT32 volume, live directories, the rest of a
// deleted directory whose FAT entries survive).
//
// The walker moves one link at a time and says why a chain ends, so that each
// caller keeps its own checks and messages around it.
#pragma once

#include <cstdint>
#include <cstddef>
#include <unordered_set>
#include <vector>

class FatCopy;

enum class FatChainEnd {
  None,         // the chain goes on
  EndOfChain,   // the current cluster's entry ends the chain
  Free,         // the current cluster's entry is free
  Reserved,     // ... reserved
  Bad,          // ... marks a bad cluster
  OutOfRange,   // the entry names a next cluster outside 2 .. lastCluster
  Loop,         // the entry names a cluster the chain already holds
};

class FatChainWalker {
 public:
  // A walk from `first` (taken as it is: the caller checks it) over clusters
  // 2 .. `lastCluster` of `fat`, which must outlive the walker.
  FatChainWalker(const FatCopy& fat, uint32_t first, uint32_t lastCluster);

  uint32_t current() const { return current_; }
  // Reads the current cluster's entry: true when it names the next cluster,
  // which becomes the current one; false when the chain ends there. end()
  // says why; endValue() holds the entry as read when its class ends the
  // chain, else the next cluster it named (on FAT32 without the entry's four
  // reserved upper bits, which never make a chain end).
  bool Advance();
  FatChainEnd end() const { return end_; }
  uint32_t endValue() const { return endValue_; }

 private:
  const FatCopy& fat_;
  const uint32_t lastCluster_;
  uint32_t current_;
  FatChainEnd end_ = FatChainEnd::None;
  uint32_t endValue_ = 0;
  std::unordered_set<uint32_t> seen_;
};

// The clusters of the live chain that starts at `first`, following the FAT
// while its entries name a next cluster inside the volume (2 ..
// fat.LastCluster()); at most `limit` clusters, and never a cluster twice.
// Empty when the copy is closed or `first` lies outside the volume.
std::vector<uint32_t> FatChainClusters(const FatCopy& fat, uint32_t first, size_t limit);
