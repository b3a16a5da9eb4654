#include "scan/exfat_scan.h"

#include <algorithm>
#include <span>
#include <unordered_set>
#include <vector>

#include "exfat/exfat_directory.h"
#include "exfat/exfat_entry_set.h"
#include "exfat/exfat_layout.h"
#include "ntfs/volume_session.h"
#include "scan/exception_kind.h"
#include "scan/exfat_condition.h"
#include "scan/folder_path_scope.h"
#include "scan/name_filter.h"
#include "scan/orvane_doc.h"
#include "scan/picture_names.h"
#include "scan/wait_dialog.h"
#include "ui/user_interface.h"

namespace {

// The attributes a recovered file keeps: read-only, hidden, system, archive.
constexpr uint32_t kAttrKeptOnRecovery = exfat::kAttrReadOnly | exfat::kAttrHidden | exfat::kAttrSystem | exfat::kAttrArchive;

struct Walk {
  COrvaneDoc& doc;
  ListObserver* view;
  VolumeSession& session;
  VCB& vcb;
  const ClusterBatchReader* walkBatch;
  std::string path;                      // the folder being scanned
  std::vector<uint32_t> ancestors;       // first clusters of the folders on the current path
  std::unordered_set<uint32_t> scanned;  // first clusters of every folder scanned so far

  const FatTable* fat() const { return session.fatImage.table(); }
  bool InUse(uint32_t cluster) const {
    const BitVector& bitmap = session.VolumeBitmap;
    return bitmap.loaded() && cluster >= 2 && cluster - 2 < bitmap.bitCount && bitmap.Test(cluster - 2);
  }
};

void ScanEntries(Walk& walk, ByteSpan directory, std::span<const uint32_t> clusters, bool inDeleted);

// The bytes of the folder `set` and the clusters they came from: its chain,
// or, when a deleted folder's chain is gone, the clusters that follow its first.
ExfatDirectoryRead FolderBytes(Walk& walk, const ExfatEntrySet& set, bool chainMayBeGone) {
  ExfatDirectoryRead read = ReadExfatDirectory(walk.vcb, walk.fat(), set.firstCluster, set.dataLength, set.noFatChain);
  if (chainMayBeGone && !set.noFatChain && read.where.end == ExfatChainEnd::Broken) {
    read = ReadExfatDirectory(walk.vcb, walk.fat(), set.firstCluster, set.dataLength, true);
    read.bytes.resize(ExfatDirectoryBytesThatFollow(read.bytes, walk.vcb.BytesPerCluster));
    read.where.clusters.resize(read.bytes.size() / walk.vcb.BytesPerCluster);
  }
  return read;
}

// Where the entry `index` of a directory read from `clusters` lies, as
// FatEntrySlot says; -1 when the clusters are not known.
int64_t EntrySlot(const Walk& walk, std::span<const uint32_t> clusters, size_t index) {
  const size_t perCluster = walk.vcb.BytesPerCluster / exfat::kEntrySize;
  if (perCluster == 0 || index / perCluster >= clusters.size()) return -1;
  return FatEntrySlot(clusters[index / perCluster], static_cast<uint32_t>(index % perCluster));
}

void FollowFolder(Walk& walk, const ExfatEntrySet& set, bool inDeleted) {
  const uint32_t start = set.firstCluster;
  if (start < 2 || start > uint64_t{walk.vcb.Exfat.ClusterCount} + 1 || set.dataLength == 0) return;
  // A folder on the path above (a damaged or hostile entry), one scanned
  // already, a chain deeper than any real one, or a deleted folder whose
  // first cluster another file or folder holds now: not followed.
  if (std::find(walk.ancestors.begin(), walk.ancestors.end(), start) != walk.ancestors.end()) return;
  if (walk.ancestors.size() >= static_cast<size_t>(kMaxExfatDirectoryDepth)) return;
  if (walk.scanned.count(start)) return;
  if (!set.inUse && walk.InUse(start)) return;
  walk.scanned.insert(start);

  const FolderPathScope scope(walk.path, walk.ancestors, set.name, start);

  try {
    const ExfatDirectoryRead read = FolderBytes(walk, set, !set.inUse || inDeleted);
    ScanEntries(walk, read.bytes, read.where.clusters, inDeleted || !set.inUse);
  } catch (...) {
    // A folder that cannot be read or scanned is abandoned; its parent goes on.
    if (EndsTheScan(ClassifyCaughtException().kind)) throw;
  }
}

void ListFile(Walk& walk, const ExfatEntrySet& set, int64_t slot) {
  COrvaneDoc& doc = walk.doc;
  if (doc.request.scanMethod == ScanMethod::PictureRescue && !HasPictureExtension(set.name)) return;
  if (!PatternMatchesAll(doc.request.filePattern) && !MatchNamePattern(set.name, doc.request.namePattern)) return;
  if (doc.request.skipTempFiles && IsTemporaryLocation(walk.path, set.name)) {
    ++doc.operation.hiddenTemporaryFiles;
    return;
  }
  FoundFile file;
  file.name = set.name;
  file.directory = walk.path;
  file.drive = walk.vcb.RootPath[0];
  file.size = set.Size();
  file.attributes = set.attributes & kAttrKeptOnRecovery;
  file.lastWrite = set.lastWrite;
  file.firstCluster = static_cast<int32_t>(set.firstCluster);
  file.fatChain = set.noFatChain ? 0 : 1;
  file.entrySlot = slot;
  file.condition = RateExfatFile(walk.session, {set.firstCluster, file.size, set.noFatChain, set.checksumMatches});
  AddFoundFile(doc, walk.view, std::move(file), walk.walkBatch);
}

void ScanEntries(Walk& walk, ByteSpan directory, std::span<const uint32_t> clusters, bool inDeleted) {
  try {
    if (UI().PumpMessages()) {
      walk.doc.operation.scanCancelled = true;
      return;
    }
  } catch (...) {
    AppMessageBox(MSG_IDLE_LOOP_EXCEPTION, "Caught exception in idle loop", MB_OK);
  }
  if (walk.doc.operation.scanCancelled) return;

  const size_t count = directory.size() / exfat::kEntrySize;
  size_t i = 0;
  while (i < count) {
    const size_t first = i;
    const ExfatEntrySet set = DecodeExfatEntrySet(directory, i);
    i += std::max<size_t>(set.entries, 1);
    switch (set.kind) {
      case ExfatEntryKind::EndOfDirectory:
        return;
      case ExfatEntryKind::Unused:
      case ExfatEntryKind::AllocationBitmap:
        continue;
      case ExfatEntryKind::Damaged:
        UI().WaitStepIt();
        continue;
      case ExfatEntryKind::File:
        UI().WaitStepIt();
        if (set.isDirectory) {
          FollowFolder(walk, set, inDeleted);
          if (walk.doc.operation.scanCancelled) return;
        } else if (!set.inUse || inDeleted) {
          ListFile(walk, set, EntrySlot(walk, clusters, first));
        }
        continue;
    }
  }
}

}  // namespace

