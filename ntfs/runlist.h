// Decoding the run list (mapping pairs) of a non-resident NTFS attribute.
//
// An attribute is a ByteSpan over its header up to its RecordLength, as
// FindAttribute returns it (ntfs/attributes.h). The run list is never read
// outside that span.
#pragma once

#include <cstddef>
#include <cstdint>

#include "volume/le_reader.h"

// The decoder's state, carried from one run to the next.
struct Run {
  int64_t vcn = 0;             // first cluster-in-file of the current run (the caller advances it)
  int64_t lcn = 0;             // first volume cluster of the current run (running sum of the deltas)
  int32_t length = 0;          // clusters of the run that are on disk
  int32_t compressedTail = 0;  // clusters after the run without disk space (the folded sparse run),
                               // or the whole count of a sparse run
};

// Where decoding starts: pass a cursor of this value to NextRun for the first run.
constexpr size_t kRunListStart = 0;

// Decodes the run at `cursor` into `run` and advances the cursor (an offset
// inside `attribute`). At kRunListStart it first sets lcn to 0 and, for a
// non-resident attribute, vcn to the attribute's FirstVcn. A data run directly
// followed by a sparse run takes that sparse run in as its compressedTail.
// Returns false at the end of the list or on a run that cannot be decoded;
// on a volume that is not raw a malformed header or length raises the internal
// checks first. The caller advances `vcn` itself.
// Reads Vcb->IsRawVolume (false when no Vcb exists).
bool NextRun(ByteSpan attribute, size_t& cursor, Run& run);

// The same decoding with the raw-volume switch given explicitly.
bool DecodeRun(ByteSpan attribute, size_t& cursor, Run& run, bool rawVolume);

// Number of runs of a non-resident attribute (0 for a resident or empty one).
// With `merge`, in an attribute with non-zero flags, a run that starts exactly
// where the previous one ended is not counted again.
int32_t CountRuns(ByteSpan attribute, bool merge);

// Adds (length + compressedTail) x BytesPerCluster of every run to `total` and
// length x BytesPerCluster to `onDisk`.
void SumRunBytes(ByteSpan attribute, int64_t& total, int64_t& onDisk);
