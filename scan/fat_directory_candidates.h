// The free clusters a FAT deleted-file scan reads in search of deleted
// folders' later clusters, and the directory clusters among them.
//
// A deleted folder's chain is gone: its later clusters are free clusters of
// directory entries without "." and "..", after the data its entries claim
// (fat/fat_directory_chains.h). This reader reads the free clusters of the
// stretches the search asks for, each cluster once per scan, gathered into a
// read plan (volume/read_plan.h: in disk order, close ones merged), and hands
// the directory clusters among them to the search as candidates. What one scan reads is
// bounded: past its budget each stretch is cut to a few clusters.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "volume/read_plan.h"

class DirectoryChains;
class FatCopy;
struct VCB;

// What the searches of one scan may read in all, and how many clusters each
// stretch may still read once that is spent.
constexpr uint64_t kCandidateScanBudgetBytes = 256u << 20;
constexpr uint32_t kCandidateSpentStretch = 16;
// How far past a deleted folder's claimed data its next cluster is looked for.
constexpr uint64_t kCandidateWindowBytes = 8u << 20;

class FatDirectoryCandidates {
 public:
  FatDirectoryCandidates(VCB& vcb, const FatCopy& fat);

  // Reads the free clusters of [first, last] not read before and adds the
  // directory clusters among them to `chains`. A cluster that cannot be read
  // holds no candidate.
  void Cover(DirectoryChains& chains, uint32_t first, uint32_t last);

  uint64_t ClustersRead() const { return read_; }

 private:
  void MarkLooked(uint32_t first, uint32_t last);
  // Reads the free clusters of [first, last].
  void ReadFree(DirectoryChains& chains, uint32_t first, uint32_t last);

  VCB& vcb_;
  const FatCopy& fat_;
  uint32_t lastCluster_;
  uint64_t budget_;                // clusters the scan may still read
  uint64_t read_ = 0;
  std::map<uint32_t, uint32_t> looked_;  // stretches looked at: first -> last, apart from each other
  ReadPlan plan_;
};
