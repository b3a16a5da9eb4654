// LZNT1 decompression, the format of NTFS compressed files.
#pragma once

#include <cstddef>

#include "base/le_reader.h"

enum class Lznt1Status {
  Ok,
  BadCompressionBuffer,  // the input is not well-formed LZNT1
  InvalidParameter,      // no room for output
};

struct Lznt1Result {
  Lznt1Status status = Lznt1Status::Ok;
  size_t outputSize = 0;  // bytes written to the output when Ok
};

// Decompresses the chunks of `input` into `output`. Decoding ends at a chunk
// header of 0, at the end of the input, or when the output is full (what does
// not fit is left out). A chunk that decompresses to less than 4096 bytes and
// is followed by another chunk leaves zeros up to the next 4096-byte boundary.
// Never reads or writes outside the two spans.
Lznt1Result DecompressLznt1(MutableByteSpan output, ByteSpan input);
