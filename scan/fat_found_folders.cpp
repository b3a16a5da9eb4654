/*
 * Gathers what a cluster walk learns about FAT directories and afterwards gives the found files
 * their folders' paths in place of the lost path. During the walk, BeginFolder and EndFolder
 * bracket the list items a cluster added, while names, chain marks and cut long names are stored
 * by cluster number. LinkLaterClusters fills laterOf_ and wholeNames_, which FixPaths reads, so it
 * has to run between the walk and FixPaths.
 */
#include "scan/fat_found_folders.h"

#include "base/utf16_text.h"
#include "fat/fat_copy.h"
#include "fat/fat_layout.h"
#include "fat/fat_table.h"
#include "scan/found_file_list.h"

namespace {

// Longer paths than the volume's own system allows are not built.
constexpr size_t kMaxPathBytes = 4 * 32767;
// The most cut long names kept of one walk.
constexpr size_t kMaxCutNames = size_t{1} << 13;

}  // namespace

// The range starts empty, so a folder whose EndFolder is not reached owns no items in FixPaths.
void FatFoundFolders::BeginFolder(uint32_t cluster, size_t firstItem) {
  current_ = cluster;
  folders_[cluster] = Folder{firstItem, firstItem};
}

void FatFoundFolders::EndFolder(size_t endItem) {
  if (auto it = folders_.find(current_); it != folders_.end()) it->second.endItem = endItem;
  current_ = 0;
}

// The first name met wins, so a folder takes its path from one parent. The path is kept without
// the lost path in front, because the root folder may itself get a new path later: with lost path
// "D:\?", "D:\?\A" is stored as "\A".
void FatFoundFolders::Named(uint32_t cluster, const std::string& path, const std::string& name) {
  if (cluster == current_ || !folders_.count(cluster) || names_.count(cluster)) return;
  if (path.compare(0, lostPath_.size(), lostPath_) != 0) return;
  names_.emplace(cluster, Name{current_, path.substr(lostPath_.size()), name});
}

void FatFoundFolders::FolderHead(const DirectoryClusterTrace& trace, ByteSpan bytes) {
  // Not a directory's first cluster after all (overwritten), or one that ends in it.
  if (!trace.opensDirectory || trace.ends || heads_.size() >= kMaxDirectoryCandidates) return;
  heads_.push_back(trace);
  if (trace.tailLongName && nameEnds_.size() < kMaxCutNames) nameEnds_[trace.cluster] = TailNameUnits(bytes);
}

void FatFoundFolders::LaterCluster(const DirectoryClusterTrace& trace, ByteSpan bytes) {
  chains_.AddCandidate(trace);
  if (trace.tailLongName && nameEnds_.size() < kMaxCutNames) nameEnds_[trace.cluster] = TailNameUnits(bytes);
  if ((trace.headGoesBack || trace.headShort) && nameStarts_.size() < kMaxCutNames) {
    NameStart start{HeadNameUnits(bytes), 0};
    // The first short entry: after the long-name entries the cluster begins with.
    for (size_t i = 0; (i + 1) * fat::kEntrySize <= bytes.size(); ++i) {
      const ByteSpan entry = bytes.subspan(i * fat::kEntrySize, fat::kEntrySize);
      // Tested before the flags below, because the long-name attribute value includes the
      // volume-label bit.
      if (le8(entry, fat::kEntryAttributes) == fat::kAttrLongName) continue;
      if (le8(entry, fat::kEntryAttributes) & (fat::kAttrDirectory | fat::kAttrVolumeLabel)) break;
      start.firstCluster = le16(entry, fat::kEntryClusterLow);
      if (fat32_) start.firstCluster |= static_cast<uint32_t>(le16(entry, fat::kEntryClusterHigh)) << 16;
      nameStarts_[trace.cluster] = std::move(start);
      break;
    }
  }
}

void FatFoundFolders::JoinName(uint32_t before, uint32_t later) {
  const auto end = nameEnds_.find(before);
  const auto start = nameStarts_.find(later);
  if (end == nameEnds_.end() || start == nameStarts_.end()) return;
  // FAT stores the pieces of a long name last piece first, so the earlier cluster holds the name's
  // end and the later one its start: "ort.txt" and "Rep" give "Report.txt".
  std::u16string units = start->second.units + end->second;
  if (units.size() > fat::kMaxLongName) units.resize(fat::kMaxLongName);
  while (units.size() > 1 && units.back() == u' ') units.pop_back();
  if (units.empty()) return;
  wholeNames_[later] = WholeName{start->second.firstCluster, Utf16ToUtf8(units)};
}

// The files of a folder met inside the one being scanned lie in that one's item range. Its name is
// still needed, so that PathOf can build a path for later clusters linked to it.
void FatFoundFolders::SubFolder(uint32_t cluster, const std::string& path, const std::string& name) {
  if (current_ == 0 || cluster == current_ || names_.count(cluster)) return;
  if (path.compare(0, lostPath_.size(), lostPath_) != 0) return;
  names_.emplace(cluster, Name{current_, path.substr(lostPath_.size()), name});
}

