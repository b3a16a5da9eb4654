// The allocation bitmap of an exFAT volume: one bit per cluster, bit i for
// cluster i + 2, set when the cluster is in use. The root directory's bitmap
// entry says where it lies.
#pragma once

#include <cstddef>
#include <cstdint>

#include "exfat/exfat_entry_set.h"
#include "volume/vcb.h"

class FatTable;

// The bitmap entry of `root` for the FAT in use (the second one's when the
// volume flags say so and there is one); not found when the root has none
// before its end-of-directory entry.
ExfatBitmapEntry FindExfatAllocationBitmap(ByteSpan root, bool secondFat);

// Reads the allocation bitmap into `bitmap` (`capacity` bytes) and records
// where it lies in vcb.Exfat. Returns the number of bits read: 0 when the root
// has no bitmap entry, or its entry is outside the volume (the buffer is then
// left zero: every cluster counts as free).
uint64_t ReadExfatAllocationBitmap(VCB& vcb, const FatTable& fat, uint8_t* bitmap, size_t capacity);
