// Finding an attribute in a record, through the record's attribute list, and
// the accessors of an attribute header.
#include "ntfs/attributes.h"

#include <cwctype>
#include <stdexcept>
#include <string_view>

#include "ntfs/attribute_list.h"
#include "ntfs/mft_record.h"
#include "ntfs/ntfs_layout.h"
#include "ntfs/record_header.h"
#include "ntfs/volume_session.h"
#include "volume/checks.h"

using namespace ntfs;

namespace {

char16_t FoldCase(char16_t c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 0x20) : c;
  if (c >= 0xD800 && c <= 0xDFFF) return c;
  return static_cast<char16_t>(std::towupper(static_cast<wint_t>(c)));
}

// The name test of FindAttribute: null wants any name; an empty name wants an
// unnamed attribute; otherwise same length and equal ignoring case.
bool NameMatches(std::u16string_view stored, const char16_t* wanted) {
  if (!wanted) return true;
  std::u16string_view w(wanted);
  if (w.size() != stored.size()) return false;
  for (size_t i = 0; i < w.size(); ++i)
    if (FoldCase(w[i]) != FoldCase(stored[i])) return false;
  return true;
}

// UTF-16 name of `count` characters at `offset` of `s`; nullopt-like empty
// result with `ok` false when it does not fit.
std::u16string ReadName(ByteSpan s, size_t offset, size_t count, bool& ok) {
  std::u16string name;
  ok = Fits(s, offset, 2 * count);
  if (!ok) return name;
  name.resize(count);
  for (size_t i = 0; i < count; ++i) name[i] = static_cast<char16_t>(le16(s, offset + 2 * i));
  return name;
}

// The name test applied to an attribute header (a name outside the attribute never matches a wanted name).
bool AttrNameMatches(ByteSpan attribute, const char16_t* wanted) {
  if (!wanted) return true;
  bool ok;
  std::u16string name = ReadName(attribute, le16(attribute, kAttrNameOffset), le8(attribute, kAttrNameLength), ok);
  return ok && NameMatches(name, wanted);
}

// The attribute-list entry a search selected.
struct ListEntry {
  bool found = false;
  uint32_t record = 0;     // record number holding the attribute
  int64_t startVcn = 0;
  std::u16string name;
};

// Walks the value of attribute list `list` for the entry of type `type` at
// position `position` with the name test.
ListEntry SearchAttributeList(VolumeSession& session, ByteSpan list, uint32_t type, const char16_t* name,
                              int position) {
  ListEntry result;
  const AttributeListValue value(session, list);
  int countdown = position;
  WalkAttributeList(value.bytes(), [&](const AttributeListEntry& entry) {
    if (entry.type > type) return false;  // entries are sorted by type
    if (entry.type != type) return true;
    std::u16string entryName;
    const bool ok = ListEntryName(entry, entryName);
    if (countdown == 0 && ok && NameMatches(entryName, name)) {
      result.found = true;
      result.record = entry.record;
      result.startVcn = entry.startVcn;
      result.name = std::move(entryName);
      return false;
    }
    --countdown;
    return true;
  });
  return result;
}

}  // namespace

ByteSpan AttributeInRecord(ByteSpan record, uint32_t type, std::u16string_view name, int64_t startVcn) {
  if (!Fits(record, 0, kRecordHeaderMinimum)) return {};
  size_t pos = le16(record, kRecordFirstAttribute);
  for (AttributeStep step = AttributeAt(record, pos); step.status == WalkStatus::Ok;
       pos += step.attribute.size(), step = AttributeAt(record, pos)) {
    const ByteSpan a = step.attribute;
    const uint32_t t = AttrTypeCode(a);
    if (t > type) break;
    if (t != type || AttrName(a) != name) continue;
    if (AttrIsNonResident(a) && static_cast<int64_t>(le64(a, kAttrFirstVcn)) != startVcn) continue;
    return a;
  }
  return {};
}

bool ExtensionBelongsTo(ByteSpan extension, ByteSpan base) {
  uint32_t own;
  return !StatedRecordNumber(base, own) || BaseRecordNumber(extension) == own;
}

AttributeStep AttributeAt(ByteSpan record, size_t offset) {
  AttributeStep step;
  if (!Fits(record, offset, 8)) {
    if (offset < record.size()) {
      step.status = WalkStatus::Damaged;
      step.why = "attribute header runs past the record";
    }
    return step;
  }
  if (le32(record, offset + kAttrTypeCode) == kAttrEnd) return step;
  const uint32_t length = le32(record, offset + kAttrRecordLength);
  if (length < kAttrHeaderMinimum) {
    step.status = WalkStatus::Damaged;
    step.why = "attribute shorter than its header";
    return step;
  }
  if (!Fits(record, offset, length)) {
    step.status = WalkStatus::Damaged;
    step.why = "attribute runs past the record";
    return step;
  }
  step.status = WalkStatus::Ok;
  step.attribute = record.subspan(offset, length);
  return step;
}

uint32_t AttrTypeCode(ByteSpan attribute) {
  return Fits(attribute, kAttrTypeCode, 4) ? le32(attribute, kAttrTypeCode) : 0;
}

bool AttrIsNonResident(ByteSpan attribute) {
  return Fits(attribute, kAttrFormCode, 1) && attribute[kAttrFormCode] != 0;
}

