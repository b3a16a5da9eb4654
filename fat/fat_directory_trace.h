// What one cluster of FAT directory entries tells about the clusters before
// and after it in its directory, once the directory's chain is gone.
//
// A directory takes its next cluster when its last one fills, just before the
// data of the file whose entry did not fit. So the cluster after one of a
// directory's clusters is a directory cluster without "." and ".." that lies
// after the data its entries claim, whose entries are not older than the
// directory, and, when a long name is cut at the boundary, whose first
// entries carry the same checksum as the last ones before it. This decoder
// reads those marks from one cluster's bytes. Pure: no volume, no user
// interface.
#pragma once

#include <cstdint>
#include <string>

#include "base/le_reader.h"
#include "fat/fat_directory_cluster.h"

struct DirectoryClusterTrace {
  uint32_t cluster = 0;
  bool opensDirectory = false;  // begins with "." and ".." (a directory's first cluster)
  bool ends = false;            // holds the end-of-directory mark
  // Long-name entries at the start, before the first short entry: the rest of
  // a name cut at the boundary before this cluster, or a whole name.
  bool headLongName = false;
  // The first of them is not its name's last part (which holds the name's
  // end: the 0x40 mark of a live entry, the terminator and padding of a
  // name not a multiple of 13 units long): the name began before this
  // cluster. Certain for a live entry; for a deleted one a name 13, 26 ...
  // units long looks the same (headMayBeWhole).
  bool headGoesBack = false;
  bool headMayBeWhole = false;
  uint8_t headChecksum = 0;
  // The first short entry when no long-name entry stands before it.
  bool headShort = false;
  bool headShortLive = false;
  uint8_t headShortName[11] = {};  // its stored name (a deleted entry's first byte is the deleted mark)
  // Long-name entries at the end without their short entry: a name cut at
  // the boundary after this cluster.
  bool tailLongName = false;
  uint8_t tailChecksum = 0;
  uint16_t tailNameStart = 0;  // the first unit of the last of them (its name's first, when it is the name's first part)
  // The cluster after the last cluster the entries claim for their data
  // (each file's clusters taken as consecutive from its first); 0: none.
  uint32_t claimedEnd = 0;
  // The entries' times (creation, else last write), as DOS date << 16 | time; 0: none.
  uint32_t earliestTime = 0;
  uint32_t latestTime = 0;
};

// The marks of `bytes`, cluster number `cluster` of a volume whose clusters
// hold `bytesPerCluster` bytes. Reads whatever the bytes hold: the caller
// decides with ClassifyDirectoryCluster whether they are directory entries.
DirectoryClusterTrace TraceDirectoryCluster(ByteSpan bytes, uint32_t cluster, uint32_t bytesPerCluster,
                                            const FatClusterLimits& limits);

// The units of a long name cut at a cluster boundary, in the name's order and
// as stored (nothing trimmed): those of the long-name entries that begin
// `bytes` (the name's beginning) and of those it ends with (the name's end).
// Empty when there are none.
std::u16string HeadNameUnits(ByteSpan bytes);
std::u16string TailNameUnits(ByteSpan bytes);
