// Reading an exFAT directory or stream: its clusters (exfat/exfat_chain.h)
// read into one buffer, consecutive clusters in one read.
#pragma once

#include <cstdint>
#include <vector>

#include "exfat/exfat_chain.h"
#include "volume/vcb.h"

class FatTable;

// No directory is read beyond this many bytes (exFAT allows 256 MiB; a real
// one of that size would hold 8 million entries).
constexpr uint64_t kMaxExfatDirectoryBytes = 64u << 20;

struct ExfatDirectoryRead {
  std::vector<uint8_t> bytes;  // the clusters read, in order
  ExfatClusters where;         // which clusters, and how the chain ended
};

// The clusters `clusters` read in order; a cluster that cannot be read is
// reported (read_report.h) and reads as zeros, which end a directory.
std::vector<uint8_t> ReadExfatClusters(VCB& vcb, const std::vector<uint32_t>& clusters);

// A directory of `length` bytes from `first` (`noFatChain` as its stream
// says), at most kMaxExfatDirectoryBytes.
ExfatDirectoryRead ReadExfatDirectory(VCB& vcb, const FatTable* fat, uint32_t first, uint64_t length,
                                      bool noFatChain);

// The root directory: always FAT-chained, its length unknown: the chain,
// at most kMaxExfatDirectoryBytes.
ExfatDirectoryRead ReadExfatRoot(VCB& vcb, const FatTable* fat);
