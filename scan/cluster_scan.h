// The cluster scan: for volumes whose file system can no longer be trusted (a
// quick format, a damaged MFT or directory tree). Every cluster of the volume
// is read in order; a cluster that begins an NTFS file record goes to the NTFS
// record examination, one that begins a FAT directory ("." and "..") to the FAT
// directory scan, and what they find is added to the found-file list. The
// picture rescue is the same walk: it also lists every cluster that begins a
// picture, and keeps only the pictures of the records and directories.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "volume/vcb.h"

class COrvaneDoc;
class ListObserver;
class VolumeSession;

// Runs the cluster scan of the loaded volume `session` for `doc`, telling
// `view`. Asks "Verify Filesystem Format" first (Cancel: nothing is scanned);
// when the user says the volume was formatted anew, the volume is read as the
// file system it had before (scan/previous_format.h), and doc.request remembers it for
// recovery. For picture rescue (doc.request.scanMethod) asks the list style next
// (doc.request.listStyle). Shows the wait dialog with the cluster counter, pumps messages,
// and stops on Cancel (keeping what was found) or a quit request.
void ScanClusters(COrvaneDoc& doc, ListObserver* view, VolumeSession& session);

// The clusters the walk reads, in ReadClusters' numbering: on FAT the data
// area, clusters 2 to TotalClusters + 1; on NTFS clusters 1 to
// TotalClusters - 1 (cluster 0 holds the boot sector). first > last: none.
struct ClusterRange {
  int64_t first = 0;
  int64_t last = -1;
};
ClusterRange ClusterScanRange(int64_t totalClusters, bool fatVolume);

// The ranges of `whole` the walk reads, in order: `whole`, or on a whole
// source carved in stretches (VCB::CarvedStretches: the unpartitioned space
// of a partitioned disk) the parts of them inside it.
std::vector<ClusterRange> WalkedRanges(const VCB& vcb, const ClusterRange& whole);

// Whether the counter text "Cluster  %ld  of  %ld " is shown for `cluster`:
// below 100, every hundredth, and within the last 1000 of the volume.
bool ShowsClusterCounter(int64_t cluster, int64_t totalClusters);
