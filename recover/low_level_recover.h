// Copying one found file's data from the loaded volume into a new file.
//
// Where the data comes from depends on what the scan recorded:
//   - an NTFS record cluster (cluster scan): the record at the start of that
//     cluster, after its fixups; its data attribute is read;
//   - an NTFS record number (deleted-file scan): that record, which must still
//     be free in the MFT bitmap; its data attribute is read;
//   - NTFS without a record: consecutive clusters from the first cluster;
//   - FAT: consecutive clusters from the first cluster; in a deleted-file scan
//     the clusters the FAT now gives to other files are skipped.
// The volume is only read. Data moves in batches of consecutive clusters of
// about 1 MiB; memory stays bounded by one batch, one record and, on FAT, one
// copy of the FAT.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/le_reader.h"
#include "recover/recovery_outcome.h"
#include "ui/recovery_stopped.h"

class COrvaneDoc;
class FatTable;
class RecoveryProgress;
class UniqueNames;
struct VCB;

// The largest batch of data read and written at once.
constexpr uint32_t kRecoveryBatchBytes = 1u << 20;

// One file to recover: entry `itemNum` of the found-file list, located by its
// columns (`mftNum`, `recordCluster`, `firstCluster`; 0 or less: none), into
// `directory` (a POSIX path, created when missing) under `name` (as the list
// holds it: a '?' in first place becomes '~', and the name is made one safe
// path component).
struct RecoveryRequest {
  int32_t itemNum = -1;
  int32_t mftNum = -1;
  int32_t recordCluster = -1;
  int32_t firstCluster = -1;
  std::string directory;
  std::string name;
  // A taken name gets a [n] counter; without it the existing file stays
  // untouched and string 156 is the failure.
  bool makeUnique = false;
  // Failures are shown as they happen (the single-file flow); otherwise they
  // are kept in the result for the caller to report.
  bool showFailures = true;
  RecoveryProgress* progress = nullptr;  // told of every block written (may be null)
  UniqueNames* names = nullptr;          // the counters a many-file recovery has used (may be null)
  // Folders below `directory` the file goes into (KeptFolders of its
  // directory on the volume); empty: `directory` itself.
  std::vector<std::string> folders{};
};

// How the copy ended: whether the file was written and closed, and the
// messages about it, in order (already shown when showFailures): the file
// that could not be created, a write, a close or a read that failed.
struct RecoveryResult {
  bool written = false;
  std::vector<Notice> notices;
  // The bytes of the file that could not be read: zeros in their place, the
  // rest of the file as it was. Empty for a file read whole.
  std::vector<ByteRange> unreadable;
  // No byte of the file could be read: nothing was left behind (written false).
  bool nothingReadable = false;
  std::string path{};      // the host path the file was created under; empty when none was
  uint64_t bytes = 0;      // the bytes written to it
  std::string sha256{};    // their SHA-256 (64 hex digits) when the file was written
};

// Recovers the file `request` names. The caller has loaded the entry's volume
// (LoadVolume into document.loadedVolume) and frees it afterwards.
//
// No file is written larger than the volume could hold: a FAT file at most
// the data area, taking each cluster at most once (the search for free
// clusters goes once round the volume, then the file ends); an NTFS file that
// is neither sparse nor compressed at most the volume's bytes; consecutive
// clusters end where the volume ends. Such a shortened file counts as written.
// May throw: a record that cannot be read ("Could not read MFT in
// LowLevelRecover"), an entry of another drive than the loaded one, a damaged
// compressed unit, an unreadable cluster, Abort at an internal check, out of
// memory, and RecoveryStopped when the user stops the recovery (the partial
// file is removed first). Every buffer is released and the output file closed
// on every path.
RecoveryResult LowLevelRecover(COrvaneDoc& document, const RecoveryRequest& request);

// The clusters of a FAT deleted-file recovery: the first cluster, then each
// next cluster whose FAT entry is free, wrapping from past the last cluster to
// cluster 2. It keeps its position, so a whole file costs at most one pass over
// the FAT, and it ends (Next() gives 0) when the search comes round to the
// first cluster again: no cluster is taken twice. Without `wrap` (an image cut
// short, holding fewer clusters than its FAT describes) it ends at the last
// cluster instead of wrapping.
class FreeFatClusters {
 public:
  // `lastCluster`: the highest cluster of the volume (clusters 2 .. lastCluster).
  FreeFatClusters(const FatTable& fat, uint32_t first, uint32_t lastCluster, bool wrap = true);
  // The next cluster of the file; 0 when there is none left.
  uint32_t Next();

 private:
  const FatTable& fat_;
  const uint32_t lastCluster_;
  const bool wrap_;
  uint32_t current_;
  uint64_t stepsLeft_;  // clusters the search may still pass before it is round
  bool started_ = false;
};
