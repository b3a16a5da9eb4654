// Random access to bytes that may not all be in memory: the TIFF directories
// of a file, the sections of a Photoshop document. Offsets are 64-bit.
#pragma once

#include <cstdint>

#include "base/le_reader.h"

class RandomBytes {
 public:
  virtual ~RandomBytes() = default;
  // How many bytes there are.
  virtual uint64_t Size() const = 0;
  // The `length` (1 or more) bytes at `offset`, or an empty span when they are
  // not all there (past the end, or unreadable). The span stays valid until
  // the next call.
  virtual ByteSpan Get(uint64_t offset, size_t length) = 0;
};

// A span as random-access bytes.
class SpanBytes : public RandomBytes {
 public:
  explicit SpanBytes(ByteSpan bytes) : bytes_(bytes) {}
  uint64_t Size() const override { return bytes_.size(); }
  ByteSpan Get(uint64_t offset, size_t length) override {
    if (length == 0 || !Fits(bytes_, offset, length)) return {};
    return bytes_.subspan(offset, length);
  }

 private:
  ByteSpan bytes_;
};
