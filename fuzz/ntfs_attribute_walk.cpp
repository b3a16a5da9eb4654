// Fuzzes the attribute walk of one record and the accessors of what it finds:
// the input is the record (no volume, so lists are followed only when resident).
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "ntfs/attributes.h"
#include "ntfs/mft_record.h"
#include "ntfs/volume_session.h"
#include "volume/raw_io.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static VolumeSession noVolume;
  ByteSpan record(data, size);
  // The walk step by step: every step stays inside the record and moves forward.
  for (size_t offset = size >= 0x16 ? (data[0x14] | (data[0x15] << 8)) : 0;;) {
    const AttributeStep step = AttributeAt(record, offset);
    if (step.status != WalkStatus::Ok) break;
    if (step.attribute.data() < record.data() || step.attribute.data() + step.attribute.size() > record.data() + size)
      __builtin_trap();
    offset += step.attribute.size();
  }
  struct Query {
    uint32_t type;
    const char16_t* name;
    int position;
  } queries[] = {{0x10, nullptr, 0}, {0x20, nullptr, 0}, {0x30, nullptr, 0}, {0x30, nullptr, 1},
                 {0x80, u"", 0},      {0x80, nullptr, 1}, {0x80, u"$Bad", 1}, {0x90, u"$I30", 0},
                 {0xA0, u"$I30", 0},  {0xB0, nullptr, 0}};
  for (const Query& q : queries) {
    try {
      ByteSpan a = FindAttribute(noVolume, record, q.type, q.name, q.position);
      if (a.empty()) continue;
      if (a.data() < record.data() || a.data() + a.size() > record.data() + record.size()) __builtin_trap();
      Find_Attr_DataArea(a);
      Get_Attr_Datasize(a);
      AttrName(a);
      if (!AttrIsNonResident(a)) {
        ResidentValue(a, 3);
        PageBuffer b = Find_Attr_Data(noVolume, a, 1, 100, false);
      }
    } catch (const std::exception&) {
    }
  }
  return 0;
}
