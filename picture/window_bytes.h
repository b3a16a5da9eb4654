// A stretch of random-access bytes seen as bytes of their own: the TIFF data
// inside a box of a media file, read with offsets from its start.
#pragma once

#include <algorithm>
#include <cstdint>

#include "picture/random_bytes.h"

class WindowBytes : public RandomBytes {
 public:
  // The `length` bytes of `whole` from `start` on (no further than its end).
  WindowBytes(RandomBytes& whole, uint64_t start, uint64_t length)
      : whole_(whole),
        start_(std::min(start, whole.Size())),
        length_(std::min(length, whole.Size() - start_)) {}

  uint64_t Size() const override { return length_; }
  ByteSpan Get(uint64_t offset, size_t length) override {
    if (length == 0 || offset > length_ || length > length_ - offset) return {};
    return whole_.Get(start_ + offset, length);
  }

 private:
  RandomBytes& whole_;
  uint64_t start_;
  uint64_t length_;
};
