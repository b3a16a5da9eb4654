// The exFAT deleted-file scan: walks the directory tree from the root, lists
// every deleted file entry set (and every file inside a deleted folder) with
// its whole name, folder, size, time and attributes, rates it, and follows
// every folder, live or deleted.
//
// Each entry set goes decode -> filter -> rate -> add: DecodeExfatEntrySet
// (exfat/exfat_entry_set.h) reads it, the document's filters choose,
// RateExfatFile rates, and AddFoundFile lists it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "base/le_reader.h"

class ClusterBatchReader;
class COrvaneDoc;
class ListObserver;
class VolumeSession;

// Folders deeper than this below the folder a scan starts in are not followed.
constexpr int kMaxExfatDirectoryDepth = 128;

// The deleted-file scan of the loaded exFAT volume `session`, from its root.
void ScanExfatVolume(COrvaneDoc& doc, ListObserver* view, VolumeSession& session);

// Scans the entry sets of `directory`, whose path is `path` (the root path
// "D:\" for the root; folders have no closing '\'), and every folder in it.
// `inDeletedDirectory` lists live files too. `clusters` are the clusters the
// bytes were read from, in order (empty: unknown): each listed file carries
// the cluster and index of its File entry as its identity (FoundFile::entrySlot),
// and a folder entry leading back to the first of them, or to a folder above
// it, is not followed. `walkBatch`: the cluster walk's batch when the cluster
// scan found the directory.
void ScanExfatDirectory(COrvaneDoc& doc, ListObserver* view, VolumeSession& session, ByteSpan directory,
                        std::span<const uint32_t> clusters, const std::string& path, bool inDeletedDirectory,
                        const ClusterBatchReader* walkBatch = nullptr);
