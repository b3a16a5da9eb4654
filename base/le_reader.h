// Bounds-checked little-endian reads over a byte span.
//
// Every on-disk field is read through these. A read that does not fit the span
// throws DamagedStructure: callers test what they can (Fits) and treat the
// exception as the last line of defence against a hostile volume.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>

using ByteSpan = std::span<const uint8_t>;
using MutableByteSpan = std::span<uint8_t>;

// A structure on disk claims more bytes than there are. Derived from
// std::exception so that the scans' handlers report it like any data error.
class DamagedStructure : public std::runtime_error {
 public:
  explicit DamagedStructure(const char* what) : std::runtime_error(what) {}
};

// True when [offset, offset + length) lies inside a span of `size` bytes,
// written so that no sum can overflow.
constexpr bool Fits(size_t size, uint64_t offset, uint64_t length) {
  return offset <= size && length <= size - offset;
}
inline bool Fits(ByteSpan s, uint64_t offset, uint64_t length) { return Fits(s.size(), offset, length); }

inline void RequireFits(ByteSpan s, uint64_t offset, uint64_t length) {
  if (!Fits(s, offset, length)) throw DamagedStructure("on-disk structure runs past its buffer");
}

inline uint8_t le8(ByteSpan s, uint64_t offset) {
  RequireFits(s, offset, 1);
  return s[offset];
}
inline uint16_t le16(ByteSpan s, uint64_t offset) {
  RequireFits(s, offset, 2);
  return static_cast<uint16_t>(s[offset] | (s[offset + 1] << 8));
}
inline uint32_t le32(ByteSpan s, uint64_t offset) {
  RequireFits(s, offset, 4);
  return static_cast<uint32_t>(s[offset]) | (static_cast<uint32_t>(s[offset + 1]) << 8) |
         (static_cast<uint32_t>(s[offset + 2]) << 16) | (static_cast<uint32_t>(s[offset + 3]) << 24);
}
inline uint64_t le64(ByteSpan s, uint64_t offset) {
  return static_cast<uint64_t>(le32(s, offset)) | (static_cast<uint64_t>(le32(s, offset + 4)) << 32);
}
// An unsigned little-endian number of `width` bytes (0 to 8).
inline uint64_t leN(ByteSpan s, uint64_t offset, unsigned width) {
  RequireFits(s, offset, width);
  uint64_t v = 0;
  for (unsigned i = 0; i < width && i < 8; ++i) v |= static_cast<uint64_t>(s[offset + i]) << (8 * i);
  return v;
}
// A signed little-endian number of `width` bytes (1 to 8), sign-extended.
inline int64_t leSignedN(ByteSpan s, uint64_t offset, unsigned width) {
  uint64_t v = leN(s, offset, width);
  if (width == 0 || width >= 8) return static_cast<int64_t>(v);
  uint64_t sign = uint64_t{1} << (8 * width - 1);
  return static_cast<int64_t>((v ^ sign) - sign);
}

inline void put_le16(MutableByteSpan s, uint64_t offset, uint16_t v) {
  if (!Fits(s.size(), offset, 2)) throw DamagedStructure("write past its buffer");
  s[offset] = static_cast<uint8_t>(v);
  s[offset + 1] = static_cast<uint8_t>(v >> 8);
}
inline void put_le32(MutableByteSpan s, uint64_t offset, uint32_t v) {
  if (!Fits(s.size(), offset, 4)) throw DamagedStructure("write past its buffer");
  for (int i = 0; i < 4; ++i) s[offset + i] = static_cast<uint8_t>(v >> (8 * i));
}
