#include "scan/fat_scan.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "ntfs/volume_session.h"
#include "resources/strings.h"
#include "scan/condition.h"
#include "scan/fat_found_folders.h"
#include "scan/folder_path_scope.h"
#include "scan/fat_lost_start.h"
#include "scan/exception_kind.h"
#include "base/content_kind.h"
#include "fat/fat_boot_sector.h"
#include "fat/fat_chain.h"
#include "fat/fat_directory_chains.h"
#include "fat/fat_directory_cluster.h"
#include "fat/fat_directory_trace.h"
#include "scan/fat_directory_candidates.h"
#include "fat/fat_copy.h"
#include "fat/fat_directory_reader.h"
#include "fat/fat_entry.h"
#include "scan/name_filter.h"
#include "scan/orvane_doc.h"
#include "scan/picture_names.h"
#include "base/utf8_chars.h"
#include "ui/user_interface.h"
#include "volume/checks.h"
#include "fat/fat_layout.h"
#include "fat/fat_table.h"
#include "base/filetime.h"
#include "volume/raw_io.h"
#include "volume/read_plan.h"
#include "volume/read_report.h"
#include "volume/vcb.h"

using namespace fat;

namespace {

// The attributes a recovered file keeps: read-only, hidden, system, archive.
constexpr uint8_t kAttrKeptOnRecovery = kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive;

// Directories listed with a size of more clusters than this are not read.
constexpr uint64_t kMaxDirectoryClustersBySize = 200;
// A FAT directory holds at most 65536 entries.
constexpr uint64_t kMaxDirectoryBytes = 65536u * kEntrySize;

// One scan of a directory tree of a loaded FAT volume.
struct Walk {
  COrvaneDoc& doc;
  ListObserver* view;
  VolumeSession& session;
  VCB& vcb;
  const ClusterBatchReader* walkBatch;  // the cluster walk's batch, when the walk found the directory
  FatFoundFolders* folders;             // the cluster walk's directories, when the walk found the directory
  std::string path;                     // the path of the directory being scanned
  std::vector<uint32_t> ancestors;      // clusters of the directories on the current path
  std::unordered_set<uint32_t> scanned;  // first clusters of every directory scanned so far
  PageBuffer clusterBuffer;             // one cluster, for the content checks
  ReadPlan lostStartPlan{vcb};          // the lost-start searches' reads, its buffers kept between directories
  // The deleted-file scan's search for deleted folders' later clusters (the
  // cluster walk links them after it instead, from what it read).
  std::optional<FatDirectoryCandidates> candidates{};
  std::optional<DirectoryChains> chains{};
  std::unordered_map<uint32_t, std::vector<uint32_t>> laterClusters{};  // a folder's first cluster -> its later ones

  FatClusterLimits Limits() const { return FatClusterLimits{LastCluster(), IsFat32()}; }
  size_t MaxDirectoryClusters() const { return std::max<uint64_t>(1, kMaxDirectoryBytes / vcb.BytesPerCluster); }

  bool IsFat32() const { return ::IsFat32(*vcb.pBpb); }
  // FAT32 volumes large enough that a deleted entry's lost high word matters.
  bool HighWordMayBeLost() const { return IsFat32() && vcb.TotalClusters > kMaxLowWordClusters; }
  uint32_t LastCluster() const { return session.fatImage.LastCluster(); }
  // The volume bitmap's bit i stands for cluster i + 2.
  bool InBitmap(uint64_t cluster) const { return cluster >= 2 && cluster - 2 < session.VolumeBitmap.bitCount; }
  bool IsFreeCluster(uint64_t cluster) const { return InBitmap(cluster) && !session.VolumeBitmap.Test(cluster - 2); }
  bool HaveBitmap() const { return session.VolumeBitmap.loaded() && session.VolumeBitmap.bitCount > 0; }

