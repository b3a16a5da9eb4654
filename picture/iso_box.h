// The boxes of an ISO base media file (HEIF/HEIC, AVIF, CR3, MP4, MOV, 3GP):
// a 32-bit big-endian size and a four-character type; a size of 1 means a
// 64-bit size follows the type, a size of 0 that the box runs to the end of
// what holds it. A "uuid" box carries a 16-byte extended type after that.
#pragma once

#include <cstdint>
#include <string_view>

#include "picture/random_bytes.h"

struct IsoBox {
  uint64_t offset = 0;       // where the box starts
  uint64_t size = 0;         // its bytes, header included
  uint32_t headerBytes = 0;  // 8, or 16 with a 64-bit size (a uuid's extended type not counted)
  char type[4] = {0, 0, 0, 0};
  bool toEnd = false;        // its size field is 0: it was given the rest of its container

  uint64_t Payload() const { return offset + headerBytes; }
  uint64_t End() const { return offset + size; }
  bool Is(std::string_view t) const { return t.size() == 4 && t == std::string_view(type, 4); }
};

enum class IsoBoxRead {
  Box,        // `box` holds it, all inside the container
  End,        // the offset is the container's end
  NotABox,    // the bytes there cannot be a box header: a size smaller than its header, a type of
              // other than printable characters, or too few bytes left for a header
  Truncated,  // a box header whose box runs past the container's end
  Unreadable, // the header's bytes could not be read
};

// Reads the box at `offset` of a container that ends at `limit` (at most
// bytes.Size()). A box of size 0 is given the rest of the container.
// `box` is set for Box and Truncated (its size as the header claims).
// Every box read is at least as long as its header, so a walk from box to
// box always moves on.
IsoBoxRead ReadIsoBox(RandomBytes& bytes, uint64_t offset, uint64_t limit, IsoBox& box);

// The first child box of type `type` among the boxes from `first` to `limit`,
// looking at no more than 4096 boxes; false when there is none, or the boxes
// end (or stop being boxes) before it.
bool FindIsoBox(RandomBytes& bytes, uint64_t first, uint64_t limit, std::string_view type, IsoBox& found);
