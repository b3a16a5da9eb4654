/*
 * Reads one box header at a time and checks it against the end of its container; the search steps
 * from each box's end to the next header. Only a whole box lets it go on, so a cut-short,
 * unreadable or malformed one ends it as not found.
 */
#include "picture/iso_box.h"

#include "picture/picture_endian.h"

namespace {

constexpr uint32_t kCompactHeader = 8;
constexpr uint32_t kLargeHeader = 16;
constexpr uint32_t kLargeSizeFlag = 1;
constexpr uint32_t kToEndFlag = 0;
constexpr int kMaxChildrenLooked = 4096;

bool IsTypeChar(uint8_t c) { return c >= 0x20 && c <= 0x7E; }

}  // namespace

IsoBoxRead ReadIsoBox(RandomBytes& bytes, uint64_t offset, uint64_t limit, IsoBox& box) {
  if (offset == limit) return IsoBoxRead::End;
  // Testing offset > limit first keeps the unsigned subtraction from wrapping.
  if (offset > limit || limit - offset < kCompactHeader) return IsoBoxRead::NotABox;
  const ByteSpan head = bytes.Get(offset, kCompactHeader);
  if (head.empty()) return IsoBoxRead::Unreadable;
  for (int i = 0; i < 4; ++i) {
    if (!IsTypeChar(head[4 + i])) return IsoBoxRead::NotABox;
    box.type[i] = static_cast<char>(head[4 + i]);
  }
  box.offset = offset;
  box.toEnd = false;
  const uint32_t size = be32(head, 0);
  if (size == kLargeSizeFlag) {
    if (limit - offset < kLargeHeader) return IsoBoxRead::NotABox;
    const ByteSpan large = bytes.Get(offset + kCompactHeader, 8);
    if (large.empty()) return IsoBoxRead::Unreadable;
    box.headerBytes = kLargeHeader;
    box.size = uint64_t{be32(large, 0)} << 32 | be32(large, 4);
  } else if (size == kToEndFlag) {
    box.headerBytes = kCompactHeader;
    box.size = limit - offset;
    box.toEnd = true;
  } else {
    box.headerBytes = kCompactHeader;
    box.size = size;
  }
  // Rejects 32-bit sizes 2 to 7 and 64-bit sizes below 16.
  if (box.size < box.headerBytes) return IsoBoxRead::NotABox;
  // Compared with the room left, because offset + size could overflow with a 64-bit size.
  if (box.size > limit - offset) return IsoBoxRead::Truncated;
  return IsoBoxRead::Box;
}

bool FindIsoBox(RandomBytes& bytes, uint64_t first, uint64_t limit, std::string_view type, IsoBox& found) {
  uint64_t at = first;
  for (int looked = 0; looked < kMaxChildrenLooked; ++looked) {
    IsoBox box;
    if (ReadIsoBox(bytes, at, limit, box) != IsoBoxRead::Box) return false;
    if (box.Is(type)) {
      // Written only on a match, so a failed search leaves the caller's box as it was.
      found = box;
      return true;
    }
    at = box.End();
  }
  return false;
}
