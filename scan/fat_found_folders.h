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
//
// A folder's later clusters (no "." and "..") are scanned on their own too,
// as the walk meets them; after the walk they are linked to the folders they
// go on (fat/fat_directory_chains.h) from the marks the walk kept of every
// directory cluster, and their entries take those folders' paths. The ones
// no folder takes stay under the lost path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/le_reader.h"
#include "fat/fat_directory_chains.h"

class FatCopy;
struct FoundFileList;

class FatFoundFolders {
 public:
  // `windowClusters`: how far past a folder's claimed data its next cluster
  // is looked for; `fat32`: the entries' high cluster words count.
  FatFoundFolders(std::string lostPath, uint64_t windowClusters, bool fat32)
      : lostPath_(std::move(lostPath)), fat32_(fat32), chains_(windowClusters) {}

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

  // A folder's first cluster, scanned (on its own, or met as `name` inside
  // the folder scanned on its own at `path`): its later clusters are looked
  // for after the walk from `trace`.
  // `bytes`: the cluster's entries, for a long name cut at its end.
  void FolderHead(const DirectoryClusterTrace& trace, ByteSpan bytes);
  void SubFolder(uint32_t cluster, const std::string& path, const std::string& name);
  // A directory cluster without "." and ".." (`bytes`), scanned on its own
  // (between BeginFolder and EndFolder) as the later cluster of some folder.
  // The file it lists first may have its long name cut at its start.
  void LaterCluster(const DirectoryClusterTrace& trace, ByteSpan bytes);

  // After the walk: links the later clusters to their folders, by the FAT
  // chains `fat` still holds (when loaded), then by the evidence. Nothing is read.
  void LinkLaterClusters(const FatCopy& fat, size_t limit);

  // After the walk: gives the entries of every folder the walk scanned on its
  // own and a parent named their full path, and the first file of a later
  // cluster the whole of a long name cut at the cluster before it. Returns
  // how many changed.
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
  bool fat32_ = false;
  std::unordered_set<uint32_t> scanned_;
  std::unordered_map<uint32_t, Folder> folders_;  // scanned on their own
  std::unordered_map<uint32_t, Name> names_;      // of those, the ones a parent names (the first name met)
  uint32_t current_ = 0;                          // the folder being scanned on its own
  DirectoryChains chains_;                        // the later clusters met
  std::vector<DirectoryClusterTrace> heads_;      // the folders' first clusters
  std::unordered_map<uint32_t, uint32_t> laterOf_;  // a later cluster -> the first cluster of its folder
  // Long names cut at a boundary: the end a cluster holds of the name that
  // goes on after it, and what a later cluster begins with.
  struct NameStart {
    std::u16string units;       // the long-name entries it begins with (none: the short entry comes first)
    uint32_t firstCluster = 0;  // of the file whose short entry comes first
  };
  std::unordered_map<uint32_t, std::u16string> nameEnds_;
  std::unordered_map<uint32_t, NameStart> nameStarts_;
  struct WholeName {
    uint32_t firstCluster = 0;
    std::string name;
  };
  std::unordered_map<uint32_t, WholeName> wholeNames_;  // a later cluster -> the name of the file it lists first
  void JoinName(uint32_t before, uint32_t later);
};
