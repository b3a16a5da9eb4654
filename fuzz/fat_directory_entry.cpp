// Fuzzes the FAT directory-entry decoder: the input is a directory (32-byte
// entries); every entry is decoded after and not after a long-name entry, as
// the scan does.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fat/fat_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ByteSpan directory(data, size);
  const size_t entries = size / 32;
  bool afterLongName = false;
  for (size_t i = 0; i <= entries; ++i) {
    for (bool longName : {afterLongName, !afterLongName}) {
      const FatEntry entry = DecodeFatDirectoryEntry(directory, i, longName);
      if (i == entries && entry.kind != FatEntryKind::EndOfDirectory) __builtin_trap();  // past the end: nothing
      const bool listed = entry.kind == FatEntryKind::File || entry.kind == FatEntryKind::Directory;
      if (!listed && !entry.name.empty()) __builtin_trap();  // only files and directories are named
      if (entry.kind == FatEntryKind::Damaged && *entry.why == '\0') __builtin_trap();  // damage says why
      // A long name has at most 255 UTF-16 units: at most 3 UTF-8 bytes each.
      if (entry.name.size() > 255 * 3) __builtin_trap();
    }
    const FatEntry entry = DecodeFatDirectoryEntry(directory, i, afterLongName);
    if (entry.kind == FatEntryKind::EndOfDirectory) break;
    if (entry.kind == FatEntryKind::LongName) afterLongName = true;
    else if (entry.kind == FatEntryKind::File || entry.kind == FatEntryKind::Directory ||
             entry.kind == FatEntryKind::Damaged)
      afterLongName = false;
  }
  // The name helpers alone, on every entry and at the buffer's end.
  for (size_t i = 0; i < entries; ++i) {
    FatShortName(directory.subspan(i * 32, 32));
    FatLongName(directory, i);
  }
  FatLongName(directory, entries);
  return 0;
}
