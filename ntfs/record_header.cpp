/*
 * Reads single fields of an MFT record header straight from its bytes, testing with Fits that each
 * field lies inside the span before loading it, so a truncated record yields false, 0 or -1
 * instead of a read past its end.
 */
#include "ntfs/record_header.h"

#include "ntfs/ntfs_layout.h"

using namespace ntfs;

bool HasFileSignature(ByteSpan record) {
  return Fits(record, kRecordSignature, 4) && le32(record, kRecordSignature) == kSignatureFile;
}

RecordHeaderCheck CheckRecordHeader(ByteSpan record) {
  RecordHeaderCheck check;
  check.signature = HasFileSignature(record);
  if (Fits(record, kRecordFirstAttribute, 2)) {
    check.firstAttributeOffset = le16(record, kRecordFirstAttribute);
    check.firstAttribute = check.firstAttributeOffset < kMaxFirstAttributeOffset;
  }
  return check;
}

uint16_t RecordFlags(ByteSpan record) { return Fits(record, kRecordFlags, 2) ? le16(record, kRecordFlags) : 0; }

bool StatedRecordNumber(ByteSpan record, uint32_t& number) {
  // The length test must come first: it also covers the update-sequence offset, which lies earlier
  // in the header.
  if (!Fits(record, kRecordNumberField, 4) || le16(record, kRecordFixupOffset) < kFixupOffsetNew) return false;
  number = le32(record, kRecordNumberField);
  return true;
}

uint32_t BaseRecordNumber(ByteSpan record) {
  return Fits(record, kRecordBaseReference, 8) ? static_cast<uint32_t>(le64(record, kRecordBaseReference)) : 0;
}

int64_t RecordNumberInHeader(ByteSpan record) {
  uint32_t number = 0;
  return StatedRecordNumber(record, number) ? int64_t{number} : -1;
}
