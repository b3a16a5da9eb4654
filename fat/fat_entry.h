// Decoding one 32-byte entry of a FAT directory: what kind of entry it is and,
// for a file or a subdirectory, its name, attributes, first cluster, size and
// time. Pure: no volume, no user interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/filetime.h"
#include "base/le_reader.h"

enum class FatEntryKind {
  Unused,          // first byte 0: never used; the entries after it are still read
  EndOfDirectory,  // bytes 0xFF 0xFF: nothing after it is read
  Dot,             // "." or ".."
  Skipped,         // a volume label, or an attribute byte no entry has (0xDD, 0xFE, 0xFF)
  LongName,        // one part of a long name
  Damaged,         // a short entry that is no entry (`why` says what is wrong)
  Directory,       // a subdirectory, live or deleted
  File,            // a file, live or deleted
};

struct FatEntry {
  FatEntryKind kind = FatEntryKind::Unused;
  const char* why = "";      // when Damaged
  // For Directory and File:
  bool deleted = false;      // the first byte is the deleted mark
  std::string name;          // UTF-8: the long name when one precedes the entry, else the short name
  uint8_t attributes = 0;
  uint16_t clusterLow = 0;
  uint16_t clusterHigh = 0;  // FAT32's high word of the first cluster
  uint32_t size = 0;
  FILETIME lastWrite;        // from the DOS date and time; 0 when they are no date
  FILETIME created;          // creation date and time with its hundredths; 0 when none (local, as lastWrite)
  FILETIME accessed;         // last-access date (midnight); 0 when none (local)
};

// Decodes entry `index` of `directory` (a whole number of 32-byte entries; an
// entry past the end is EndOfDirectory). `afterLongName`: the entry before it
// was a long-name entry, so the long name is gathered from the entries before.
FatEntry DecodeFatDirectoryEntry(ByteSpan directory, size_t index, bool afterLongName);

// The name of the short entry at `entry` (32 bytes): '?' for a lost first
// letter, 0x05 read as 0xE5, trailing blanks removed, the case flags applied,
// bytes taken as the characters of the same value.
std::string FatShortName(ByteSpan entry);

// The long name of the short entry at index `index` of `directory`, gathered
// from the long-name entries directly before it (walking back to the buffer's
// first entry), or std::string() when the entry before it is no long-name entry.
std::string FatLongName(ByteSpan directory, size_t index);

// The directory sanity test of a buffer's first entry: whether `attributes`
// can open a directory (the "." entry of a subdirectory, any entry of the
// root). Accepted: what real systems write there, a directory with any of the
// archive, hidden, system and read-only bits (macOS writes 0x32 on "."), and,
// as always, every value whose upper bits are at most the archive bit (files,
// long-name entries and the volume label of a root). Refused: the device and
// unused bits (0x40, 0x80), and a directory carrying the volume-label bit.
bool CanOpenDirectory(uint8_t attributes);
