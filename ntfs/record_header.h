// The one check of an MFT record's header: the "FILE" signature and where the
// attributes begin. Every reader of a record asks it before walking the
// record's attributes, and shows its own message for what it finds.
#pragma once

#include <cstdint>

#include "base/le_reader.h"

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

// The record number the record states in its header, when its layout has
// that field (update-sequence array at offset 48 or later); false otherwise.
bool StatedRecordNumber(ByteSpan record, uint32_t& number);

// The number of the base record an extension record belongs to (the low 32
// bits of its base reference); 0 for a base record or a record too short.
uint32_t BaseRecordNumber(ByteSpan record);

// The stated record number, or -1 when the record's layout has no such field.
int64_t RecordNumberInHeader(ByteSpan record);
