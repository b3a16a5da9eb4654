// A scan saved as the JSON list (listview/json_lines.h) read back, so that
// files can be recovered again without scanning again.
//
// The list is outside input: every field of every line is checked for its
// type and range, each entry's directory must lie on its drive, its clusters
// inside the volume its line names, and all lines must agree on how the scan
// was made and on each drive's volume. Any fault refuses the whole list,
// naming the line and the field; nothing of a refused list is used.
#pragma once

#include <cstdint>
#include <istream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "scan/found_file.h"
#include "ui/scan_method.h"
#include "volume/volume_identity.h"

class COrvaneDoc;

// One volume the list's entries were found on.
struct SavedVolume {
  VolumeIdentity identity;
  std::string source;  // the image file or device it was read from; may be empty
};

// One entry: what the scan found, with its picture facts.
struct SavedEntry {
  FoundFile file;
  uint16_t width = 0;
  uint16_t height = 0;
  uint64_t taken = 0;   // when the picture was taken (local FILETIME), 0 none
  std::string camera;   // its camera, empty none
};

struct SavedScan {
  ScanMethod method = ScanMethod::DeletedFiles;
  std::optional<bool> previousFormatIsFat;  // as ScanRequest keeps it
  bool previousFormatIsExfat = false;
  bool bySector = false;
  std::map<char, SavedVolume> volumes;      // by the drive letter the scan gave it
  std::vector<SavedEntry> entries;          // in entry order: entry N is line N + 1
};

// Reads a JSON list from `in`. On a fault returns nothing and sets *error to
// "line N: FIELD: what is wrong".
std::optional<SavedScan> ReadSavedScan(std::istream& in, std::string* error);
// The same from the file at `path`; a file that cannot be opened or read is a fault too.
std::optional<SavedScan> LoadSavedScan(const std::string& path, std::string* error);

// Makes `doc` hold the saved scan as it was after the scan: its method and
// previous format, its entries (numbered as in the list) and the identity of
// each volume. `letters` gives the drive letter each of the list's drives
// has now (a volume attached at another letter than when it was scanned);
// the entries of a drive it does not name get no drive (0), and cannot be
// recovered. The list is emptied first.
void UseSavedScan(COrvaneDoc& doc, SavedScan&& saved, const std::map<char, char>& letters);

// The letters of the list's volumes whose identity is `identity`.
std::vector<char> SavedLettersOf(const SavedScan& saved, const VolumeIdentity& identity);
