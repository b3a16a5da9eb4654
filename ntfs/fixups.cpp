/*
 * Restores the sector tails of a record in place, so it must run once per record read: a second
 * pass would compare restored data with the sequence number.
 */
#include "ntfs/fixups.h"

#include "ntfs/ntfs_layout.h"

bool ApplyFixups(MutableByteSpan record) {
  using namespace ntfs;
  const size_t size = record.size();
  if (size < kFixupStride) return true;
  ByteSpan r(record.data(), record.size());
  const uint32_t arrayOffset = le16(r, kRecordFixupOffset);
  const uint32_t count = le16(r, kRecordFixupCount);
  if (arrayOffset == 0 || arrayOffset == 1) return true;
  if (arrayOffset + 2u * count >= size) return true;
  if (count != size / kFixupStride + 1) return true;

  const uint16_t sequence = le16(r, arrayOffset);
  for (uint32_t i = 1; i < count; ++i) {
    // A 1024-byte record has count 3 and tails at 510 and 1022.
    const size_t tail = size_t{kFixupStride} * i - 2;
    if (le16(r, tail) != sequence) {
      put_le32(record, kRecordSignature, kSignatureBaad);
      return false;
    }
    put_le16(record, tail, le16(r, arrayOffset + 2u * i));
  }
  return true;
}
