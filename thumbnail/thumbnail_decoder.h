// The thumbnail worker's decoding: a picture's bytes through the one wx image
// handler of the kind the analyzer found (JPEG, PNG, GIF, TIFF, BMP; never a
// handler that guesses), scaled into the 160 x 120 box with its aspect kept.
// Runs only inside the worker process (thumbnail/worker_main.cpp), whose
// limits stand behind every decoder.
//
// Before a handler sees the bytes, the size the picture claims is checked: a
// JPEG is decoded at 1/2, 1/4 or 1/8 of its size by libjpeg itself (its
// full-size bitmap is never made), every other kind is decoded at full size
// and so is refused above kMaxFullSizePixels. A GIF is decoded up to the end
// of its first image.
#pragma once

#include <wx/image.h>

#include <cstdint>

#include "base/content_kind.h"
#include "base/le_reader.h"
#include "thumbnail/thumbnail_protocol.h"

// The largest picture decoded at full size (25 megapixels: a 6000 x 4000
// camera picture), and the largest JPEG decoded scaled down (256 megapixels;
// libjpeg keeps a progressive JPEG's coefficients at full size, so those
// count as full size).
inline constexpr uint64_t kMaxFullSizePixels = 25'000'000;
inline constexpr uint64_t kMaxScaledJpegPixels = 256'000'000;

// Adds the image handlers; true when every handler the thumbnails need is
// there. Safe to call again.
bool InitThumbnailDecoder();

struct DecodedThumbnail {
  ThumbnailStatus status = ThumbnailStatus::Invalid;
  wxImage image;   // Made: the picture scaled into 160 x 120, its aspect kept
  int width = 0;   // the picture's own size in pixels, when its header gave it
  int height = 0;
};

// Decodes the picture of `kind` in `bytes`, the thumbnail turned and flipped
// by the EXIF `orientation` (2 to 8; 0 and 1 leave it as stored), so that a
// portrait photo stands upright. Invalid when the handler cannot decode the
// bytes (or the kind has none), TooLarge when the picture claims more pixels
// than are decoded, NoMemory when the decoder ran out of memory.
DecodedThumbnail DecodeThumbnail(ContentKind kind, ByteSpan bytes, unsigned orientation = 0);
