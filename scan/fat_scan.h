// The FAT deleted-file scan: walks a directory's entries, lists every deleted
// file (and every file inside a deleted directory) with its rebuilt name and
// recovered first cluster, and follows every subdirectory, live or deleted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "volume/le_reader.h"

class COrvaneDoc;
class ListObserver;

// Directories deeper than this below the directory a scan starts in are not followed.
constexpr int kMaxFatDirectoryDepth = 128;

// Scans the first `entryCount` 32-byte entries of `directory` (fewer when the
// buffer is shorter), whose path on the volume is `path` (the root path "D:\"
// for the root; subdirectories have no closing '\'), and recurses into every
// subdirectory. `inDeletedDirectory` lists live files too. `directoryCluster`
// is the cluster the buffer was read from (0 for a FAT12/16 root): a
// subdirectory entry that leads back to it, or to any directory on the path
// above it, is not followed. Pumps messages once per directory and steps the
// wait dialog's progress bar once per entry. Needs the loaded FAT volume,
// fatImage and clusterBuffer (allocated when missing).
void ScanFatDirectory(COrvaneDoc& doc, ListObserver* view, ByteSpan directory, const std::string& path,
                      uint32_t entryCount, bool inDeletedDirectory, uint32_t directoryCluster = 0);

// The name of the short entry at `entry` (32 bytes): '?' for a lost first
// letter, 0x05 read as 0xE5, trailing blanks removed, the case flags applied,
// bytes taken as the characters of the same value.
std::string FatShortName(ByteSpan entry);

// The long name of the short entry at index `index` of `directory`, gathered
// from the long-name entries directly before it (walking back to the buffer's
// first entry), or std::string() when the entry before it is no long-name entry.
std::string FatLongName(ByteSpan directory, size_t index);

// The clusters of the live chain that starts at `first`, following the FAT
// while its entries name a next cluster inside the volume; at most `limit`
// clusters, and never a cluster twice.
std::vector<uint32_t> FatChainClusters(uint32_t first, size_t limit);
