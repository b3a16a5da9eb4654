// Whether a cluster holds the continuation of a FAT directory.
//
// A deleted directory has lost its FAT chain, so only its first cluster is
// known. The clusters after it may still hold the rest of its entries: this
// decoder tells whether a cluster's bytes are directory entries that could
// follow another cluster of entries (valid short names, sane attributes,
// dates and first clusters, long-name entries whose checksums match their
// short entry), the first cluster of some other directory, or anything else.
// Pure: no volume, no user interface.
#pragma once

#include <cstdint>

#include "base/le_reader.h"

// What the first cluster numbers of a volume may be.
struct FatClusterLimits {
  uint32_t lastCluster = 0;  // the volume's last cluster (clusters are 2 .. lastCluster)
  bool fat32 = false;        // the entries' high cluster words count (FAT32)
};

enum class DirectoryClusterKind {
  Continuation,     // entries from the first slot to the end: the directory may go on after it
  LastContinuation, // entries, then the end-of-directory mark (a never-used slot): the directory ends here
  OtherDirectory,   // the whole first cluster of another directory: "." and "..", entries and the end mark
  NotDirectory,     // anything else (`why` says what)
};

struct DirectoryClusterVerdict {
  DirectoryClusterKind kind = DirectoryClusterKind::NotDirectory;
  const char* why = "";  // when NotDirectory
};

// Classifies `cluster` (a whole number of 32-byte entries).
DirectoryClusterVerdict ClassifyDirectoryCluster(ByteSpan cluster, const FatClusterLimits& limits);

// True when `entries` (a whole number of 32-byte entries) hold the
// end-of-directory mark: an entry whose first byte is 0.
bool HoldsEndOfDirectory(ByteSpan entries);

// The checksum of an 11-byte short name that its long-name entries carry.
uint8_t ShortNameChecksum(const uint8_t (&shortName)[11]);
