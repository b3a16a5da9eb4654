// The update-sequence ("fixup") protection of NTFS multi-sector records.
#pragma once

#include "base/le_reader.h"

// Checks and undoes the update-sequence protection of one record in place.
// The record is the whole span (its size S). Strides are always 512 bytes.
//
// Does nothing and reports success when S is below 512, the array offset
// (0x04) is 0 or 1, the array does not end below S, or the entry count (0x06)
// differs from S / 512 + 1. Otherwise, for each stride i, the last two bytes of
// the stride must equal the update-sequence number and are replaced by array
// entry i; at the first mismatch "BAAD" is written over the signature and the
// result is false.
bool ApplyFixups(MutableByteSpan record);
