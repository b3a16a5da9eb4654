// One found file as a scan decodes it, before it joins the found-file list,
// and the condition the rating gives it.
#pragma once

#include <cstdint>
#include <string>

#include "base/volume_extents.h"
#include "base/filetime.h"
#include "resources/strings.h"

// The odds that a found file's data is still on the disk. Each value is the
// number of the string that names it; Directory is internal (never listed).
enum class Condition : unsigned {
  Damaged = IDS_DAMAGED,
  Hopeless = IDS_HOPELESS,
  Poor = IDS_POOR,
  Good = IDS_GOOD,
  Excellent = IDS_EXCELLENT,
  Directory = IDS_DIRECTORY,
};

// The condition's text for display ("Excellent", "Good", ...), from the string table.
std::string ConditionText(Condition condition);

// The times of a found file other than its local last-write time, each a
// UTC FILETIME (0 = not known): the modification time as the volume holds
// it, and on NTFS the times of $STANDARD_INFORMATION and of the file name
// the entry took from $FILE_NAME; on FAT the creation time and the access
// date (FAT keeps local times: they are turned to UTC by this machine's zone).
struct FileTimes {
  uint64_t modified = 0;
  uint64_t created = 0;
  uint64_t changed = 0;   // the record's last change (NTFS)
  uint64_t accessed = 0;
  uint64_t nameCreated = 0, nameModified = 0, nameChanged = 0, nameAccessed = 0;  // $FILE_NAME (NTFS)
  bool operator==(const FileTimes&) const = default;
};

// What a scan knows of one file: the columns AddFoundFile fills from it.
struct FoundFile {
  std::string name;       // UTF-8; '?' first = lost first letter
  std::string directory;  // "D:\dir\..." on the scanned volume
  char drive = 0;         // letter of the volume the file was found on (its RootPath);
                          // 0: AddFoundFile takes the loaded volume's
  uint64_t size = 0;      // bytes, 0 = unknown
  uint32_t attributes = 0;  // Windows file attributes for the recovered file
  FILETIME lastWrite;     // local FILETIME; 0 = no time
  Condition condition = Condition::Hopeless;
  int32_t mftNum = -1;        // MFT record number, -1 none
  int32_t mftCluster = -1;    // cluster holding the MFT record (cluster scan), -1 none
  int32_t firstCluster = -1;  // first data cluster (FAT 0 none, NTFS -1 none)
  // FAT: where the file's short directory entry lies, FatEntrySlot(directory
  // cluster, entry's index in that cluster); exFAT: the same of the File entry
  // that begins its entry set; -1 unknown. With the MFT record number it
  // tells one file met twice from two files that share clusters.
  int64_t entrySlot = -1;
  uint8_t fatChain = 0;       // exFAT: 1 when the clusters are kept through the FAT, 0 when consecutive
  // A picture found damaged: where its data breaks (the byte, counted from its
  // start, at which it stops decoding or its data ends); 0 = nowhere known.
  uint64_t damagedAt = 0;
  FileTimes times;
  // The file's clusters when they are not consecutive from firstCluster (a
  // picture joined from pieces): the first extent starts at firstCluster.
  // Empty: consecutive clusters, as the file system's rules give them.
  VolumeExtents extents;
};

// The slot of the entry `index` (counted from the cluster's first entry) of
// FAT directory cluster `cluster` (0: the FAT12/16 root, counted from its first entry).
constexpr int64_t FatEntrySlot(uint32_t cluster, uint32_t index) {
  return static_cast<int64_t>(cluster) << 24 | (index & 0xFFFFFF);
}