void FatFoundFolders::LinkLaterClusters(const FatCopy& fat, size_t limit) {
  std::vector<DirectoryTail> tails(heads_.size());
  std::vector<size_t> lengths(heads_.size(), 1);
  for (size_t i = 0; i < heads_.size(); ++i) {
    tails[i].Add(heads_[i]);
    // A chain the FAT still holds (a volume not formatted anew) is the folder's own.
    if (!fat.loaded()) continue;
    uint32_t cluster = heads_[i].cluster;
    while (!tails[i].ended && lengths[i] < limit) {
      const uint32_t next = fat.ReadEntry(cluster);
      if (fat.Classify(next) != FAT_ENTRY_NEXT || next < 2 || next > fat.LastCluster()) break;
      // Only clusters handed to LaterCluster can be linked, and a taken one is refused, so a chain
      // that loops or runs into another folder's stops here.
      if (!chains_.IsCandidate(next) || chains_.IsTaken(next)) break;
      chains_.Take(next);
      laterOf_[next] = heads_[i].cluster;
      tails[i].Add(chains_.Trace(next));
      ++lengths[i];
      cluster = next;
    }
  }
  std::vector<std::vector<uint32_t>> chains;
  // Comes after the FAT pass, so the search by evidence starts from tails that already include the
  // clusters the FAT gave.
  chains_.Link(tails, chains, limit);
  for (size_t i = 0; i < chains.size(); ++i) {
    uint32_t before = heads_[i].cluster;
    for (uint32_t later : chains[i]) {
      laterOf_[later] = heads_[i].cluster;
      JoinName(before, later);
      before = later;
    }
  }
  // The rest: lost folders of their own, under the lost path.
  for (const std::vector<uint32_t>& orphan : chains_.OrphanChains(limit))
    for (size_t k = 1; k < orphan.size(); ++k) JoinName(orphan[k - 1], orphan[k]);
}

const std::string& FatFoundFolders::PathOf(uint32_t cluster, Paths& paths, std::unordered_set<uint32_t>& seen) const {
  if (auto known = paths.find(cluster); known != paths.end()) return known->second;
  auto it = names_.find(cluster);
  std::string path = lostPath_;  // unnamed, or a loop of names: the lost path
  if (auto later = laterOf_.find(cluster); later != laterOf_.end()) {
    // A later cluster: its folder's path.
    if (seen.insert(cluster).second) path = PathOf(later->second, paths, seen);
  } else if (it != names_.end() && seen.insert(cluster).second) {
    const Name& n = it->second;
    // Say cluster 90 is named X with root 0, and cluster 50 is named B with root 90 and relative
    // path "\A": 90 gets "D:\?\X" and 50 gets "D:\?\X\A\B".
    path = n.root == 0 ? lostPath_ : PathOf(n.root, paths, seen);
    path += n.relative;
    path += '\\';
    path += n.name;
    if (path.size() > kMaxPathBytes) path = lostPath_;
  }
  // emplace keeps a path already stored, which settles loops. If clusters 7 and 8 name each other,
  // PathOf(7) asks for 8, which asks for 7 again; that inner call stores the lost path for 7, and
  // 7 keeps it.
  return paths.emplace(cluster, std::move(path)).first->second;
}

size_t FatFoundFolders::FixPaths(FoundFileList& list) const {
  size_t changed = 0;
  Paths paths;  // each folder's path, built once
  for (const auto& [cluster, folder] : folders_) {
    // Done before this folder's directories change, because the file is recognised by still
    // standing at the lost path.
    if (auto whole = wholeNames_.find(cluster); whole != wholeNames_.end()) {
      // The file listed first at the lost path with the first cluster the short entry gives.
      for (size_t item = folder.firstItem; item < folder.endItem && item < list.size(); ++item) {
        if (list.fileDirArray[item] != lostPath_) continue;
        if (static_cast<uint32_t>(list.firstClusterArray[item]) == whole->second.firstCluster &&
            list.SetName(static_cast<int32_t>(item), whole->second.name))
          ++changed;
        // Only the first such item is tried, matching or not, since the joined name belongs to the
        // file whose short entry comes first.
        break;
      }
    }
    if (!names_.count(cluster) && !laterOf_.count(cluster)) continue;
    std::unordered_set<uint32_t> seen;
    const std::string path = PathOf(cluster, paths, seen);
    if (path == lostPath_) continue;
    for (size_t item = folder.firstItem; item < folder.endItem && item < list.size(); ++item) {
      const std::string& directory = list.fileDirArray[item];
      if (directory.compare(0, lostPath_.size(), lostPath_) != 0) continue;
      if (directory.size() > lostPath_.size() && directory[lostPath_.size()] != '\\') continue;
      // Swaps the leading lost path for the folder's path and keeps the rest: with path "D:\?\X",
      // "D:\?\C" becomes "D:\?\X\C".
      if (list.SetDirectory(static_cast<int32_t>(item), path + directory.substr(lostPath_.size()))) ++changed;
    }
  }
  return changed;
}
