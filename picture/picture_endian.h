// Bounds-checked readers of big-endian and ordered (TIFF: either order) numbers
// over a byte span, beside the little-endian ones of base/le_reader.h. A read
// that does not fit the span throws DamagedStructure; callers test Fits first.
#pragma once

#include <cstdint>

#include "base/le_reader.h"

inline uint16_t be16(ByteSpan s, uint64_t offset) {
  RequireFits(s, offset, 2);
  return static_cast<uint16_t>((s[offset] << 8) | s[offset + 1]);
}
inline uint32_t be32(ByteSpan s, uint64_t offset) {
  RequireFits(s, offset, 4);
  return (static_cast<uint32_t>(s[offset]) << 24) | (static_cast<uint32_t>(s[offset + 1]) << 16) |
         (static_cast<uint32_t>(s[offset + 2]) << 8) | static_cast<uint32_t>(s[offset + 3]);
}
inline uint16_t ordered16(ByteSpan s, uint64_t offset, bool bigEndian) {
  return bigEndian ? be16(s, offset) : le16(s, offset);
}
inline uint32_t ordered32(ByteSpan s, uint64_t offset, bool bigEndian) {
  return bigEndian ? be32(s, offset) : le32(s, offset);
}

// True when the bytes at `offset` are `text` (all inside the span).
template <size_t N>
bool HasText(ByteSpan s, uint64_t offset, const char (&text)[N]) {
  if (!Fits(s, offset, N - 1)) return false;
  for (size_t i = 0; i + 1 < N; ++i)
    if (s[offset + i] != static_cast<uint8_t>(text[i])) return false;
  return true;
}
