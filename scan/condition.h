// Condition rating: the odds that a found file's data is still on the disk
// (scan/found_file.h's Condition).
//
// Both rules compare the file's clusters with the loaded volume's bitmap
// (VolumeBitmap: a set bit is a cluster in use by some file now); the FAT rule
// also reads the FAT image. They read the volume session and change nothing.
#pragma once

#include <cstdint>
#include <string>

#include "ntfs/ntfs_layout.h"
#include "scan/found_file.h"
#include "base/le_reader.h"

class AttributePieces;
class BitVector;
class VolumeSession;

// The record-header flag of a directory record.
constexpr uint16_t kFileRecordIsDirectory = ntfs::kRecordFlagDirectory;

// What the NTFS rules decide for one record.
struct NtfsRating {
  Condition condition = Condition::Hopeless;
  int32_t firstCluster = -1;      // first run's cluster (low 32 bits; 0 for a sparse
                                  // start); -1 for resident data or no data
  bool runListMissing = false;    // a non-resident data attribute whose run list
                                  // cannot be located: the file is not listed
};

// The NTFS rules for one record (after its fixups): `record` is the whole
// record, `recordFlags` its header flags (gains kFileRecordIsDirectory when the
// record turns out to be a directory), `dataAttribute` the unnamed data
// attribute (an empty span when there is none), `standardAttributes` the
// standard information's file attributes and `nameAttributes` the first file
// name's. Directories are rated Directory and must not be listed.
NtfsRating RateNtfsRecord(VolumeSession& session, ByteSpan record, uint16_t& recordFlags, ByteSpan dataAttribute,
                          uint32_t standardAttributes, uint32_t nameAttributes);
// The same for a data attribute split into pieces (ntfs/attribute_pieces.h):
// every run of every piece is walked, in order.
NtfsRating RateNtfsRecord(VolumeSession& session, ByteSpan record, uint16_t& recordFlags, const AttributePieces& data,
                          uint32_t standardAttributes, uint32_t nameAttributes);

// One run of a non-resident file against the volume bitmap: starting from
// `condition`, returns Hopeless when the walk from `lcn` meets a cluster
// beyond the bitmap, Poor when it meets a cluster in use, else `condition`.
// Runs without clusters on disk (length 0, sparse, negative end) and a volume
// without bitmap leave it unchanged.
Condition RateNtfsRun(const BitVector& volumeBitmap, int64_t lcn, int64_t length, Condition condition);

// True when a non-resident data attribute is sparse or compressed: only then
// may its length exceed what the volume holds.
bool NtfsDataMayExceedVolume(ByteSpan dataAttribute);

// The FAT rules for a deleted file with first cluster `firstCluster` and `size`
// bytes, whose clusters are taken as consecutive from the first. A file larger
// than the volume's data area is "Hopeless". The walk stops at the first
// cluster that decides and never goes past the volume; where the volume bitmap
// was built from the FAT it passes over free clusters a bitmap word at a time.
// The NTFS rules likewise rate "Hopeless" a file that is neither sparse nor
// compressed and longer than the volume.
Condition RateFatFile(const VolumeSession& session, uint32_t firstCluster, uint32_t size);
