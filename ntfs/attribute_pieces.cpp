/*
 * Gathers a split attribute by finding its first piece through FindAttribute, then walking the
 * attribute list for entries that continue exactly where the last accepted piece stopped. The
 * position `next` links the steps and moves only past a piece whose own header gives a usable
 * range. A gap, an unusable record or a bad piece ends the walk with the pieces found so far, so
 * the result may cover less than the allocation.
 */
#include "ntfs/attribute_pieces.h"

#include <string>

#include "ntfs/attribute_list.h"
#include "ntfs/attributes.h"
#include "ntfs/ntfs_layout.h"
#include "ntfs/record_header.h"
#include "ntfs/volume_session.h"

using namespace ntfs;

namespace {

// Gives -1 when the header is too short to hold the field, which the checks below reject.
int64_t LastVcn(ByteSpan piece) {
  return Fits(piece, kAttrLastVcn, 8) ? static_cast<int64_t>(le64(piece, kAttrLastVcn)) : -1;
}

// The clusters-in-file the attribute's allocation spans (its first piece's
// allocated size in whole clusters).
int64_t AllocatedClusters(ByteSpan first, int64_t bytesPerCluster) {
  if (!Fits(first, kAttrAllocatedSize, 8) || bytesPerCluster <= 0) return 0;
  const int64_t allocated = static_cast<int64_t>(le64(first, kAttrAllocatedSize));
  return allocated > 0 ? allocated / bytesPerCluster : 0;
}

}  // namespace

AttributePieces::AttributePieces(ByteSpan only) {
  if (!only.empty()) pieces_.push_back(only);
}

AttributePieces FindAttributePieces(VolumeSession& session, ByteSpan record, uint32_t type, const char16_t* name,
                                    int64_t recordNumber) {
  AttributePieces result;
  MftRecordPtr firstHolder;
  const ByteSpan first = FindAttribute(session, record, type, name, 0, &firstHolder);
  if (first.empty()) return result;
  result.pieces_.push_back(first);
  // No holder is set when the piece lies in `record` itself; its span then depends on the caller's
  // buffer staying alive.
  if (!firstHolder.empty()) result.holders_.push_back(firstHolder);
  if (!AttrIsNonResident(first)) return result;

  const int64_t needed = AllocatedClusters(first, session.Vcb->BytesPerCluster);
  const int64_t firstLast = LastVcn(first);
  // With 40960 allocated bytes and 4096-byte clusters `needed` is 10: a first piece ending at 9 is
  // complete, one ending at 5 makes `next` 6.
  if (firstLast < 0 || firstLast >= needed - 1) return result;
  int64_t next = firstLast + 1;  // the first cluster-in-file no piece maps yet
  const ByteSpan list = FindAttribute(session, record, kAttrAttributeList, nullptr, 0);
  if (list.empty()) return result;

  uint32_t own = 0;
  bool ownKnown = recordNumber >= 0;
  if (ownKnown) own = static_cast<uint32_t>(recordNumber);
  else ownKnown = StatedRecordNumber(record, own);

  const std::u16string pieceName = AttrName(first);
  const AttributeListValue value(session, list);
  WalkAttributeList(value.bytes(), [&](const AttributeListEntry& entry) {
    if (entry.type < type) return true;
    if (entry.type > type) return false;  // entries are sorted by type, name and cluster-in-file
    std::u16string entryName;
    if (!ListEntryName(entry, entryName) || entryName != pieceName) return true;
    if (entry.startVcn < next) return true;  // a piece already taken
    if (entry.startVcn > next) return false;  // a gap: the runs that would fill it are lost

    MftRecordPtr extension;
    ByteSpan holder = record;
    // While the own number is unknown, every matching entry's record is loaded and its base
    // reference goes unchecked.
    if (!ownKnown || entry.record != own) {
      extension = MftRecordPtr(session, entry.record);
      if (extension.empty()) return false;
      if (ownKnown && BaseRecordNumber(extension.record()) != own) return false;  // reused by another file
      holder = extension.record();
    }
    const ByteSpan piece = AttributeInRecord(holder, type, pieceName, entry.startVcn);
    const int64_t last = LastVcn(piece);
    // A last cluster below the start would move `next` backwards and let pieces overlap.
    if (piece.empty() || !AttrIsNonResident(piece) || last < entry.startVcn) return false;
    result.pieces_.push_back(piece);
    if (!extension.empty()) result.holders_.push_back(std::move(extension));
    if (last >= needed - 1) return false;  // the allocation is covered
    next = last + 1;
    return true;
  });
  return result;
}