void ScanExfatDirectory(COrvaneDoc& doc, ListObserver* view, VolumeSession& session, ByteSpan directory,
                        std::span<const uint32_t> clusters, const std::string& path, bool inDeletedDirectory,
                        const ClusterBatchReader* walkBatch) {
  if (session.Vcb->BytesPerCluster == 0) return;
  Walk walk{doc, view, session, *session.Vcb, walkBatch, path, {}, {}};
  if (!clusters.empty() && clusters.front() != 0) {
    walk.ancestors.push_back(clusters.front());
    walk.scanned.insert(clusters.front());
  }
  ScanEntries(walk, directory, clusters, inDeletedDirectory);
}

void ScanExfatVolume(COrvaneDoc& doc, ListObserver* view, VolumeSession& session) {
  VCB& vcb = *session.Vcb;
  if (vcb.BytesPerCluster == 0) return;
  WaitDialogScope wait;
  session.fatImage.Load();
  struct FatImageScope {
    FatCopy& fat;
    ~FatImageScope() { fat.Free(); }
  } fatImageScope{session.fatImage};
  UI().WaitSetText(IDC_WAIT_TEXT, FormatText("Scanning exFAT drive %c, Please wait...", vcb.RootPath[0]));
  UI().WaitSetRange(0, 10000);
  UI().WaitSetStep(1);
  const ExfatDirectoryRead root = ReadExfatRoot(vcb, session.fatImage.table());
  ScanExfatDirectory(doc, view, session, root.bytes, root.where.clusters, vcb.RootPath, false);
}
