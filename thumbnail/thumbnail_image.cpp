/*
 * Turns the worker's pixel reply into a wxImage and centres an image on a field of one colour. The
 * two chain without an error path: a reply that holds no usable pixels becomes an invalid image,
 * and the field function answers that with the bare background.
 */
#include "thumbnail/thumbnail_image.h"

#include <cstring>

wxImage ThumbnailPixelsImage(const WorkerThumbnail& thumbnail) {
  const int width = static_cast<int>(thumbnail.thumbWidth);
  const int height = static_cast<int>(thumbnail.thumbHeight);
  // Both copies below take their lengths from the width and height, so the byte count has to match
  // exactly.
  if (thumbnail.outcome != ThumbnailOutcome::Made || width <= 0 || height <= 0 || width > kThumbnailBoxWidth ||
      height > kThumbnailBoxHeight ||
      thumbnail.bytes.size() != PixelPayloadBytes(thumbnail.thumbWidth, thumbnail.thumbHeight, thumbnail.hasAlpha))
    return wxImage();
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  wxImage image(width, height, false);
  std::memcpy(image.GetData(), thumbnail.bytes.data(), pixels * 3);
  if (thumbnail.hasAlpha) {
    image.InitAlpha();
    std::memcpy(image.GetAlpha(), thumbnail.bytes.data() + pixels * 3, pixels);
  }
  return image;
}

wxImage OnThumbnailField(const wxImage& thumbnail, const wxColour& background) {
  wxImage field(kThumbnailBoxWidth, kThumbnailBoxHeight);
  field.SetRGB(wxRect(0, 0, kThumbnailBoxWidth, kThumbnailBoxHeight), background.Red(), background.Green(),
               background.Blue());
  if (!thumbnail.IsOk()) return field;
  wxImage picture = thumbnail;
  // Blended over the background first, so the paste into the field copies plain RGB.
  if (picture.HasAlpha() || picture.HasMask()) {
    wxImage flat(picture.GetWidth(), picture.GetHeight());
    flat.SetRGB(wxRect(0, 0, picture.GetWidth(), picture.GetHeight()), background.Red(), background.Green(),
                background.Blue());
    flat.Paste(picture, 0, 0, wxIMAGE_ALPHA_BLEND_COMPOSE);
    picture = flat;
  }
  // A 160 x 90 picture lands at x 0, y 15.
  field.Paste(picture, (kThumbnailBoxWidth - picture.GetWidth()) / 2, (kThumbnailBoxHeight - picture.GetHeight()) / 2);
  return field;
}
