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

int64_t RecordNumberInHeader(ByteSpan record) {
  // An update-sequence array at 0x30 or later leaves room for the number.
  constexpr uint16_t kArrayAfterRecordNumber = 0x30;
  if (!Fits(record, ntfs::kRecordNumberField, 4)) return -1;
  if (le16(record, ntfs::kRecordFixupOffset) < kArrayAfterRecordNumber) return -1;
  return le32(record, ntfs::kRecordNumberField);
}
