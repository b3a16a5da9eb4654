// The condition of a file found on an exFAT volume: its clusters (consecutive
// when it is marked NoFatChain, else the chain the FAT still links) against
// the allocation bitmap, as the FAT rules rate a FAT file.
#pragma once

#include <cstdint>

#include "scan/found_file.h"

class VolumeSession;

struct ExfatFileFacts {
  uint32_t firstCluster = 0;
  uint64_t size = 0;
  bool noFatChain = false;
  bool checksumMatches = true;  // the entry set's checksum
};

// "Hopeless" when the data cannot lie on the volume (no first cluster for a
// non-empty file, clusters past the volume's end, more than the data area);
// "Poor" for an empty file (as on FAT), when a cluster is in use again, when
// a FAT-kept file's chain is gone (the driver cleared it: its clusters are
// then taken as consecutive, which holds only for an unfragmented file), or
// when the entry set's checksum fails; else "Good".
Condition RateExfatFile(const VolumeSession& session, const ExfatFileFacts& file);