  ContentKind ClusterContent(uint32_t cluster) {
    if (!clusterBuffer) clusterBuffer = PageBuffer(vcb.BytesPerCluster);
    if (!clusterBuffer) return ContentOther;
    const ReadOutcome outcome = ReadClusters(vcb, cluster, clusterBuffer.get(), 1);
    return CandidateContent(vcb, outcome, clusterBuffer.span());
  }
};

// Runs a lost-start search to its end, one candidate read at a time.
uint32_t RunAlone(Walk& walk, LostStartSearch search) {
  while (search.Pending() >= 0) search.Take(walk.ClusterContent(static_cast<uint32_t>(search.Pending())));
  return search.Result();
}

// The clusters of a deleted directory whose size field names `count` clusters:
// the chain the FAT may still hold, else the first cluster alone.
std::vector<uint32_t> DeletedDirectoryClusters(const Walk& walk, uint32_t first, uint64_t count) {
  const VCB* Vcb = &walk.vcb;
  const FatCopy& fat = walk.session.fatImage;
  std::vector<uint32_t> clusters{first};
  if (!fat.loaded()) return clusters;
  FatChainWalker chain(fat, first, fat.LastCluster());
  while (clusters.size() < count) {
    const uint32_t current = chain.current();
    if (fat.Classify(current) == FAT_ENTRY_END_OF_CHAIN || current == 0) break;
    QCHECK_TEXT(current >= 2, "(newdircluster) >= 2");
    QCHECK_TEXT(current <= Vcb->AllocationSupport.NumberOfClusters + 1,
                "(newdircluster) <= ((Vcb)->AllocationSupport.NumberOfClusters + 1)");
    if (current < 2 || current > Vcb->AllocationSupport.NumberOfClusters + 1) break;
    if (!chain.Advance()) break;
    clusters.push_back(chain.current());
  }
  return clusters;
}

// Reads `clusters` into one buffer, consecutive ones in one read.
std::vector<uint8_t> ReadDirectoryClusters(VCB& vcb, const std::vector<uint32_t>& clusters) {
  const uint32_t bytesPerCluster = vcb.BytesPerCluster;
  std::vector<uint8_t> out(clusters.size() * static_cast<size_t>(bytesPerCluster));
  size_t i = 0;
  while (i < clusters.size()) {
    size_t n = 1;
    while (i + n < clusters.size() && clusters[i + n] == clusters[i] + n && n < 256) ++n;
    PageBuffer buffer(n * bytesPerCluster);
    // Unreadable sectors read as zeros: free entries, so only the entries they held are lost.
    ReportKeepingWhatCameIn(ReadClusters(vcb, clusters[i], buffer.get(), static_cast<uint32_t>(n)), vcb);
    std::copy(buffer.get(), buffer.get() + n * bytesPerCluster,
              out.begin() + static_cast<std::ptrdiff_t>(i * bytesPerCluster));
    i += n;
  }
  return out;
}

// A deleted file entry on a large FAT32 volume that lost the high word of its
// first cluster (and has clusters to look for).
bool NeedsLostStart(const Walk& walk, const FatEntry& entry) {
  if (walk.IsFat32() && entry.clusterHigh != 0) return false;
  return walk.HighWordMayBeLost() && entry.deleted && walk.HaveBitmap() && entry.size != 0;
}

// The same for a deleted directory entry.
bool NeedsLostDirectoryStart(const Walk& walk, const FatEntry& entry) {
  if (walk.IsFat32() && entry.clusterHigh != 0) return false;
  return walk.HighWordMayBeLost() && entry.deleted && walk.HaveBitmap();
}

void ScanDirectory(Walk& walk, FatDirectoryReader& directory, uint32_t entryCount, bool inDeleted);

// The first cluster of the subdirectory entry `entry`: its two words on
// FAT32, else the low word; on a large FAT32 volume a deleted directory that
// lost its high word is looked for in every 65536-cluster band.
// `search`: that search, already run; else it runs now when it is needed.
uint32_t DirectoryStart(Walk& walk, const FatEntry& entry, const LostStartSearch* search) {
  if (walk.IsFat32() && entry.clusterHigh != 0) return static_cast<uint32_t>(entry.clusterHigh) << 16 | entry.clusterLow;
  if (NeedsLostDirectoryStart(walk, entry))
    return search ? search->Result() : RunAlone(walk, LostStartSearch::ForDirectory(walk.session, entry.clusterLow));
  return entry.clusterLow;
}

// Whether the subdirectory entry `entry` has lost its chain: the scan then
// looks for its later clusters.
bool ChainLost(const Walk& walk, const FatEntry& entry, bool inDeleted) {
  return entry.deleted || inDeleted || !walk.session.fatImage.loaded();
}

// The later clusters of the deleted folders whose first clusters are
// `starts`, looked for together: folders side by side compete for the same
// free directory clusters. Each folder's are kept in walk.laterClusters.
void FindLaterClusters(Walk& walk, std::vector<uint32_t> starts) {
  if (!walk.chains) return;
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  std::vector<DirectoryTail> tails;
  std::vector<uint32_t> linked;
  PageBuffer cluster(walk.vcb.BytesPerCluster);
  for (uint32_t start : starts) {
    if (walk.laterClusters.count(start)) continue;
    const ReadOutcome outcome = ReadClusters(walk.vcb, start, cluster.get(), 1);
    ReportKeepingWhatCameIn(outcome, walk.vcb);
    if (outcome.HasUnreadable()) continue;
    const DirectoryClusterTrace trace = TraceDirectoryCluster(cluster.span(), start, walk.vcb.BytesPerCluster, walk.Limits());
    walk.laterClusters[start];  // looked for, even when none is found
    if (!trace.opensDirectory || trace.ends) continue;
    tails.emplace_back().Add(trace);
    linked.push_back(start);
  }
  if (tails.empty()) return;
  std::vector<std::vector<uint32_t>> chains;
  walk.chains->Link(std::move(tails), chains, walk.MaxDirectoryClusters() - 1);
  for (size_t i = 0; i < linked.size(); ++i) walk.laterClusters[linked[i]] = std::move(chains[i]);
}

// Before the entries of a directory are scanned: the later clusters of its
// deleted subdirectories, looked for together.
void FindSubdirectoriesLaterClusters(Walk& walk, FatDirectoryReader& directory, size_t count, bool inDeleted) {
  if (!walk.chains) return;
  std::vector<uint32_t> starts;
  bool afterLongName = false;
  for (size_t i = 0; i < count; ++i) {
    size_t at = 0;
    const ByteSpan window = directory.Window(i, at);
    const FatEntry entry = DecodeFatDirectoryEntry(window, at, afterLongName);
    afterLongName = entry.kind == FatEntryKind::LongName;
    if (entry.kind == FatEntryKind::EndOfDirectory) break;
    if (entry.kind != FatEntryKind::Directory || !ChainLost(walk, entry, inDeleted)) continue;
    // A size field of more than one cluster reads the chain the FAT may still
    // hold instead; one whose first cluster is still to be looked for goes alone.
    if (entry.size > walk.vcb.BytesPerCluster || NeedsLostDirectoryStart(walk, entry)) continue;
    const uint32_t start = DirectoryStart(walk, entry, nullptr);
    if (start < 2 || start > walk.LastCluster() || walk.scanned.count(start)) continue;
    if (std::find(walk.ancestors.begin(), walk.ancestors.end(), start) != walk.ancestors.end()) continue;
    if (entry.deleted && walk.HaveBitmap() && walk.InBitmap(start) && !walk.IsFreeCluster(start)) continue;
    starts.push_back(start);
  }
  FindLaterClusters(walk, std::move(starts));
}

// Follows the subdirectory entry `entry` of the directory at walk.path
// (`search`: the search for its lost first cluster, already run; else it runs
// now when it is needed).
void FollowDirectory(Walk& walk, const FatEntry& entry, bool inDeleted, const LostStartSearch* search) {
  const VCB& vcb = walk.vcb;
  const bool deleted = entry.deleted;
  const uint32_t start = DirectoryStart(walk, entry, search);
  if (start < 2 || start > walk.LastCluster()) return;

  const size_t maxClusters = walk.MaxDirectoryClusters();
  std::vector<uint32_t> clusters;
  const bool chainLost = ChainLost(walk, entry, inDeleted);
  if (!chainLost) {
    // A live directory: its whole chain.
    clusters = FatChainClusters(walk.session.fatImage, start, maxClusters);
  } else {
    uint64_t count = (static_cast<uint64_t>(entry.size) + vcb.BytesPerCluster - 1) / vcb.BytesPerCluster;
    if (count == 0) count = 1;
    if (count > kMaxDirectoryClustersBySize) return;
    // No directory holds more than 65536 entries, whatever its size field says.
    count = std::min<uint64_t>(count, std::max<uint64_t>(1, kMaxDirectoryBytes / vcb.BytesPerCluster));
    clusters = DeletedDirectoryClusters(walk, start, count);
  }

  // A directory already on the path above (a damaged or hostile entry) would
  // be scanned without end; so would a chain deeper than any real one.
  if (std::find(walk.ancestors.begin(), walk.ancestors.end(), start) != walk.ancestors.end()) return;
  if (walk.ancestors.size() >= static_cast<size_t>(kMaxFatDirectoryDepth)) return;
  // The cluster walk scans every directory cluster once, however many
  // entries lead to it; a folder it scanned on its own takes this name later.
  if (walk.folders && walk.folders->IsScanned(start)) {
    walk.folders->Named(start, walk.path, entry.name);
    return;
  }
  // A directory cluster holds one directory: once its entries are listed, a
  // second entry that leads to it (an older deleted directory whose cluster was
  // taken by this one, or a hostile entry) would list them again under a
  // wrong path. The same holds for a deleted directory whose first cluster is
  // in use again: it belongs to another file or directory now.
  if (walk.scanned.count(start)) return;
  if (deleted && walk.HaveBitmap() && walk.InBitmap(start) && !walk.IsFreeCluster(start)) return;
  walk.scanned.insert(start);
  if (walk.folders) {
    walk.folders->MarkScanned(start);
    walk.folders->SubFolder(start, walk.path, entry.name);
  }

  const bool childInDeleted = inDeleted || deleted;
  // The child's path is the parent's with the name added, and the parent's again afterwards.
  const FolderPathScope scope(walk.path, walk.ancestors, entry.name, start);

  try {
    if (chainLost && clusters.size() == 1 && walk.session.fatImage.loaded()) {
      // A deleted directory whose chain is gone goes on in later clusters found by evidence.
      if (walk.folders) {
        // The cluster walk links them after it, from the clusters it reads.
        const std::vector<uint8_t> read = ReadDirectoryClusters(walk.vcb, clusters);
        const ByteSpan bytes(read.data(), read.size());
        walk.folders->FolderHead(TraceDirectoryCluster(bytes, start, vcb.BytesPerCluster, walk.Limits()), bytes);
      } else {
        if (!walk.laterClusters.count(start)) FindLaterClusters(walk, {start});
        if (auto later = walk.laterClusters.find(start); later != walk.laterClusters.end()) {
          clusters.insert(clusters.end(), later->second.begin(), later->second.end());
          walk.laterClusters.erase(later);
        }
      }
    }
    FatDirectoryReader directory(walk.vcb, std::move(clusters));
    ScanDirectory(walk, directory, static_cast<uint32_t>(directory.EntryCount()), childInDeleted);
  } catch (...) {
    // A subdirectory that cannot be read or scanned is abandoned; its parent goes on.
    if (EndsTheScan(ClassifyCaughtException().kind)) throw;
  }
}

// The first cluster of a file entry: its two words on FAT32, else the low
// word; on a large FAT32 volume a deleted file that lost its high word is
// looked for near its directory and in every 65536-cluster band (`search`:
// that search already run, else it runs now).
uint32_t FileStart(Walk& walk, const FatEntry& entry, uint16_t directoryHigh, const LostStartSearch* search) {
  if (walk.IsFat32() && entry.clusterHigh != 0)
    return static_cast<uint32_t>(entry.clusterHigh) << 16 | entry.clusterLow;
  if (!NeedsLostStart(walk, entry)) return entry.clusterLow;
  if (search) return search->Result();
  return RunAlone(walk, LostStartSearch::ForFile(walk.session, entry.clusterLow, directoryHigh, entry.name));
}

// Whether the file entry `entry` of the directory at walk.path is listed.
enum class FileFilter { Listed, Skipped, HiddenTemporary };
FileFilter FilterFile(const Walk& walk, const FatEntry& entry) {
  const ScanRequest& request = walk.doc.request;
  if (request.scanMethod == ScanMethod::PictureRescue && !HasPictureExtension(entry.name)) return FileFilter::Skipped;
  if (!PatternMatchesAll(request.filePattern) && !MatchNamePattern(entry.name, request.namePattern))
    return FileFilter::Skipped;
  if (request.skipTempFiles && IsTemporaryLocation(walk.path, entry.name)) return FileFilter::HiddenTemporary;
  return FileFilter::Listed;
}

// Filters, rates and adds the file entry `entry` of the directory at walk.path.
void ListFile(Walk& walk, const FatEntry& entry, uint16_t directoryHigh, int64_t slot, const LostStartSearch* search) {
  // Filter.
  COrvaneDoc& doc = walk.doc;
  switch (FilterFile(walk, entry)) {
    case FileFilter::Listed:
      break;
    case FileFilter::Skipped:
      return;
    case FileFilter::HiddenTemporary:
      ++doc.operation.hiddenTemporaryFiles;
      return;
  }

  // Rate.
  FoundFile file;
  file.name = entry.name;
  file.directory = walk.path;
  file.drive = walk.vcb.RootPath[0];
  file.size = entry.size;
  file.attributes = entry.attributes & kAttrKeptOnRecovery;
  file.lastWrite = entry.lastWrite;
  file.times.modified = UtcTicksOfLocal(entry.lastWrite);
  file.times.created = UtcTicksOfLocal(entry.created);
  file.times.accessed = UtcTicksOfLocal(entry.accessed);
  const uint32_t firstCluster = FileStart(walk, entry, directoryHigh, search);
  file.firstCluster = static_cast<int32_t>(firstCluster);
  file.entrySlot = slot;
  file.condition = RateFatFile(walk.session, firstCluster, entry.size);

  // Add.
  AddFoundFile(walk.doc, walk.view, std::move(file), walk.walkBatch);
}

// The lost-start searches of the listed deleted files and of the deleted
// directories from entry `from` on,
// as far as the piece of the directory held now reaches (and a round's
// bound), run together: their candidates are read in disk order, not one
// file after the other. `afterLongName` is the state the entry at `from` is
// decoded with. Returns the entry after the last one looked at.
size_t SearchLostStartsAhead(Walk& walk, FatDirectoryReader& directory, size_t from, size_t count,
                             bool afterLongName, uint16_t directoryHigh, std::map<size_t, LostStartSearch>& found) {
  found.clear();
  size_t at = 0;
  const ByteSpan window = directory.Window(from, at);
  const size_t most = std::max<uint64_t>(1, kLostStartRoundBytes / std::max<uint32_t>(walk.vcb.BytesPerCluster, 1));
  std::vector<LostStartSearch> searches;
  std::vector<size_t> entries;
  size_t i = from;
  for (; i < count && at + (i - from) < window.size() / kEntrySize && searches.size() < most; ++i) {
    const FatEntry entry = DecodeFatDirectoryEntry(window, at + (i - from), afterLongName);
    if (entry.kind == FatEntryKind::EndOfDirectory) {
      i = count;
      break;
    }
    if (entry.kind == FatEntryKind::LongName) afterLongName = true;
    else if (entry.kind == FatEntryKind::Damaged) afterLongName = false;
    if (entry.kind == FatEntryKind::Directory) {
      afterLongName = false;
      if (!NeedsLostDirectoryStart(walk, entry)) continue;
      searches.push_back(LostStartSearch::ForDirectory(walk.session, entry.clusterLow));
      entries.push_back(i);
      continue;
    }
    if (entry.kind != FatEntryKind::File) continue;
    afterLongName = false;
    if (!NeedsLostStart(walk, entry) || FilterFile(walk, entry) != FileFilter::Listed) continue;
    searches.push_back(LostStartSearch::ForFile(walk.session, entry.clusterLow, directoryHigh, entry.name));
    entries.push_back(i);
  }
  RunLostStartSearches(walk.vcb, walk.lostStartPlan, searches);
  for (size_t k = 0; k < searches.size(); ++k) found.emplace(entries[k], std::move(searches[k]));
  return i;
}

void ScanDirectory(Walk& walk, FatDirectoryReader& directory, uint32_t entryCount, bool inDeleted) {
  // Keep the window alive; a quit request ends the whole scan.
  try {
    if (UI().PumpMessages()) {
      walk.doc.operation.scanCancelled = true;
      return;
    }
  } catch (...) {
    AppMessageBox(MSG_IDLE_LOOP_EXCEPTION, "Caught exception in idle loop", MB_OK);
  }
  if (walk.doc.operation.scanCancelled) return;

  // Only a directory whose first entry looks like a directory's is scanned.
  const size_t count = std::min<size_t>(entryCount, directory.EntryCount());
  if (count == 0) return;
  size_t at = 0;
  ByteSpan window = directory.Window(0, at);
  ByteSpan first = window.subspan(at * kEntrySize, kEntrySize);
  if (Utf8Length(walk.path) >= 5) {
    if (le8(first, kEntryBaseName) != '.') return;
    if (!walk.IsFat32() && le16(first, kEntryClusterHigh) != 0) return;
  }
  if (!CanOpenDirectory(le8(first, kEntryAttributes))) return;
  const uint16_t directoryHigh = le16(first, kEntryClusterHigh);
  FindSubdirectoriesLaterClusters(walk, directory, count, inDeleted);

  bool afterLongName = false;
  std::map<size_t, LostStartSearch> lostStarts;  // the searches run ahead, by entry
  size_t lostStartsUntil = 0;                     // entries before this one were looked at for them
  for (size_t i = 0; i < count; ++i) {
    // Decode.
    window = directory.Window(i, at);
    const bool longNameBefore = afterLongName;
    const FatEntry entry = DecodeFatDirectoryEntry(window, at, afterLongName);
    switch (entry.kind) {
      case FatEntryKind::Unused:
      case FatEntryKind::Dot:
      case FatEntryKind::Skipped:
        continue;
      case FatEntryKind::EndOfDirectory:
        return;
      case FatEntryKind::LongName:
        afterLongName = true;
        continue;
      case FatEntryKind::Damaged:
        UI().WaitStepIt();
        afterLongName = false;
        continue;
      case FatEntryKind::Directory:
        UI().WaitStepIt();
        afterLongName = false;
        if (i >= lostStartsUntil && NeedsLostDirectoryStart(walk, entry))
          lostStartsUntil = SearchLostStartsAhead(walk, directory, i, count, longNameBefore, directoryHigh, lostStarts);
        {
          const auto search = lostStarts.find(i);
          const LostStartSearch* found = search == lostStarts.end() ? nullptr : &search->second;
          // Only one directory's piece is held at a time, however deep the descent.
          directory.Release();
          FollowDirectory(walk, entry, inDeleted, found);
        }
        if (walk.doc.operation.scanCancelled) return;
        continue;
      case FatEntryKind::File:
        UI().WaitStepIt();
        afterLongName = false;
        if (entry.deleted || inDeleted) {
          if (i >= lostStartsUntil && NeedsLostStart(walk, entry))
            lostStartsUntil =
                SearchLostStartsAhead(walk, directory, i, count, longNameBefore, directoryHigh, lostStarts);
          const auto search = lostStarts.find(i);
          ListFile(walk, entry, directoryHigh, FatEntrySlot(directory.ClusterOf(i), directory.IndexInCluster(i)),
                   search == lostStarts.end() ? nullptr : &search->second);
        }
        continue;
    }
  }
}

// The later clusters the search read that no folder took: each chain of
// them a lost folder of its own, listed under the lost path (root + "?").
// Their deleted files only, as in any folder: a free cluster whose entries
// are live is a copy of a live folder's (a file's data), not a lost folder.
void ScanOrphanClusters(Walk& walk) {
  walk.path = std::string(walk.vcb.RootPath) + "?";
  for (std::vector<uint32_t>& chain : walk.chains->OrphanChains(walk.MaxDirectoryClusters())) {
    if (walk.doc.operation.scanCancelled) return;
    try {
      FatDirectoryReader directory(walk.vcb, std::move(chain));
      ScanDirectory(walk, directory, static_cast<uint32_t>(directory.EntryCount()), false);
    } catch (...) {
      // A lost folder that cannot be read is abandoned; the others go on.
      if (EndsTheScan(ClassifyCaughtException().kind)) throw;
    }
  }
}

}  // namespace

