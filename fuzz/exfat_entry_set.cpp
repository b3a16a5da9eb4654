// Fuzzes the exFAT entry-set decoder: the input is a directory (32-byte
// entries), decoded from every index as the scan steps through it.
#include <cstddef>
#include <cstdint>

#include "exfat/exfat_allocation_bitmap.h"
#include "exfat/exfat_entry_set.h"
#include "exfat/exfat_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ByteSpan directory(data, size);
  const size_t entries = size / exfat::kEntrySize;
  for (size_t i = 0; i <= entries; ++i) {
    const ExfatEntrySet set = DecodeExfatEntrySet(directory, i);
    if (set.entries == 0 || set.entries > 19) __builtin_trap();
    if (i == entries && set.kind != ExfatEntryKind::EndOfDirectory) __builtin_trap();  // past the end: nothing
    if (set.kind == ExfatEntryKind::File) {
      if (i + set.entries > entries) __builtin_trap();  // a set lies inside the directory
      if (set.name.empty() || set.name.size() > 255 * 3) __builtin_trap();
      if (set.Size() > set.dataLength) __builtin_trap();
    } else {
      if (!set.name.empty()) __builtin_trap();  // only files and folders are named
      if (set.entries != 1) __builtin_trap();
    }
    if (set.kind == ExfatEntryKind::Damaged && *set.why == '\0') __builtin_trap();  // damage says why
  }
  FindExfatAllocationBitmap(directory, false);
  FindExfatAllocationBitmap(directory, true);
  return 0;
}
