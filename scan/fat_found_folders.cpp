#include "scan/fat_found_folders.h"

#include "scan/found_file_list.h"

namespace {

// Longer paths than the volume's own system allows are not built.
constexpr size_t kMaxPathBytes = 4 * 32767;

}  // namespace

void FatFoundFolders::BeginFolder(uint32_t cluster, size_t firstItem) {
  current_ = cluster;
  folders_[cluster] = Folder{firstItem, firstItem};
}

void FatFoundFolders::EndFolder(size_t endItem) {
  if (auto it = folders_.find(current_); it != folders_.end()) it->second.endItem = endItem;
  current_ = 0;
}

void FatFoundFolders::Named(uint32_t cluster, const std::string& path, const std::string& name) {
  if (cluster == current_ || !folders_.count(cluster) || names_.count(cluster)) return;
  if (path.compare(0, lostPath_.size(), lostPath_) != 0) return;
  names_.emplace(cluster, Name{current_, path.substr(lostPath_.size()), name});
}

const std::string& FatFoundFolders::PathOf(uint32_t cluster, Paths& paths, std::unordered_set<uint32_t>& seen) const {
  if (auto known = paths.find(cluster); known != paths.end()) return known->second;
  auto it = names_.find(cluster);
  std::string path = lostPath_;
  // Unnamed, or a loop of names: the lost path.
  if (it != names_.end() && seen.insert(cluster).second) {
    const Name& n = it->second;
    path = n.root == 0 ? lostPath_ : PathOf(n.root, paths, seen);
    path += n.relative;
    path += '\\';
    path += n.name;
    if (path.size() > kMaxPathBytes) path = lostPath_;
  }
  return paths.emplace(cluster, std::move(path)).first->second;
}

size_t FatFoundFolders::FixPaths(FoundFileList& list) const {
  size_t changed = 0;
  Paths paths;  // each folder's path, built once
  for (const auto& [cluster, folder] : folders_) {
    if (!names_.count(cluster)) continue;
    std::unordered_set<uint32_t> seen;
    const std::string path = PathOf(cluster, paths, seen);
    if (path == lostPath_) continue;
    for (size_t item = folder.firstItem; item < folder.endItem && item < list.size(); ++item) {
      const std::string& directory = list.fileDirArray[item];
      if (directory.compare(0, lostPath_.size(), lostPath_) != 0) continue;
      if (directory.size() > lostPath_.size() && directory[lostPath_.size()] != '\\') continue;
      if (list.SetDirectory(static_cast<int32_t>(item), path + directory.substr(lostPath_.size()))) ++changed;
    }
  }
  return changed;
}
