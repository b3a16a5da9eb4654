// Thumbnails of found pictures, decoded by wx's image handlers (JPEG, PNG,
// TIFF, GIF, BMP) from a stream over the analyzer's bytes. Needs no display:
// the command line writes thumbnails as well as the desktop program shows them.
#pragma once

#include <wx/colour.h>
#include <wx/image.h>

#include "base/le_reader.h"

// The box a thumbnail is scaled into.
inline constexpr int kThumbnailWidth = 160;
inline constexpr int kThumbnailHeight = 120;

// Adds the image handlers; true when every handler the thumbnails need is
// there (the "imaging library is available"). Safe to call again.
bool InitThumbnailDecoder();

struct DecodedThumbnail {
  wxImage image;   // the picture scaled into 160 x 120, its aspect kept
  int width = 0;   // the picture's own size in pixels
  int height = 0;
};

// Decodes the picture in `bytes` (JPEG, PNG, TIFF, GIF or BMP, told apart by
// their first bytes) and scales it into the thumbnail box. Throws
// MalformedPictureException "invalid Picture" when the bytes cannot be
// decoded or the picture has no pixels.
DecodedThumbnail DecodeThumbnail(ByteSpan bytes);

// `thumbnail` in the middle of a 160 x 120 field of `background`: the shape
// the image list of the thumbnail view holds.
wxImage OnThumbnailField(const wxImage& thumbnail, const wxColour& background);
