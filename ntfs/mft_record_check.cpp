/*
 * Judges one MFT record in place, in an order that matters: the signature is tested before
 * anything is written, then the array's offset and count are settled, and only then are the fixups
 * applied.
 */
#include "ntfs/mft_record_check.h"

#include "ntfs/fixups.h"
#include "ntfs/ntfs_layout.h"
#include "ntfs/record_header.h"

using namespace ntfs;

namespace {

std::string Eyecatcher(ByteSpan record) {
  std::string text;
  for (size_t i = 0; i < 4 && i < record.size() && record[i] != 0; ++i) text += static_cast<char>(record[i]);
  return text;
}

}  // namespace

RecordCheck CheckMftRecord(MutableByteSpan record, bool rawVolume) {
  RecordCheck check;
  const ByteSpan r(record.data(), record.size());
  uint16_t fixupOffset = le16(r, kRecordFixupOffset);
  uint16_t fixupCount = le16(r, kRecordFixupCount);
  check.fixupOffsetFound = fixupOffset;
  check.fixupCount = fixupCount;

  // Has to come before the signature test, which would call a zeroed header NotARecord.
  if (rawVolume && r[0] == 0 && fixupOffset == 0 && fixupCount == 0) {
    check.verdict = RecordVerdict::Empty;
    return check;
  }
  if (!HasFileSignature(r)) {
    check.verdict = RecordVerdict::NotARecord;
    check.eyecatcher = Eyecatcher(r);
    return check;
  }
  // An offset of 0 is replaced without setting fixupOffsetRepaired, so the reader shows no message
  // for it.
  if (fixupOffset == 0) {
    fixupOffset = kFixupOffsetOld;
    put_le16(record, kRecordFixupOffset, fixupOffset);
  }
  if (fixupOffset != kFixupOffsetOld && fixupOffset != kFixupOffsetNew) {
    check.fixupOffsetRepaired = true;
    fixupOffset = kFixupOffsetOld;
    put_le16(record, kRecordFixupOffset, fixupOffset);
  }
  check.fixupOffset = fixupOffset;
  // Update-sequence strides are 512 bytes on every NTFS volume, whatever its sector size.
  const uint16_t expectedCount = static_cast<uint16_t>(record.size() / kFixupStride + 1);
  // A 1024-byte record needs 1024 / 512 + 1 = 3 entries, so 0 becomes 3 here, while
  // check.fixupCount keeps the 0 that was read.
  if (fixupCount == 0) {
    fixupCount = expectedCount;
    put_le16(record, kRecordFixupCount, fixupCount);
  }
  if (fixupCount != expectedCount) {
    check.verdict = RecordVerdict::FixupLength;
    return check;
  }
  ApplyFixups(record);
  // r views the same bytes as record, so this second test sees the "BAAD" left by a failed fixup.
  if (!HasFileSignature(r)) {
    check.verdict = RecordVerdict::BadFixups;
    check.eyecatcher = Eyecatcher(r);
  }
  return check;
}
