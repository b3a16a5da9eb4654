// The attribute list ($ATTRIBUTE_LIST): the entries that name, for each
// attribute of a file, the record that holds it. One walk serves the attribute
// search and the MFT reader.
#pragma once

#include <cstdint>
#include <string>

#include "ntfs/attributes.h"
#include "base/le_reader.h"
#include "volume/page_buffer.h"

class VolumeSession;

// Attribute lists are read at most this long.
constexpr uint32_t kMaxAttributeListBytes = 1u << 20;

// One entry of an attribute list.
struct AttributeListEntry {
  uint32_t type = 0;     // type of the listed attribute
  uint32_t record = 0;   // number of the record holding it
  int64_t startVcn = 0;  // first cluster-in-file of the listed (piece of the) attribute
  ByteSpan bytes;        // the whole entry
};

struct ListEntryStep {
  WalkStatus status = WalkStatus::End;
  AttributeListEntry entry;  // when Ok
  size_t next = 0;           // when Ok: offset of the following entry
  const char* why = "";      // when Damaged
};

// The entry at byte `offset` of an attribute list's value. End at the end
// marker or where no entry header fits; Damaged when the entry's length is
// below an entry header's or runs past the value. Pure.
ListEntryStep ListEntryAt(ByteSpan value, size_t offset);

// The name of a listed attribute (UTF-16 units); false when it does not fit the entry.
bool ListEntryName(const AttributeListEntry& entry, std::u16string& name);

// The value of attribute-list attribute `list`: the resident value, or the
// data read from the volume (at most kMaxAttributeListBytes). Empty when
// there is none.
class AttributeListValue {
 public:
  AttributeListValue(VolumeSession& session, ByteSpan list);
  ByteSpan bytes() const { return bytes_; }

 private:
  PageBuffer owned_;
  ByteSpan bytes_;
};

// Calls fn(entry) for the entries of `value` in order, until fn returns false,
// the list ends or an entry is damaged.
template <typename Fn>
void WalkAttributeList(ByteSpan value, Fn fn) {
  size_t offset = 0;
  for (;;) {
    const ListEntryStep step = ListEntryAt(value, offset);
    if (step.status != WalkStatus::Ok || !fn(step.entry)) return;
    offset = step.next;
  }
}
