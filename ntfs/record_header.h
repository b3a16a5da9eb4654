// The one check of an MFT record's header: the "FILE" signature and where the
// attributes begin. Every reader of a record asks it before walking the
// record's attributes, and shows its own message for what it finds.
#pragma once

#include <cstdint>

#include "volume/le_reader.h"

struct RecordHeaderCheck {
  bool signature = false;       // the record starts with "FILE"
  bool firstAttribute = false;  // the first-attribute offset is readable and below kMaxFirstAttributeOffset
  uint16_t firstAttributeOffset = 0;
  bool ok() const { return signature && firstAttribute; }
};

// Checks `record` (any number of bytes). Pure.
RecordHeaderCheck CheckRecordHeader(ByteSpan record);

// True when `record` starts with "FILE".
bool HasFileSignature(ByteSpan record);

// The record-header flags (0 when the record is too short to hold them).
uint16_t RecordFlags(ByteSpan record);

// The record number a record carries in its header (newer volumes keep it
// after the header's fixed fields, and their update-sequence array starts
// after it), or -1 when the header has no room for it.
int64_t RecordNumberInHeader(ByteSpan record);
