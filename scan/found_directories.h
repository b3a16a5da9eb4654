// The NTFS directories the cluster scan has met so far, by record number.
//
// On a formatted volume the new MFT knows nothing of the old directories, but
// their records are often still on the disk, and the cluster walk meets them
// (usually before the files inside them, which were made later). Their names
// and parents rebuild the paths of the files found afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

class FoundDirectories {
 public:
  struct Directory {
    std::string name;     // UTF-8
    uint32_t parent = 0;  // record number of the directory it lies in
    uint16_t parentSequence = 0;  // the sequence number that reference expects (0: any)
    uint16_t sequence = 0;        // the record's own
    bool inUse = false;           // the record's in-use flag
  };

  // Remembers directory record `record`; the first record met under a number
  // wins (a later copy is an older or a newer version of the same directory).
  // Past kMaxDirectories nothing more is kept. True when it was added.
  bool Add(uint32_t record, Directory directory) {
    if (directories_.size() >= kMaxDirectories) return false;
    return directories_.try_emplace(record, std::move(directory)).second;
  }

  const Directory* Find(uint32_t record) const {
    auto it = directories_.find(record);
    return it == directories_.end() ? nullptr : &it->second;
  }

  size_t size() const { return directories_.size(); }

  // Enough for any real volume's directories, small enough to stay a few tens of MiB.
  static constexpr size_t kMaxDirectories = 1u << 20;

 private:
  std::unordered_map<uint32_t, Directory> directories_;
};
