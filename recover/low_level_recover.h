// Copying one found file's data from the loaded volume into a new file.
//
// Where the data comes from depends on what the scan recorded:
//   - an NTFS record cluster (cluster scan): the record at the start of that
//     cluster, after its fixups; its data attribute is read;
//   - an NTFS record number (deleted-file scan): that record, which must still
//     be free in the MFT bitmap; its data attribute is read;
//   - NTFS without a record: consecutive clusters from the first cluster;
//   - FAT: consecutive clusters from the first cluster; in a deleted-file scan
//     the clusters the FAT now gives to other files are skipped.
// The volume is only read. Data moves in batches of consecutive clusters of
// about 1 MiB; memory stays bounded by one batch, one record and, on FAT, one
// copy of the FAT.
#pragma once

#include <cstdint>
#include <string>

#include "volume/le_reader.h"

class COrvaneDoc;
struct VCB;

// The largest batch of data read and written at once.
constexpr uint32_t kRecoveryBatchBytes = 1u << 20;

// Recovers entry `itemNum` of the found-file list into `directory` (a POSIX
// path, created when missing) under `name` (as the list holds it: a '?' in
// first place becomes '~', and the name is made one safe path component). The
// caller has loaded the entry's volume (LoadVolume into
// document.loadedVolume) and frees it afterwards.
// `mftNum`, `recordCluster` and `firstCluster` are the entry's columns (0 or
// less: none). With `makeUnique` a taken name gets a [n] counter; without it
// the existing file stays untouched and string 156 is shown.
//
// Returns true when the file was written and closed. On a FAT deleted-file
// scan whose following clusters are all in use, and for consecutive clusters
// that run past the end of the volume, the file ends where the volume's data
// ends and counts as written. May throw: a record that cannot be read ("Could
// not read MFT in LowLevelRecover"), a damaged compressed unit, an unreadable
// cluster, Abort at an internal check, out of memory. Every buffer is released
// and the output file closed on every path.
bool LowLevelRecover(COrvaneDoc& document, int32_t itemNum, int32_t mftNum, int32_t recordCluster,
                     int32_t firstCluster, std::string directory, std::string name, bool makeUnique);

// The cluster that follows `cluster` in a FAT deleted-file recovery: the next
// one whose entry in `fat` (a FAT of `vcb`'s entry width) is free, wrapping
// from past `lastCluster` to 2. Returns 0 when a whole round of the volume
// finds no free cluster.
uint32_t NextFreeFatCluster(const VCB& vcb, uint32_t cluster, uint32_t lastCluster, ByteSpan fat);
