// exFAT directory entries: a file's entry set (a File entry, its Stream
// Extension and its File Name entries) decoded from a directory's bytes, with
// its set checksum. Pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/filetime.h"
#include "base/le_reader.h"

enum class ExfatEntryKind {
  EndOfDirectory,  // type 0: no entry follows
  Unused,          // a deleted entry that starts no file set, or an entry of no use to a scan
  AllocationBitmap,
  File,            // a file entry set, in use or deleted (whole, or cut after its name began)
  Damaged,         // a File entry whose set is truncated or malformed (why says how)
};

struct ExfatEntrySet {
  ExfatEntryKind kind = ExfatEntryKind::Unused;
  size_t entries = 1;         // entries this set (or entry) occupies; at least 1
  const char* why = "";       // Damaged: what is wrong
  bool inUse = false;         // the in-use bit of the File entry
  bool checksumMatches = false;  // the set checksum, computed with every in-use bit set
  bool nameCut = false;       // the set ends early (the directory's end, an entry of
                              // another set): the name holds what its entries kept
  std::string name;           // UTF-8, every character kept
  uint16_t attributes = 0;
  bool isDirectory = false;
  uint32_t modified = 0;      // last-modified timestamp, its 10 ms and UTC offset
  uint8_t modified10ms = 0;
  uint8_t modifiedUtcOffset = 0;
  FILETIME lastWrite;         // local FILETIME of the above; 0 when impossible
  uint8_t streamFlags = 0;
  bool noFatChain = false;    // the clusters are consecutive
  uint32_t firstCluster = 0;
  uint64_t dataLength = 0;
  uint64_t validDataLength = 0;
  // What a recovery can give back: ValidDataLength where it is smaller (the
  // rest was never written and reads as zeros).
  uint64_t Size() const { return validDataLength < dataLength ? validDataLength : dataLength; }
};

// The entry at `index` of `directory` (32-byte entries) and, when it starts a
// file entry set, the whole set. An index at or past the directory's end
// reads as EndOfDirectory.
ExfatEntrySet DecodeExfatEntrySet(ByteSpan directory, size_t index);

// The set checksum of `set` ((secondary count + 1) x 32 bytes), leaving out
// the checksum field itself and counting every entry's type with its in-use
// bit set, so that a deleted set checks as it did in use.
uint16_t ExfatSetChecksum(ByteSpan set);

// The first cluster and length of an allocation bitmap entry at `index`.
struct ExfatBitmapEntry {
  bool found = false;
  bool second = false;  // the bitmap of the second FAT
  uint32_t firstCluster = 0;
  uint64_t length = 0;
};
ExfatBitmapEntry DecodeExfatBitmapEntry(ByteSpan directory, size_t index);
