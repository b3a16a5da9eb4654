/*
 * Turns the bytes of a picture into a thumbnail image and can centre it on a coloured field of
 * fixed size. InitThumbnailDecoder has to run first, since wxImage can load a format only once its
 * handler is registered. DecodeThumbnail reports undecodable input by exception, and
 * OnThumbnailField takes its scaled image as input.
 */
#include "thumbnail/thumbnail_decoder.h"

#include <wx/colour.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include <algorithm>

#include "picture/malformed_picture.h"

namespace {

// The handlers the thumbnails need.
const wxBitmapType kTypes[] = {wxBITMAP_TYPE_JPEG, wxBITMAP_TYPE_PNG, wxBITMAP_TYPE_TIFF, wxBITMAP_TYPE_GIF,
                               wxBITMAP_TYPE_BMP};

// The size `width` x `height` scaled to fit the thumbnail box, at least one pixel each way.
wxSize FitInBox(int width, int height) {
  const double scale = std::min(static_cast<double>(kThumbnailWidth) / width,
                                static_cast<double>(kThumbnailHeight) / height);
  // Adding 0.5 rounds to the nearest pixel, and the lower clamp keeps thin pictures visible: 1000
  // x 2 gives scale 0.16 and height 0.32, which truncates to 0 and is raised to 1. Small pictures
  // are enlarged: 16 x 16 becomes 120 x 120.
  return wxSize(std::clamp(static_cast<int>(width * scale + 0.5), 1, kThumbnailWidth),
                std::clamp(static_cast<int>(height * scale + 0.5), 1, kThumbnailHeight));
}

}  // namespace

bool InitThumbnailDecoder() {
  if (!wxImage::FindHandler(wxBITMAP_TYPE_JPEG)) wxInitAllImageHandlers();
  for (wxBitmapType type : kTypes)
    if (!wxImage::FindHandler(type)) return false;
  return true;
}

DecodedThumbnail DecodeThumbnail(ByteSpan bytes) {
  if (bytes.empty()) throw MalformedPictureException(picture_error::kInvalidPicture);
  wxLogNull quiet;  // a damaged picture is the usual case, not one for a message
  wxMemoryInputStream stream(bytes.data(), bytes.size());
  wxImage image;
  if (!image.LoadFile(stream, wxBITMAP_TYPE_ANY) || !image.IsOk() || image.GetWidth() <= 0 || image.GetHeight() <= 0)
    throw MalformedPictureException(picture_error::kInvalidPicture);
  DecodedThumbnail decoded;
  decoded.width = image.GetWidth();
  decoded.height = image.GetHeight();
  const wxSize box = FitInBox(decoded.width, decoded.height);
  decoded.image = image.Scale(box.GetWidth(), box.GetHeight(), wxIMAGE_QUALITY_HIGH);
  if (!decoded.image.IsOk()) throw MalformedPictureException(picture_error::kInvalidPicture);
  return decoded;
}

wxImage OnThumbnailField(const wxImage& thumbnail, const wxColour& background) {
  wxImage field(kThumbnailWidth, kThumbnailHeight);
  field.SetRGB(wxRect(0, 0, kThumbnailWidth, kThumbnailHeight), background.Red(), background.Green(),
               background.Blue());
  wxImage picture = thumbnail;
  if (picture.HasAlpha() || picture.HasMask()) {
    // Transparent parts show the field.
    wxImage flat(picture.GetWidth(), picture.GetHeight());
    // A new wxImage has no alpha, so after the blend the final Paste copies opaque pixels.
    flat.SetRGB(wxRect(0, 0, picture.GetWidth(), picture.GetHeight()), background.Red(), background.Green(),
                background.Blue());
    flat.Paste(picture, 0, 0, wxIMAGE_ALPHA_BLEND_COMPOSE);
    picture = flat;
  }
  // A 120 x 120 thumbnail lands at x = 20, y = 0; a picture no larger than the field keeps both
  // offsets from going negative.
  field.Paste(picture, (kThumbnailWidth - picture.GetWidth()) / 2, (kThumbnailHeight - picture.GetHeight()) / 2);
  return field;
}
