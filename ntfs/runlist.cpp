/*
 * Turns the packed run list of an attribute into runs, one per call, with the cursor and the Run
 * carrying the state between calls. DecodeRun parses and reports damage as bits; NextRun raises
 * checks for damage that was read over and reduces the result to a bool; CountRuns and SumRunBytes
 * loop on NextRun until it returns false. Cluster positions are stored as deltas, so runs must be
 * decoded in order with the same Run.
 */
#include "ntfs/runlist.h"

#include <limits>

#include "ntfs/attributes.h"
#include "ntfs/ntfs_layout.h"
#include "volume/checks.h"

namespace {

// The run length field: 1 signed byte, 2 signed bytes, 3 unsigned bytes,
// otherwise four bytes (of the L the header gives).
int32_t ReadRunLength(ByteSpan s, size_t at, unsigned size) {
  switch (size) {
    case 1: return static_cast<int8_t>(s[at]);
    case 2: return static_cast<int16_t>(le16(s, at));
    case 3: return static_cast<int32_t>(leN(s, at, 3));
    default: return static_cast<int32_t>(le32(s, at));
  }
}

// The cluster delta: signed, 1 to 3 bytes as given, otherwise four bytes.
int64_t ReadRunDelta(ByteSpan s, size_t at, unsigned size) {
  if (size <= 3) return leSignedN(s, at, size);
  return static_cast<int32_t>(le32(s, at));
}

RunStep Damaged(unsigned damage) { return {RunStatus::Damaged, damage}; }

}  // namespace

RunStep DecodeRun(ByteSpan attribute, size_t& cursor, Run& run, bool strict) {
  using namespace ntfs;
  RunStep step;
  run.length = 0;
  run.compressedTail = 0;
  if (attribute.empty()) return step;
  if (cursor == kRunListStart) {
    cursor = DataAreaOffset(attribute);
    run.lcn = 0;
    if (AttrIsNonResident(attribute) && Fits(attribute, kAttrFirstVcn, 8))
      run.vcn = static_cast<int64_t>(le64(attribute, kAttrFirstVcn));
  }
  // A cursor still at kRunListStart would decode the attribute's own header as a run and restart
  // on the next call, so it ends the list.
  if (cursor == kRunListStart || cursor >= attribute.size()) return step;

  const uint8_t header = attribute[cursor];
  if (header == 0) return step;
  // The bytes 21 10 00 01 mean one length byte and two delta bytes: 16 clusters, 256 past the
  // previous lcn, next header 4 bytes on.
  const unsigned lengthSize = header & 0x0F;
  const unsigned deltaSize = header >> 4;
  if (lengthSize == 0 || lengthSize > 4) step.damage |= kRunLengthFieldSize;
  if (deltaSize > 4) step.damage |= kRunDeltaFieldSize;
  if (strict && step.damage) return Damaged(step.damage);
  // The fields must lie inside the attribute; a run cut off by its end is
  // the end of the list.
  const size_t lengthAt = cursor + 1;
  const size_t deltaAt = lengthAt + lengthSize;
  const size_t next = deltaAt + deltaSize;
  // (A field longer than four bytes is read as four bytes and skipped whole.)
  if (!Fits(attribute, lengthAt, size_t{lengthSize} + deltaSize)) return step;

  const int32_t length = lengthSize == 0 ? 0 : ReadRunLength(attribute, lengthAt, lengthSize);
  if (length <= 0) {
    if (strict) return Damaged(kRunLengthNotPositive);
    step.damage |= kRunLengthNotPositive;
  }
  cursor = next;
  step.status = RunStatus::Ok;

  // A sparse run leaves lcn alone, because the next delta counts from the last data run.
  if (deltaSize == 0) {
    run.compressedTail = length;
    run.length = 0;
    return step;
  }

  const int64_t delta = ReadRunDelta(attribute, deltaAt, deltaSize);
  // A zero delta is accepted while lcn is 0, since a first run may start at cluster 0.
  if (delta == 0 && run.lcn != 0) step.damage |= kRunZeroDelta;
  int64_t lcn;
  // On overflow lcn keeps its old value, length stays 0 and the list ends.
  if (__builtin_add_overflow(run.lcn, delta, &lcn)) {
    step.status = RunStatus::End;
    return step;
  }
  run.lcn = lcn;
  run.length = length;

  // A sparse run right after a data run is the part of the compression unit
  // that compression saved: fold it into this run.
  if (cursor < attribute.size()) {
    const uint8_t following = attribute[cursor];
    // An end byte is left for the next call to find. With 01 08 after a 16-cluster run, length
    // stays 16 and compressedTail becomes 8.
    if (following != 0 && (following >> 4) == 0) {
      const unsigned tailSize = following & 0x0F;
      if (tailSize > 4) step.damage |= kRunTailFieldSize;
      // The data run is still returned when its tail is cut off; the next call stops at that tail.
      if (!Fits(attribute, cursor + 1, tailSize)) return step;
      const uint64_t tail = leN(attribute, cursor + 1, tailSize < 4 ? tailSize : 4);
      // Capped so that the count cannot turn negative: FF FF FF FF gives 2147483647.
      run.compressedTail = tail > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())
                               ? std::numeric_limits<int32_t>::max()
                               : static_cast<int32_t>(tail);
      cursor += 1 + tailSize;
    }
  }
  return step;
}

