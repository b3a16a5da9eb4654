// Decoding the run list (mapping pairs) of a non-resident NTFS attribute.
//
// An attribute is a ByteSpan over its header up to its RecordLength, as
// FindAttribute returns it (ntfs/attributes.h). The run list is never read
// outside that span.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/le_reader.h"

// The decoder's state, carried from one run to the next.
struct Run {
  int64_t vcn = 0;             // first cluster-in-file of the current run (the caller advances it)
  int64_t lcn = 0;             // first volume cluster of the current run (running sum of the deltas)
  int32_t length = 0;          // clusters of the run that are on disk
  int32_t compressedTail = 0;  // clusters after the run without disk space (the folded sparse run),
                               // or the whole count of a sparse run
};

// A stretch of a file's clusters: on disk from `lcn`, or sparse (lcn -1).
struct ClusterExtent {
  int64_t vcn = 0;
  int64_t lcn = 0;
  int64_t count = 0;
  bool operator==(const ClusterExtent&) const = default;
};

// Where decoding starts: pass a cursor of this value for the first run.
constexpr size_t kRunListStart = 0;

// What decoding one run found.
enum class RunStatus {
  Ok,       // `run` holds the next run
  End,      // no more runs: the end byte, or a run cut off by the attribute's end
  Damaged,  // (strict decoding only) a run whose header or length is malformed; `damage` says how
};

// Damage met while decoding one run, as bits in the order they are checked.
enum RunDamage : unsigned {
  kRunLengthFieldSize = 1u << 0,    // the length field is 0 or more than 4 bytes long
  kRunDeltaFieldSize = 1u << 1,     // the cluster field is more than 4 bytes long
  kRunLengthNotPositive = 1u << 2,  // the run's length is 0 or negative
  kRunZeroDelta = 1u << 3,          // a cluster delta of 0 after the first data run
  kRunTailFieldSize = 1u << 4,      // the folded sparse run's length field is more than 4 bytes long
};
constexpr unsigned kRunDamageKinds = 5;

struct RunStep {
  RunStatus status = RunStatus::End;
  unsigned damage = 0;  // RunDamage bits
};

// Decodes the run at `cursor` into `run` and advances the cursor (an offset
// inside `attribute`). At kRunListStart it first sets lcn to 0 and, for a
// non-resident attribute, vcn to the attribute's FirstVcn. A data run directly
// followed by a sparse run takes that sparse run in as its compressedTail. The
// caller advances `vcn` itself.
// `strict` (how a raw volume is read): a malformed header or length is
// Damaged. Otherwise decoding reads on over them as far as the bytes allow and
// reports them in `damage`. A zero delta and a long tail field are always
// reported and read on.
RunStep DecodeRun(ByteSpan attribute, size_t& cursor, Run& run, bool strict);

// The internal-check text of one RunDamage bit.
const char* RunDamageCheckText(unsigned damageBit);

// The run-list reader of a loaded volume: DecodeRun, strict on a raw volume;
// damage that decoding read on over raises the internal checks (in the order
// it was met; Abort throws). True for a run; false at the end of the list or
// at damaged run.
bool NextRun(ByteSpan attribute, size_t& cursor, Run& run, bool rawVolume);

// Number of runs of a non-resident attribute (0 for a resident or empty one).
// With `merge`, in an attribute with non-zero flags, a run that starts exactly
// where the previous one ended is not counted again.
int32_t CountRuns(ByteSpan attribute, bool merge, bool rawVolume);

// Adds (length + compressedTail) x bytesPerCluster of every run to `total` and
// length x bytesPerCluster to `onDisk`.
void SumRunBytes(ByteSpan attribute, int64_t bytesPerCluster, bool rawVolume, int64_t& total, int64_t& onDisk);
