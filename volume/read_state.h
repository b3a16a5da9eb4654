// What the reader keeps of one open volume from one read to the next: the
// sectors found unreadable (never read again), the size the source had when
// it was first read (so that a source that shrinks is noticed), and whether
// the user was told of unreadable sectors yet.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "volume/unreadable_sectors.h"

struct VolumeReadState {
  UnreadableSectors unreadable;
  int64_t sourceBytesAtFirstRead = -1;  // -1 before the first read; 0 when the size cannot be told
  bool toldOfUnreadable = false;        // the advice to image the device was given
};

// The source became shorter than it was when first read: thrown by the
// reader at the first read that ends early because of it. The operation under
// way ends with what it has.
class SourceShrankError : public std::runtime_error {
 public:
  explicit SourceShrankError(int64_t bytesLeft)
      : std::runtime_error("the source became shorter while it was read: " + std::to_string(bytesLeft) +
                           " bytes remain"),
        bytesLeft_(bytesLeft) {}
  int64_t bytesLeft() const { return bytesLeft_; }

 private:
  int64_t bytesLeft_;
};