const char* RunDamageCheckText(unsigned damageBit) {
  switch (damageBit) {
    case kRunLengthFieldSize: return "Length of Length in Run wrong";
    case kRunDeltaFieldSize: return "Length of Logical cluster in Run wrong";
    case kRunLengthNotPositive: return "Run length less than zero!";
    case kRunZeroDelta: return "deltaLCN!=0 || Run.lcn == 0";
    case kRunTailFieldSize: return "compressedlen <= 4";
    default: return "";
  }
}

bool NextRun(ByteSpan attribute, size_t& cursor, Run& run, bool rawVolume) {
  const RunStep step = DecodeRun(attribute, cursor, run, rawVolume);
  for (unsigned i = 0; i < kRunDamageKinds; ++i) {
    const unsigned bit = 1u << i;
    // A Damaged run raises no check here and looks to the caller like the end of the list.
    if (step.status != RunStatus::Damaged && (step.damage & bit)) QCHECK_TEXT(false, RunDamageCheckText(bit));
  }
  return step.status == RunStatus::Ok;
}

int32_t CountRuns(ByteSpan attribute, bool merge, bool rawVolume) {
  if (attribute.empty() || !AttrIsNonResident(attribute)) return 0;
  const bool mergeHere = merge && AttrFlags(attribute) != 0;
  size_t cursor = kRunListStart;
  Run run;
  int32_t count = 0;
  bool havePrevious = false;
  int64_t previousEnd = 0;
  while (NextRun(attribute, cursor, run, rawVolume)) {
    const bool continues = havePrevious && run.length > 0 && run.lcn == previousEnd;
    // With merging, 16 clusters at 100 followed by a run at 116 count once. Sparse runs returned
    // on their own are counted but leave previousEnd unchanged.
    if (!(mergeHere && continues)) ++count;
    if (run.length > 0) {
      havePrevious = true;
      previousEnd = run.lcn + run.length;
    }
  }
  return count;
}

void SumRunBytes(ByteSpan attribute, int64_t bytesPerCluster, bool rawVolume, int64_t& total, int64_t& onDisk) {
  if (attribute.empty() || !AttrIsNonResident(attribute)) return;
  size_t cursor = kRunListStart;
  Run run;
  while (NextRun(attribute, cursor, run, rawVolume)) {
    // With 4096-byte clusters, length 16 and tail 8 add 98304 to total and 65536 to onDisk.
    total += (static_cast<int64_t>(run.length) + run.compressedTail) * bytesPerCluster;
    onDisk += static_cast<int64_t>(run.length) * bytesPerCluster;
  }
}
