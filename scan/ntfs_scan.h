// The NTFS deleted-file scan: every MFT record the MFT bitmap marks free is
// examined, its directory path rebuilt from the parent references of the file
// names, rated, filtered and added to the found-file list.
#pragma once

#include <cstdint>
#include <string>

#include "volume/le_reader.h"

class COrvaneDoc;
class ListObserver;

// Scans the loaded NTFS volume (records 16 to mftRecordCount - 1 whose MFT
// bitmap bit is clear; every one on a raw volume). Shows the wait dialog; pumps
// messages once per candidate; stops when scanCancelled is set. A quit request
// frees the volume, sets scanCancelled and ends the scan.
void ScanMftRecords(COrvaneDoc& doc, ListObserver* view);

// Decides whether `record` (a whole MFT record after its fixups) describes a
// listable file and, if so, adds it. `recordNumber` is -1 and `mftCluster` the
// cluster it was found in when the cluster scan calls (else the record number
// and -1). A failure while adding sets scanCancelled.
void ExamineMftRecord(COrvaneDoc& doc, ByteSpan record, int64_t recordNumber, int64_t mftCluster,
                      ListObserver* view);

// The directory path of parent record `parentRecord`, ending in '\': the root
// path and the names of the ancestors when the chain reaches the root record;
// the root path, "?\" and the known directories when an ancestor is lost; the
// names alone when the chain ends on record 0 or less, on a record naming
// itself, or in a loop. The last answer is cached.
std::string BuildDirectoryPath(int64_t parentRecord);

// Empties BuildDirectoryPath's one-entry cache (a volume was loaded).
void ResetDirectoryPathCache();
