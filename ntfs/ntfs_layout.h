// On-disk layout of NTFS file records, attribute headers and attribute-list
// entries: byte offsets (little-endian fields), sizes and type codes.
//
// Fields are read with the bounds-checked reader of base/le_reader.h at these
// offsets; no structure is ever cast onto a buffer.
#pragma once

#include <cstdint>

namespace ntfs {

// ---- File record header (offsets from the record's start) ----
constexpr uint32_t kRecordSignature = 0x00;        // 4 bytes: "FILE", "BAAD" after a failed fixup, "FREE" when parked
constexpr uint32_t kRecordFixupOffset = 0x04;      // 2: offset of the update-sequence array
constexpr uint32_t kRecordFixupCount = 0x06;       // 2: entries of the array (sequence number + one per 512-byte stride)
constexpr uint32_t kRecordLogSequence = 0x08;      // 8: log file sequence number
constexpr uint32_t kRecordSequenceNumber = 0x10;   // 2: reuse count of the record
constexpr uint32_t kRecordLinkCount = 0x12;        // 2: hard links
constexpr uint32_t kRecordFirstAttribute = 0x14;   // 2: offset of the first attribute
constexpr uint32_t kRecordFlags = 0x16;            // 2: 0x0001 in use, 0x0002 directory
constexpr uint32_t kRecordBytesInUse = 0x18;       // 4: bytes of the record in use
constexpr uint32_t kRecordBytesAllocated = 0x1C;   // 4: size of the record
constexpr uint32_t kRecordBaseReference = 0x20;    // 8: base record of an extension record (0 for a base record)
constexpr uint32_t kRecordNextAttributeId = 0x28;  // 2
constexpr uint32_t kRecordNumberField = 0x2C;      // 4: the record's own number (newer volumes)
constexpr uint32_t kRecordHeaderMinimum = 0x18;    // bytes a record needs for the fields read here
// The attributes of a sound record begin below this offset.
constexpr uint16_t kMaxFirstAttributeOffset = 1024;

constexpr uint16_t kRecordFlagInUse = 0x0001;
constexpr uint16_t kRecordFlagDirectory = 0x0002;

// Signatures as 32-bit little-endian values.
constexpr uint32_t kSignatureFile = 0x454C4946;  // "FILE"
constexpr uint32_t kSignatureBaad = 0x44414142;  // "BAAD"
constexpr uint32_t kSignatureFree = 0x45455246;  // "FREE"

// Fixups work in strides of this many bytes whatever the sector size.
constexpr uint32_t kFixupStride = 512;
// The two usual offsets of the update-sequence array.
constexpr uint16_t kFixupOffsetOld = 42;
constexpr uint16_t kFixupOffsetNew = 48;

// ---- Attribute header (offsets from the attribute's start) ----
constexpr uint32_t kAttrTypeCode = 0x00;          // 4: type; 0xFFFFFFFF ends the record's attributes
constexpr uint32_t kAttrRecordLength = 0x04;      // 4: length of this attribute
constexpr uint32_t kAttrFormCode = 0x08;          // 1: 0 resident, non-zero non-resident
constexpr uint32_t kAttrNameLength = 0x09;        // 1: name length in 16-bit characters
constexpr uint32_t kAttrNameOffset = 0x0A;        // 2: offset of the name
constexpr uint32_t kAttrFlags = 0x0C;             // 2: 0x0001 compressed, 0x4000 encrypted, 0x8000 sparse
constexpr uint32_t kAttrInstance = 0x0E;          // 2
// Resident form
constexpr uint32_t kAttrResidentValueLength = 0x10;  // 4: value length in bytes
constexpr uint32_t kAttrResidentValueOffset = 0x14;  // 2: value offset
constexpr uint32_t kAttrResidentHeaderSize = 0x18;   // value of an unnamed resident attribute starts here
// Non-resident form
constexpr uint32_t kAttrFirstVcn = 0x10;           // 8: first cluster-in-file described by these runs
constexpr uint32_t kAttrLastVcn = 0x18;            // 8: last cluster-in-file described by these runs
constexpr uint32_t kAttrRunListOffset = 0x20;      // 2: offset of the run list
constexpr uint32_t kAttrCompressionUnit = 0x22;    // 1: log2 of the clusters per compression unit
constexpr uint32_t kAttrAllocatedSize = 0x28;      // 8: bytes allocated
constexpr uint32_t kAttrDataSize = 0x30;           // 8: data length in bytes
constexpr uint32_t kAttrValidDataLength = 0x38;    // 8: initialised bytes
constexpr uint32_t kAttrNonResidentHeaderSize = 0x40;  // run list of an unnamed attribute starts here
constexpr uint32_t kAttrHeaderMinimum = 0x10;      // bytes every attribute header has

constexpr uint16_t kAttrFlagCompressed = 0x0001;
constexpr uint16_t kAttrFlagCompressionMask = 0x00FF;
constexpr uint16_t kAttrFlagEncrypted = 0x4000;
constexpr uint16_t kAttrFlagSparse = 0x8000;

// ---- Attribute-list entry (offsets from the entry's start) ----
constexpr uint32_t kListEntryType = 0x00;        // 4: type of the listed attribute; 0xFFFFFFFF ends the list
constexpr uint32_t kListEntryLength = 0x04;      // 2: length of this entry
constexpr uint32_t kListEntryNameLength = 0x06;  // 1: name length in characters
constexpr uint32_t kListEntryNameOffset = 0x07;  // 1: offset of the name
constexpr uint32_t kListEntryStartVcn = 0x08;    // 8: first cluster-in-file of the listed attribute
constexpr uint32_t kListEntryRecord = 0x10;      // 8: record holding it; low 32 bits are the record number
constexpr uint32_t kListEntryInstance = 0x18;    // 2
constexpr uint32_t kListEntryMinimum = 0x18;     // bytes an entry needs for the fields read here

// ---- $STANDARD_INFORMATION value (offsets from the value's start) ----
constexpr uint32_t kSiCreationTime = 0x00;      // 8: FILETIME, UTC
constexpr uint32_t kSiLastModification = 0x08;  // 8: FILETIME, UTC
constexpr uint32_t kSiMftChange = 0x10;         // 8: FILETIME, UTC
constexpr uint32_t kSiLastAccess = 0x18;        // 8: FILETIME, UTC
constexpr uint32_t kSiFileAttributes = 0x20;    // 4: Windows file attributes
constexpr uint32_t kSiMinimum = 0x24;           // bytes the fields read here need

// ---- $FILE_NAME value (offsets from the value's start) ----
constexpr uint32_t kFnParentReference = 0x00;  // 8: low 32 bits are the parent's record number
constexpr uint32_t kFnCreationTime = 0x08;     // 8: FILETIME, UTC
constexpr uint32_t kFnModificationTime = 0x10; // 8: FILETIME, UTC
constexpr uint32_t kFnMftChange = 0x18;        // 8: FILETIME, UTC
constexpr uint32_t kFnLastAccess = 0x20;       // 8: FILETIME, UTC
constexpr uint32_t kFnAllocatedSize = 0x28;    // 8
constexpr uint32_t kFnDataSize = 0x30;         // 8
constexpr uint32_t kFnFileAttributes = 0x38;   // 4: Windows file attributes
constexpr uint32_t kFnNameLength = 0x40;       // 1: UTF-16 units
constexpr uint32_t kFnNamespace = 0x41;        // 1: 0 POSIX, 1 Win32, 2 DOS, 3 Win32 and DOS
constexpr uint32_t kFnName = 0x42;             // the name, kFnNameLength UTF-16 units

// ---- Windows file attributes (standard information and file name) ----
constexpr uint32_t kFileAttributeDirectory = 0x0010;
constexpr uint32_t kFileAttributeReparsePoint = 0x0400;
constexpr uint32_t kFileAttributeCompressed = 0x0800;

// ---- Attribute type codes ----
constexpr uint32_t kAttrStandardInformation = 0x10;
constexpr uint32_t kAttrAttributeList = 0x20;
constexpr uint32_t kAttrFileName = 0x30;
constexpr uint32_t kAttrObjectId = 0x40;
constexpr uint32_t kAttrSecurityDescriptor = 0x50;
constexpr uint32_t kAttrVolumeName = 0x60;
constexpr uint32_t kAttrVolumeInformation = 0x70;
constexpr uint32_t kAttrData = 0x80;
constexpr uint32_t kAttrIndexRoot = 0x90;
constexpr uint32_t kAttrIndexAllocation = 0xA0;
constexpr uint32_t kAttrBitmap = 0xB0;
constexpr uint32_t kAttrReparsePoint = 0xC0;
constexpr uint32_t kAttrEnd = 0xFFFFFFFF;

// ---- System records ----
constexpr uint32_t MASTER_FILE_TABLE_NUMBER = 0;
constexpr uint32_t kRootDirectoryRecord = 5;
constexpr uint32_t kVolumeBitmapRecord = 6;
constexpr uint32_t kBadClusterRecord = 8;

// ---- LZNT1 ----
constexpr uint32_t kLznt1ChunkSize = 4096;  // bytes of output per chunk
constexpr uint32_t kDefaultCompressionUnitShift = 4;  // 16 clusters

}  // namespace ntfs
