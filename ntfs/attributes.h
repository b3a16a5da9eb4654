// Finding attributes in an MFT record and reading their data.
//
// An attribute is a ByteSpan over its header up to its RecordLength, always
// inside the record it was found in. An empty span is "no attribute". The span
// stays valid while its record is alive: the record a caller holds, or an
// extension record kept by the session's record caches (ntfs/mft_record.h);
// pass a `holder` to FindAttribute to keep the record that holds the attribute
// alive for as long as you need it.
#pragma once

#include "base/byte_range.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ntfs/runlist.h"
#include "base/le_reader.h"
#include "volume/page_buffer.h"
#include "volume/vcb.h"

class MftRecordPtr;
class VolumeSession;

// What walking a record's attributes (or an attribute list's entries) met.
enum class WalkStatus {
  Ok,       // the next attribute or entry
  End,      // the end marker, or the end of the bytes
  Damaged,  // a header that does not fit, or a length too small or past the end; `why` says which
};

struct AttributeStep {
  WalkStatus status = WalkStatus::End;
  ByteSpan attribute;     // when Ok: the header up to its RecordLength
  const char* why = "";   // when Damaged
};

// The attribute at byte `offset` of `record`. Pure.
AttributeStep AttributeAt(ByteSpan record, size_t offset);

// The attribute of type `type` at position `position` (0 = the first of that
// type) in `record` (a whole record, BytesPerFileRecordSegment bytes). `name`:
// nullptr = any name, u"" = unnamed, else compared ignoring case at the chosen
// position only. Follows the record's attribute list into extension records,
// file names included (a file whose base record is full keeps its names in an
// extension record), but only into an extension record that names `record`
// as its base (when `record` states its own number). Checks the record's
// signature and first-attribute offset (internal checks). Returns an empty
// span when there is none. For a non-resident attribute this is the piece
// that starts at the lowest listed cluster-in-file; FindAttributePieces
// (ntfs/attribute_pieces.h) gives all of them.
// `holder`, when given, receives the handle of the extension record the
// attribute was found in (left empty when it lies in `record` itself).
ByteSpan FindAttribute(VolumeSession& session, ByteSpan record, uint32_t type, const char16_t* name, int position,
                       MftRecordPtr* holder = nullptr);
ByteSpan FindAttribute(VolumeSession& session, const MftRecordPtr& record, uint32_t type, const char16_t* name,
                       int position, MftRecordPtr* holder = nullptr);

// The attribute of type `type` named exactly `name` in `record` itself (no
// attribute list followed), and, when it is non-resident, whose first
// cluster-in-file is `startVcn`. Pure.
ByteSpan AttributeInRecord(ByteSpan record, uint32_t type, std::u16string_view name, int64_t startVcn);

// False when `extension` names another base record than `base` states it is
// (a record reused by another file); true when `base` does not state its number.
bool ExtensionBelongsTo(ByteSpan extension, ByteSpan base);

// Accessors of an attribute header (0 / false for an empty span or a field
// past the attribute's end).
uint32_t AttrTypeCode(ByteSpan attribute);
bool AttrIsNonResident(ByteSpan attribute);
uint16_t AttrFlags(ByteSpan attribute);
// The attribute's name in UTF-16 code units (empty when unnamed or outside the attribute).
std::u16string AttrName(ByteSpan attribute);

// Offset inside the attribute of its value (resident) or run list
// (non-resident): NameOffset (or 0x18 / 0x40 when 0) + 2 x NameLength, or the
// RunListOffset of a non-resident attribute when that is non-zero. The
// resident value is taken to follow the name directly.
size_t DataAreaOffset(ByteSpan attribute);
// The attribute's bytes from its data area to its end; empty for an empty
// attribute or a data area outside the attribute.
ByteSpan Find_Attr_DataArea(ByteSpan attribute);

// The resident value from `offset` on (clipped to the value's length and the
// attribute's end). Throws std::runtime_error "Attribute is non-resident" for
// a non-resident attribute.
ByteSpan ResidentValue(ByteSpan attribute, uint32_t offset = 0);

// 0 for an empty attribute; for a resident attribute ResidentValueLength,
// clipped to the bytes the attribute holds from its value on (what
// ResidentValue gives); DataSize for a non-resident one.
int64_t Get_Attr_Datasize(ByteSpan attribute);

// A new buffer holding `length` bytes of the attribute's data from byte
// `offset` (at least `length` bytes; whole clusters when `offset` is a
// multiple of the cluster size). Empty for an empty attribute.
//   raw true: the on-disk clusters in order, ignoring compression and sparse
//     stretches (the MFT, bitmaps, attribute lists).
//   raw false: the file's data: compressed units decompressed, sparse
//     stretches as zeros.
// Throws "Can Find_Attr_Data due to no hFile open on volume" for a
// non-resident attribute without a volume handle, "Decompress of file didn't
// work.  File probably damaged" for a damaged compressed unit, and the
// out-of-memory exceptions of AllocBuffer. Clusters outside the volume read as zeros.
// `startLcn`, when given, receives the volume cluster at which reading began
// (0 when nothing was read from the disk). `unreadable`, when given, receives
// the stretches of the bytes handed back that lie on unreadable sectors
// (zeros in their place; a compressed unit with an unreadable sector in its
// stream is lost whole).
// The compressed unit decompressed last is kept in the session (lastUnit), so
// that a unit read one cluster at a time is decompressed once.
PageBuffer Find_Attr_Data(VolumeSession& session, ByteSpan attribute, int64_t offset, uint32_t length, bool raw,
                          int64_t* startLcn = nullptr, std::vector<ByteRange>* unreadable = nullptr);
// The same over every piece of a split attribute (ntfs/attribute_pieces.h),
// the first piece first: each piece maps its own clusters-in-file; sizes,
// flags and compression are the first piece's.
PageBuffer Find_Attr_Data(VolumeSession& session, std::span<const ByteSpan> pieces, int64_t offset, uint32_t length,
                          bool raw, int64_t* startLcn = nullptr, std::vector<ByteRange>* unreadable = nullptr);

// Raw reading (as Find_Attr_Data with raw true) of clusters-in-file F to E of
// non-resident `attribute` into `out`, which must hold (E - F + 1) clusters:
// the bytes are the ones Find_Attr_Data would give for those clusters.
// `pieces` receives each stretch read (first cluster-in-file, volume cluster,
// count), in order. It reports nothing and raises no check of the run list:
// false (with `out` in any state) when the run list is damaged or a read does
// not bring every byte, so that the caller reads the range the ordinary way
// instead, where the damage or the failed read is reported.
bool ReadRawClusters(const VCB& vcb, ByteSpan attribute, int64_t F, int64_t E, uint8_t* out,
                     std::vector<ClusterExtent>& pieces);
