// Condition rating: the odds that a found file's data is still on the disk.
//
// A condition is one of the string-table texts "Excellent" (182), "Good" (181),
// "Poor" (180), "Hopeless" (179), "Damaged" (178) and the internal "Directory"
// (183). The rules return the string number; the found-file list stores the text
// (ConditionText).
//
// Both rules compare the file's clusters with the loaded volume's bitmap
// (VolumeBitmap: a set bit is a cluster in use by some file now); the FAT rule
// also reads the FAT image. They read the process-wide volume state and change
// nothing.
#pragma once

#include <cstdint>
#include <string>

#include "resources/strings.h"
#include "volume/le_reader.h"

// The text of condition string `conditionId` (IDS_DAMAGED .. IDS_DIRECTORY).
std::string ConditionText(unsigned conditionId);

// The record-header flag of a directory record.
constexpr uint16_t kFileRecordIsDirectory = 0x0002;
// The file-attribute bit of a directory.
constexpr uint32_t kFileAttributeDirectory = 0x10;

// What the NTFS rules decide for one record.
struct NtfsRating {
  unsigned condition = IDS_HOPELESS;  // string number of the condition
  int32_t firstCluster = -1;          // first run's cluster (low 32 bits; 0 for a sparse
                                      // start); -1 for resident data or no data
  bool listable = true;               // false when the run list could not be located
                                      // (the box "Find_Attr_DataArea failed?" was shown)
};

// The NTFS rules for one record (after its fixups): `record` is the whole
// record, `recordFlags` its header flags (gains kFileRecordIsDirectory when the
// record turns out to be a directory), `dataAttribute` the unnamed data
// attribute (an empty span when there is none), `standardAttributes` the
// standard information's file attributes and `nameAttributes` the first file
// name's. Directories are rated IDS_DIRECTORY and must not be listed.
NtfsRating RateNtfsRecord(ByteSpan record, uint16_t& recordFlags, ByteSpan dataAttribute,
                          uint32_t standardAttributes, uint32_t nameAttributes);

// One run of a non-resident file against the volume bitmap: starting from
// `condition`, returns IDS_HOPELESS when the walk from `lcn` meets a cluster
// beyond the bitmap, IDS_POOR when it meets a cluster in use, else `condition`.
// Runs without clusters on disk (length 0, sparse, negative end) and a volume
// without bitmap leave it unchanged.
unsigned RateNtfsRun(int64_t lcn, int64_t length, unsigned condition);

// The FAT rules for a deleted file with first cluster `firstCluster` and `size`
// bytes, whose clusters are taken as consecutive from the first.
unsigned RateFatFile(uint32_t firstCluster, uint32_t size);
