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

// True when every entry of `cluster` has a type a directory holds: the end
// mark, the bitmap, up-case and label entries, and file, stream extension and
// file name entries, in use or deleted. Random data passes this for a cluster
// of 4 KiB with a chance of (10/256)^128.
bool LooksLikeExfatDirectoryCluster(ByteSpan cluster);

// `bytes` (whole clusters read in order) cut before the first cluster after
// the first that does not look like a directory cluster: the consecutive
// clusters a deleted folder's chain no longer names are its own only as far
// as they look like it.
size_t ExfatDirectoryBytesThatFollow(ByteSpan bytes, uint32_t bytesPerCluster);

// The root directory: always FAT-chained, its length unknown: the chain,
// at most kMaxExfatDirectoryBytes.
ExfatDirectoryRead ReadExfatRoot(VCB& vcb, const FatTable* fat);