void ScanFatDirectory(COrvaneDoc& doc, ListObserver* view, VolumeSession& session, ByteSpan directory,
                      const std::string& path, uint32_t entryCount, bool inDeletedDirectory,
                      uint32_t directoryCluster, const ClusterBatchReader* walkBatch, FatFoundFolders* folders) {
  if (session.Vcb->BytesPerCluster == 0) return;
  Walk walk{doc, view, session, *session.Vcb, walkBatch, folders, path, {directoryCluster}, {},
            PageBuffer(session.Vcb->BytesPerCluster)};
  if (directoryCluster != 0) walk.scanned.insert(directoryCluster);
  if (!folders && session.fatImage.loaded()) {
    walk.candidates.emplace(*session.Vcb, session.fatImage);
    FatDirectoryCandidates& candidates = *walk.candidates;
    walk.chains.emplace(std::max<uint64_t>(1, kCandidateWindowBytes / session.Vcb->BytesPerCluster),
                        [&walk, &candidates](uint32_t first, uint32_t last) { candidates.Cover(*walk.chains, first, last); });
  }
  FatDirectoryReader reader(*session.Vcb, directory, directoryCluster);
  ScanDirectory(walk, reader, entryCount, inDeletedDirectory);
  if (walk.chains && !doc.operation.scanCancelled) ScanOrphanClusters(walk);
}
