// The clusters of an exFAT stream: consecutive from its first cluster when it
// is marked NoFatChain, else the chain its FAT entries link. Every walk is
// bounded by the clusters the stream's length needs and by the volume.
#pragma once

#include <cstdint>
#include <vector>

#include "volume/vcb.h"

class FatTable;

// How the walk of a FAT chain ended.
enum class ExfatChainEnd {
  Complete,    // as many clusters as asked for (or the end-of-chain mark right after the last)
  EndOfChain,  // the end-of-chain mark came before the length was covered
  Broken,      // an entry that links nowhere: free (a chain the driver cleared), bad,
               // out of the volume, or a cluster met twice
};

struct ExfatClusters {
  std::vector<uint32_t> clusters;
  ExfatChainEnd end = ExfatChainEnd::Complete;
};

// The clusters a stream of `length` bytes starting at `first` occupies,
// at most `maxClusters` of them. `noFatChain`: consecutive clusters, cut at the
// volume's last cluster. Otherwise the chain through `fat`: the first cluster,
// then each one its predecessor's entry names (without a FAT, Broken after the
// first cluster). A first cluster outside 2 ..
// ClusterCount + 1 gives no clusters (Broken unless the length is 0).
ExfatClusters ExfatStreamClusters(const VCB& vcb, const FatTable* fat, uint32_t first, uint64_t length,
                                  bool noFatChain, uint64_t maxClusters);

// The number of clusters `length` bytes need on `vcb`'s volume.
uint64_t ExfatClustersFor(const VCB& vcb, uint64_t length);
