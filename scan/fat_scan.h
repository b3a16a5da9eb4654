// The FAT deleted-file scan: walks a directory's entries, lists every deleted
// file (and every file inside a deleted directory) with its rebuilt name and
// recovered first cluster, and follows every subdirectory, live or deleted.
//
// Each entry goes decode -> filter -> rate -> add: DecodeFatDirectoryEntry
// (fat/fat_entry.h) reads the entry's bytes, the document's filters choose,
// RateFatFile rates, and AddFoundFile lists it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/le_reader.h"

class ClusterBatchReader;
class COrvaneDoc;
class FatFoundFolders;
class ListObserver;
class VolumeSession;

// Directories deeper than this below the directory a scan starts in are not followed.
constexpr int kMaxFatDirectoryDepth = 128;

// Scans the first `entryCount` 32-byte entries of `directory` (fewer when the
// buffer is shorter), whose path on the volume is `path` (the root path "D:\"
// for the root; subdirectories have no closing '\'), and recurses into every
// subdirectory. `inDeletedDirectory` lists live files too. `directoryCluster`
// is the cluster the buffer was read from (0 for a FAT12/16 root): a
// subdirectory entry that leads back to it, or to any directory on the path
// above it, is not followed. Pumps messages once per directory and steps the
// wait dialog's progress bar once per entry. Needs the loaded FAT volume
// `session` with its fatImage. A quit request sets doc.operation.scanCancelled and ends
// the scan (the driver then frees the volume). Subdirectories are read a
// piece at a time (FatDirectoryReader), and a directory lets its piece go while
// a subdirectory is scanned: a descent holds one piece, not one buffer per level.
// A subdirectory that cannot be read is abandoned; running out of memory is
// not taken for that and leaves the scan (std::bad_alloc). `walkBatch`: the
// cluster walk's batch of clusters when the walk found the directory; the
// files are added with it (AddFoundFile). `folders`: the cluster walk's
// record of the directory clusters scanned so far: a subdirectory scanned
// already (on its own or below another directory) is not scanned again, only
// its name noted.
void ScanFatDirectory(COrvaneDoc& doc, ListObserver* view, VolumeSession& session, ByteSpan directory,
                      const std::string& path, uint32_t entryCount, bool inDeletedDirectory,
                      uint32_t directoryCluster = 0, const ClusterBatchReader* walkBatch = nullptr,
                      FatFoundFolders* folders = nullptr);
