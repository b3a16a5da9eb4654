// The scan document and its add routine.
//
// COrvaneDoc holds three things for the program's life: what the user asked
// for (ScanRequest: drive, pattern, scan method, list style), what the scans
// found (FoundFileList), and the state of the scan or recovery under way
// (OperationContext: the drives, the current root, the loaded volume, the
// cancel flag). Scans append through AddFoundFile, which merges a file found
// a second time into its first entry.
#pragma once

#include <cstdint>
#include <string>

#include "scan/found_file.h"
#include "scan/found_file_list.h"
#include "scan/list_observer.h"
#include "scan/operation_context.h"
#include "scan/scan_request.h"
#include "volume/volume_source.h"

class ClusterBatchReader;

class COrvaneDoc {
 public:
  COrvaneDoc();
  ~COrvaneDoc();
  COrvaneDoc(const COrvaneDoc&) = delete;
  COrvaneDoc& operator=(const COrvaneDoc&) = delete;

  // What the user asked for.
  ScanRequest request;
  // What the scans found.
  FoundFileList foundFileList;
  // The scan or recovery under way.
  OperationContext operation;
};

// What LoadVolume reads for the drive of `rootPath` ("D:\"), from
// doc.operation.drives; Kind::None when no drive has the letter.
VolumeSource SourceOfRoot(const COrvaneDoc& doc, const std::string& rootPath);

// Adds one found file to doc.foundFileList, or merges it into the entry of
// the same file found before (same drive, same last four characters of the
// name, and the same first cluster, MFT cluster or MFT record number; files
// with a first cluster of 0 or less are never merged, except records the
// cluster scan meets twice, known by their numbers). Only the same entry of
// the file system is merged: two MFT records, or two FAT directory slots, are
// two files, and of two such files that start at one cluster the older loses
// its condition (FoundFileList::RateSharedClusters). Tells `listControl`
// (may be null): a merge that changed something redraws every row; an append
// sets the new count without redrawing and then updates the new row (and the
// row whose condition the append changed). Returns
// the entry's itemNum; -1 for a picture start the picture steps found not to
// be a picture at all (nothing is listed). Exceptions (std::bad_alloc, std::out_of_range) leave to
// the calling scan. A file without a drive (file.drive 0) is on the loaded
// volume (doc.operation.loadedVolume's RootPath; currentRootPath when none is
// loaded).
// `walkBatch`: the cluster walk's batch of clusters when the walk found the
// file (the picture steps read a picture inside it from memory).
int32_t AddFoundFile(COrvaneDoc& doc, ListObserver* listControl, FoundFile file,
                     const ClusterBatchReader* walkBatch = nullptr);
