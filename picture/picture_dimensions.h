// The size a picture claims for itself, read from its header before any of
// it is decoded: the thumbnail worker refuses a picture whose decoded bitmap
// would be huge (a PNG of 29 bytes may claim 65535 x 65535 pixels) before a
// decoder allocates it. Nothing beyond the header and the blocks in front of
// the first image is looked at, and nothing past the end of the span.
#pragma once

#include <cstdint>

#include "base/content_kind.h"
#include "base/le_reader.h"

struct ClaimedPictureSize {
  bool found = false;         // the header was there and names a size of at least 1 x 1
  uint32_t width = 0;         // the largest width the decoder will allocate for
  uint32_t height = 0;        //   and the largest height
  bool wholeImageBuffer = false;  // JPEG: a progressive or multi-scan coding, which is
                                  //   held at full size whatever the output scale
  uint64_t firstImageEnd = 0; // GIF: the bytes up to the end of the first image's
                              //   data (0 when it does not end inside the span)
};

// JPEG: the first frame header (SOFn) before the first scan. PNG: IHDR. GIF:
// the logical screen and the first image's descriptor. BMP: the info header
// (a negative height is a top-down bitmap of that many rows). TIFF: the
// ImageWidth and ImageLength of the first directory. Other kinds: not found.
ClaimedPictureSize ClaimedSize(ContentKind kind, ByteSpan bytes);
