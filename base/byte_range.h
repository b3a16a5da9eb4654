// A stretch of bytes: from `first`, `length` bytes.
#pragma once

#include <cstdint>

struct ByteRange {
  uint64_t first = 0;
  uint64_t length = 0;
  bool operator==(const ByteRange&) const = default;
};
