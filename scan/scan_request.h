// What the user asked for: the drive, the pattern, the scan method and the
// answers the scan's questions gave. Start-up, the "Scan again" command and
// the command line fill it; the scans and recovery read it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "scan/name_filter.h"
#include "ui/scan_method.h"

struct ScanRequest {
  std::string driveRoot;       // only its first character (the drive letter) is used;
                               // empty: every fixed or removable drive C to Z
  std::vector<char> driveLetters;  // when not empty: these drives in order (the partitions of
                                   // one disk), instead of driveRoot's one
  std::string sourceName;      // the disk, image or drive as the user named it, for messages
                               // about the whole source ("./disk.img"); empty: the drive's root
  std::string filePattern;     // wildcard pattern as typed; "", "*", "*.*" mean all files
  ScanMethod scanMethod = ScanMethod::DeletedFiles;
  int32_t listStyle = 1;       // 1 details list, 0 thumbnails (asked by the picture rescue)
  NamePattern namePattern;     // filePattern compiled (NamePattern::Compile)
  bool skipTempFiles = false;  // skip temporary locations and names
  bool nameByDate = false;     // recovery: pictures carved without a name are named by when
                               // they were taken and the camera ("2008-10-22 16.28.05 NIKON D70.jpg")

  // The file system the user said the volume had before it was formatted
  // anew (the cluster scan's "Verify Filesystem Format"): true FAT, false
  // NTFS; unset when it was not. Recovery reads the volume the same way.
  std::optional<bool> previousFormatIsFat;
  // It was exFAT (previousFormatIsFat is then true as well).
  bool previousFormatIsExfat = false;
  // The former clusters do not lie where the present geometry puts them
  // (exFAT then and another file system now, or the reverse): the volume is
  // read in sectors from its first byte (scan/previous_format.h).
  bool bySector = false;

  // Recovering several files: each goes into its folder's place under the
  // destination (DIR/Docs/old/a.txt, lost folders under DIR/_lost/) instead
  // of all into the destination itself.
  bool keepFolders = false;
  // The desktop program writes the recovery manifest (recovery.json) when
  // the user ticks it; quorvel-cli always does.
  bool writeManifest = false;
};