uint16_t AttrFlags(ByteSpan attribute) {
  return Fits(attribute, kAttrFlags, 2) ? le16(attribute, kAttrFlags) : 0;
}

std::u16string AttrName(ByteSpan attribute) {
  if (!Fits(attribute, 0, kAttrHeaderMinimum)) return {};
  bool ok;
  std::u16string name = ReadName(attribute, le16(attribute, kAttrNameOffset), le8(attribute, kAttrNameLength), ok);
  return ok ? name : std::u16string();
}

size_t DataAreaOffset(ByteSpan attribute) {
  if (!Fits(attribute, 0, kAttrHeaderMinimum)) return 0;
  const bool nonResident = AttrIsNonResident(attribute);
  if (nonResident && Fits(attribute, kAttrRunListOffset, 2)) {
    const uint16_t runList = le16(attribute, kAttrRunListOffset);
    if (runList != 0) return runList;
  }
  // The resident value: where the header says it is, when it says so inside
  // the attribute; otherwise directly after the name.
  if (!nonResident && Fits(attribute, kAttrResidentValueOffset, 2)) {
    const uint16_t valueOffset = le16(attribute, kAttrResidentValueOffset);
    if (valueOffset >= kAttrResidentHeaderSize && valueOffset <= attribute.size()) return valueOffset;
  }
  size_t base = le16(attribute, kAttrNameOffset);
  if (base == 0) base = nonResident ? kAttrNonResidentHeaderSize : kAttrResidentHeaderSize;
  return base + 2 * size_t{le8(attribute, kAttrNameLength)};
}

ByteSpan Find_Attr_DataArea(ByteSpan attribute) {
  if (attribute.empty()) return {};
  const size_t offset = DataAreaOffset(attribute);
  if (offset == 0 || offset >= attribute.size()) return {};
  return attribute.subspan(offset);
}

ByteSpan ResidentValue(ByteSpan attribute, uint32_t offset) {
  if (attribute.empty()) return {};
  if (AttrIsNonResident(attribute)) throw std::runtime_error("Attribute is non-resident");
  ByteSpan area = Find_Attr_DataArea(attribute);
  uint64_t length = Fits(attribute, kAttrResidentValueLength, 4) ? le32(attribute, kAttrResidentValueLength) : 0;
  if (length > area.size()) length = area.size();
  if (offset >= length) return {};
  return area.subspan(offset, length - offset);
}

int64_t Get_Attr_Datasize(ByteSpan attribute) {
  if (attribute.empty()) return 0;
  if (AttrIsNonResident(attribute))
    return Fits(attribute, kAttrDataSize, 8) ? static_cast<int64_t>(le64(attribute, kAttrDataSize)) : 0;
  // A resident value is never longer than the attribute (inside its record) holds.
  return static_cast<int64_t>(ResidentValue(attribute).size());
}

ByteSpan FindAttribute(VolumeSession& session, ByteSpan record, uint32_t type, const char16_t* name, int position,
                       MftRecordPtr* holder) {
  if (holder) holder->reset();
  if (record.empty()) return {};
  if (!Fits(record, 0, kRecordHeaderMinimum)) return {};
  const RecordHeaderCheck header = CheckRecordHeader(record);
  QCHECK_TEXT(header.signature, "strncmp((char *)mftptr->MultiSectorHeader.Signature,\\\"FILE\\\",4)==0");
  QCHECK_TEXT(header.firstAttribute, "mftptr->FirstAttributeOffset < 1024");

  bool listFollowed = false;
  int countdown = position;
  size_t pos = header.firstAttributeOffset;
  for (AttributeStep step = AttributeAt(record, pos); step.status == WalkStatus::Ok;
       pos += step.attribute.size(), step = AttributeAt(record, pos)) {
    const ByteSpan a = step.attribute;
    const uint32_t t = AttrTypeCode(a);
    if (t > type) return {};  // attributes are sorted by type
    if (t == type) {
      if (countdown == 0 && AttrNameMatches(a, name)) return a;
      --countdown;
      continue;
    }
    if (t != kAttrAttributeList || listFollowed) continue;

    // One attribute list per search: the entry it selects names the record
    // that holds the attribute.
    listFollowed = true;
    ListEntry entry = SearchAttributeList(session, a, type, name, countdown);
    if (!entry.found) continue;
    uint32_t own;
    if (entry.record == 0 || (StatedRecordNumber(record, own) && own == entry.record))
      return AttributeInRecord(record, type, entry.name, entry.startVcn);
    MftRecordPtr extension(session, entry.record);
    // An extension record that names another base record was reused by
    // another file (this one was deleted): it holds nothing of this one.
    if (extension.empty() || !ExtensionBelongsTo(extension.record(), record)) continue;
    ByteSpan found = AttributeInRecord(extension.record(), type, entry.name, entry.startVcn);
    if (!found.empty() && holder) *holder = extension;
    return found;
  }
  return {};
}

ByteSpan FindAttribute(VolumeSession& session, const MftRecordPtr& record, uint32_t type, const char16_t* name,
                       int position, MftRecordPtr* holder) {
  return FindAttribute(session, record.record(), type, name, position, holder);
}
