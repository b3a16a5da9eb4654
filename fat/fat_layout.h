// On-disk layout of FAT directory entries: byte offsets (little-endian
// fields), sizes, marks and attribute bits.
//
// Fields are read with the bounds-checked reader of base/le_reader.h at these
// offsets; no structure is ever cast onto a buffer.
#pragma once

#include <cstdint>

namespace fat {

// ---- Short (8.3) directory entry (offsets from the entry's start) ----
constexpr uint32_t kEntrySize = 32;
constexpr uint32_t kEntryBaseName = 0x00;       // 8: space-padded; first byte also marks the entry
constexpr uint32_t kEntryExtension = 0x08;      // 3: space-padded
constexpr uint32_t kEntryAttributes = 0x0B;     // 1: kAttr* bits
constexpr uint32_t kEntryCaseFlags = 0x0C;      // 1: kCaseLower* bits
constexpr uint32_t kEntryCreateTenths = 0x0D;   // 1
constexpr uint32_t kEntryCreateTime = 0x0E;     // 2
constexpr uint32_t kEntryCreateDate = 0x10;     // 2
constexpr uint32_t kEntryAccessDate = 0x12;     // 2
constexpr uint32_t kEntryClusterHigh = 0x14;    // 2: high word of the first cluster (FAT32)
constexpr uint32_t kEntryTime = 0x16;           // 2: last-write time, DOS format
constexpr uint32_t kEntryDate = 0x18;           // 2: last-write date, DOS format
constexpr uint32_t kEntryClusterLow = 0x1A;     // 2: low word of the first cluster
constexpr uint32_t kEntryFileSize = 0x1C;       // 4: bytes
constexpr uint32_t kShortNameLength = 11;       // base name and extension

// First-byte marks.
constexpr uint8_t kEntryUnused = 0x00;   // never used (the scan reads on: deleted entries may follow)
constexpr uint8_t kDeletedMark = 0xE5;   // the entry was deleted; the name's first letter is lost
constexpr uint8_t kEscapedE5 = 0x05;     // a name whose first byte really is 0xE5

// Attribute bits.
constexpr uint8_t kAttrReadOnly = 0x01;
constexpr uint8_t kAttrHidden = 0x02;
constexpr uint8_t kAttrSystem = 0x04;
constexpr uint8_t kAttrVolumeLabel = 0x08;
constexpr uint8_t kAttrDirectory = 0x10;
constexpr uint8_t kAttrArchive = 0x20;
constexpr uint8_t kAttrLongName = 0x0F;  // read-only, hidden, system and label together: a long-name entry

// Case flags (Windows NT): the part is stored upper-case, shown lower-case.
constexpr uint8_t kCaseLowerBase = 0x08;
constexpr uint8_t kCaseLowerExtension = 0x10;

// ---- Long-name entry ----
// 13 UTF-16 units per entry, in three parts: {offset, units}.
constexpr uint32_t kLongNameParts[][2] = {{0x01, 5}, {0x0E, 6}, {0x1C, 2}};
constexpr uint32_t kLongNameUnitsPerEntry = 13;
constexpr size_t kMaxLongName = 255;

}  // namespace fat
