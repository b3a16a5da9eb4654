// The JSON list of a scan: one object per entry of the found-file list, on a
// line of its own, built in one reused buffer. `quorvel-cli scan --format
// json` writes it, the desktop program saves it, and both read it back as a
// saved scan (listview/saved_scan.h).
//
// Each line holds the entry's columns and what recovery needs to find its
// data again without a scan: the drive the entry was found on, the source
// behind it, how the scan read the volume and the volume's identity.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "scan/found_file.h"
#include "ui/scan_method.h"

struct FoundFileList;
class COrvaneDoc;

class JsonLines {
 public:
  // `doc` (may be null): the scan the list comes from; without it the lines
  // name the drive alone.
  explicit JsonLines(const COrvaneDoc* doc = nullptr);

  // Entry `itemNum`'s line, ending in "\n": name and directory escaped by
  // AppendJsonString, the directory ending in '\' whatever the file system,
  // the last-write time as local ISO 8601 (`modified`) and in UTC
  // (`modifiedUtc`), the other times in UTC (`created`, `changed`,
  // `accessed`, and NTFS's file-name times `fileNameCreated` ...), each
  // null when not known; for a picture that records them, "taken" (when it
  // was taken, local ISO 8601) and "camera" (its maker and model); for a
  // damaged picture whose break was found, "damagedAt" (the byte, from the
  // picture's start, where its data breaks); for a file found in pieces,
  // "clusters" (listview/cluster_extents_text.h). Valid until the next call.
  std::string_view Line(const FoundFileList& list, size_t itemNum);

 private:
  // The condition's text as a JSON string, quoted and escaped once.
  const std::string& ConditionJson(Condition condition) const;
  // The fields that name the volume of drive `letter`, made once per drive.
  const std::string& VolumeFields(char letter);

  const COrvaneDoc* doc_;
  std::string line_;
  std::string damaged_, hopeless_, poor_, good_, excellent_, directory_;
  std::map<char, std::string> volumeFields_;
};

// The scan method's name in the list: "deleted", "cluster" or "pictures".
const char* ScanMethodName(ScanMethod method);
