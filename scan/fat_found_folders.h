// The FAT directory clusters the cluster scan has scanned so far, and the
// names other directories give them.
//
// The walk meets a folder's first cluster ("." and "..") wherever it lies: a
// folder that lies before its parent is scanned first, under the lost path
// (root + "?"), and named only when the walk reaches its parent. Every
// directory cluster is scanned once, however many entries lead to it (the
// walk stays linear); a folder the walk scanned on its own remembers the
// entries it added, and when a parent names it later, a pass after the walk
// gives those entries the folder's full path. Nothing is read again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct FoundFileList;

class FatFoundFolders {
 public:
  explicit FatFoundFolders(std::string lostPath) : lostPath_(std::move(lostPath)) {}

  // Whether directory cluster `cluster` was scanned already; marks it scanned.
  bool MarkScanned(uint32_t cluster) { return !scanned_.insert(cluster).second; }
  bool IsScanned(uint32_t cluster) const { return scanned_.count(cluster) != 0; }

  // The walk scans `cluster` on its own, under the lost path; its entries are
  // the found-file list's from `firstItem` until EndFolder.
  void BeginFolder(uint32_t cluster, size_t firstItem);
  void EndFolder(size_t endItem);

  // A directory entry met at `path` (under the lost path or a folder's full
  // path) names `cluster`, which was scanned already.
  void Named(uint32_t cluster, const std::string& path, const std::string& name);

  // The clusters the walk's continuation searches may still look at.
  uint64_t& ContinuationBudget() { return continuationBudget_; }
  void SetContinuationBudget(uint64_t clusters) { continuationBudget_ = clusters; }

  // After the walk: gives the entries of every folder the walk scanned on its
  // own and a parent named their full path. Returns how many changed.
  size_t FixPaths(FoundFileList& list) const;

 private:
  struct Folder {
    size_t firstItem = 0;
    size_t endItem = 0;
  };
  struct Name {
    uint32_t root = 0;     // the folder scanned on its own whose scan met the name (0: none)
    std::string relative;  // the path there below that folder's path ("" or "\A\B")
    std::string name;
  };
  // The full path of folder `cluster`; the lost path when no parent named it
  // (or the names go round in a loop). Built once per folder into `paths`.
  using Paths = std::unordered_map<uint32_t, std::string>;
  const std::string& PathOf(uint32_t cluster, Paths& paths, std::unordered_set<uint32_t>& seen) const;

  std::string lostPath_;
  std::unordered_set<uint32_t> scanned_;
  std::unordered_map<uint32_t, Folder> folders_;  // scanned on their own
  std::unordered_map<uint32_t, Name> names_;      // of those, the ones a parent names (the first name met)
  uint32_t current_ = 0;                          // the folder being scanned on its own
  uint64_t continuationBudget_ = 0;
};
