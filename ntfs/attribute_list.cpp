/*
 * Obtains the bytes of an attribute list and decodes them one entry at a time. AttributeListValue
 * supplies the bytes, ListEntryAt reads the entry at an offset and gives the offset of the next,
 * and ListEntryName extracts an entry's name on request. Entries are views into the list's bytes,
 * which must outlive them.
 */
#include "ntfs/attribute_list.h"

#include "ntfs/mft_record.h"
#include "ntfs/ntfs_layout.h"

using namespace ntfs;

ListEntryStep ListEntryAt(ByteSpan value, size_t offset) {
  ListEntryStep step;
  if (!Fits(value, offset, kListEntryMinimum)) return step;
  const uint32_t type = le32(value, offset + kListEntryType);
  if (type == kAttrEnd) return step;
  const uint16_t length = le16(value, offset + kListEntryLength);
  // This also keeps a walk moving: with a length of 0, `next` would equal `offset` and the same
  // entry would come back forever.
  if (length < kListEntryMinimum) {
    step.status = WalkStatus::Damaged;
    step.why = "attribute-list entry shorter than its header";
    return step;
  }
  if (!Fits(value, offset, length)) {
    step.status = WalkStatus::Damaged;
    step.why = "attribute-list entry runs past the list";
    return step;
  }
  step.status = WalkStatus::Ok;
  step.entry.type = type;
  step.entry.bytes = value.subspan(offset, length);
  step.entry.record = RecordNumberOf(le64(step.entry.bytes, kListEntryRecord));
  step.entry.startVcn = static_cast<int64_t>(le64(step.entry.bytes, kListEntryStartVcn));
  step.next = offset + length;
  return step;
}

bool ListEntryName(const AttributeListEntry& entry, std::u16string& name) {
  name.clear();
  const size_t offset = le8(entry.bytes, kListEntryNameOffset);
  const size_t count = le8(entry.bytes, kListEntryNameLength);
  // The name must lie within its own entry; on false it is left empty.
  if (!Fits(entry.bytes, offset, 2 * count)) return false;
  name.resize(count);
  for (size_t i = 0; i < count; ++i) name[i] = static_cast<char16_t>(le16(entry.bytes, offset + 2 * i));
  return true;
}

AttributeListValue::AttributeListValue(VolumeSession& session, ByteSpan list) {
  if (list.empty()) return;
  if (!AttrIsNonResident(list)) {
    bytes_ = ResidentValue(list);
    return;
  }
  int64_t size = Get_Attr_Datasize(list);
  if (size <= 0) return;
  // Capped before the cast to uint32_t below; a longer list is read only up to the limit.
  if (size > kMaxAttributeListBytes) size = kMaxAttributeListBytes;
  owned_ = Find_Attr_Data(session, list, 0, static_cast<uint32_t>(size), true);
  // The buffer covers whole clusters, so the view is cut to the list's size.
  if (owned_) bytes_ = ByteSpan(owned_.get(), static_cast<size_t>(size));
}
