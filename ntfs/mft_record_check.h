// Checking and repairing one MFT record as it was read from the disk: the
// signature, the update-sequence array's place and size, and the fixups.
// Pure: the MFT reader shows the messages for what it finds.
#pragma once

#include <cstdint>
#include <string>

#include "base/le_reader.h"

enum class RecordVerdict {
  Ok,           // a "FILE" record with its fixups applied
  Empty,        // (raw volume) a zero header: nothing was ever written here
  NotARecord,   // no "FILE" signature; left as read
  FixupLength,  // the update-sequence count does not fit the record's size
  BadFixups,    // a stride's tail did not match: "BAAD" is now the signature
};

struct RecordCheck {
  RecordVerdict verdict = RecordVerdict::Ok;
  // The array offset was neither 0, 42 nor 48; it was set to 42.
  bool fixupOffsetRepaired = false;
  uint16_t fixupOffsetFound = 0;  // the offset as read
  uint16_t fixupOffset = 0;       // the offset used (after the repair)
  uint16_t fixupCount = 0;        // the count as read
  std::string eyecatcher;         // the first four bytes up to a zero byte, at the end of the check
};

// Checks `record` (the whole record, as many bytes as a record has; at least
// the header's first 8) and repairs it in place: an array offset of 0 becomes
// 42, an unusable one 42; a count of 0 the count the size needs; then the
// fixups are applied. `rawVolume`: a record whose first byte, array offset and
// count are all 0 is Empty.
RecordCheck CheckMftRecord(MutableByteSpan record, bool rawVolume);
