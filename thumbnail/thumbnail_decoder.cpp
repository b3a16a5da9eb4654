#include "thumbnail/thumbnail_decoder.h"

#include <wx/log.h>
#include <wx/mstream.h>

#include <algorithm>
#include <new>
#include <vector>

#include "picture/picture_dimensions.h"

namespace {

// The handlers the thumbnails need.
const wxBitmapType kTypes[] = {wxBITMAP_TYPE_JPEG, wxBITMAP_TYPE_PNG, wxBITMAP_TYPE_TIFF, wxBITMAP_TYPE_GIF,
                               wxBITMAP_TYPE_BMP};

wxBitmapType HandlerOf(ContentKind kind) {
  switch (kind) {
    case ContentJpeg: return wxBITMAP_TYPE_JPEG;
    case ContentPng: return wxBITMAP_TYPE_PNG;
    case ContentGif: return wxBITMAP_TYPE_GIF;
    case ContentTiff: return wxBITMAP_TYPE_TIFF;
    case ContentBmp: return wxBITMAP_TYPE_BMP;
    default: return wxBITMAP_TYPE_INVALID;
  }
}

// The size `width` x `height` scaled to fit the thumbnail box, at least one pixel each way.
wxSize FitInBox(int width, int height) {
  const double scale = std::min(static_cast<double>(kThumbnailBoxWidth) / width,
                                static_cast<double>(kThumbnailBoxHeight) / height);
  return wxSize(std::clamp(static_cast<int>(width * scale + 0.5), 1, kThumbnailBoxWidth),
                std::clamp(static_cast<int>(height * scale + 0.5), 1, kThumbnailBoxHeight));
}

bool WithinBounds(ContentKind kind, const ClaimedPictureSize& size) {
  const uint64_t pixels = uint64_t{size.width} * size.height;
  if (kind == ContentJpeg && !size.wholeImageBuffer) return pixels <= kMaxScaledJpegPixels;
  return pixels <= kMaxFullSizePixels;
}

// The picture as the camera was held: EXIF orientation 2 mirrors it, 3 turns
// it half round, 4 flips it, 5 transposes it, 6 turns it a quarter clockwise,
// 7 transverses it, 8 turns it a quarter anticlockwise.
wxImage Oriented(const wxImage& image, unsigned orientation) {
  switch (orientation) {
    case 2: return image.Mirror(true);
    case 3: return image.Rotate180();
    case 4: return image.Mirror(false);
    case 5: return image.Rotate90(true).Mirror(true);
    case 6: return image.Rotate90(true);
    case 7: return image.Rotate90(false).Mirror(true);
    case 8: return image.Rotate90(false);
    default: return image;
  }
}

}  // namespace

bool InitThumbnailDecoder() {
  if (!wxImage::FindHandler(wxBITMAP_TYPE_JPEG)) wxInitAllImageHandlers();
  for (wxBitmapType type : kTypes)
    if (!wxImage::FindHandler(type)) return false;
  return true;
}

DecodedThumbnail DecodeThumbnail(ContentKind kind, ByteSpan bytes, unsigned orientation) {
  DecodedThumbnail decoded;
  const wxBitmapType type = HandlerOf(kind);
  if (type == wxBITMAP_TYPE_INVALID || bytes.empty()) return decoded;
  const ClaimedPictureSize claimed = ClaimedSize(kind, bytes);
  if (!claimed.found) return decoded;
  decoded.width = static_cast<int>(std::min<uint32_t>(claimed.width, INT32_MAX));
  decoded.height = static_cast<int>(std::min<uint32_t>(claimed.height, INT32_MAX));
  if (!WithinBounds(kind, claimed)) {
    decoded.status = ThumbnailStatus::TooLarge;
    return decoded;
  }

  // A GIF ends after its first image: the trailer follows its data at once.
  std::vector<uint8_t> firstImage;
  if (kind == ContentGif && claimed.firstImageEnd != 0) {
    firstImage.assign(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(claimed.firstImageEnd));
    firstImage.push_back(0x3B);
    bytes = ByteSpan(firstImage);
  }

  try {
    wxLogNull quiet;  // a damaged picture is the usual case, not one for a message
    wxMemoryInputStream stream(bytes.data(), bytes.size());
    wxImage image;
    // libjpeg decodes at the smallest of 1/1, 1/2, 1/4 and 1/8 that still covers the box.
    image.SetOption(wxIMAGE_OPTION_MAX_WIDTH, kThumbnailBoxWidth);
    image.SetOption(wxIMAGE_OPTION_MAX_HEIGHT, kThumbnailBoxHeight);
    if (!image.LoadFile(stream, type) || !image.IsOk() || image.GetWidth() <= 0 || image.GetHeight() <= 0)
      return decoded;
    if (image.HasOption(wxIMAGE_OPTION_ORIGINAL_WIDTH) && image.HasOption(wxIMAGE_OPTION_ORIGINAL_HEIGHT)) {
      decoded.width = image.GetOptionInt(wxIMAGE_OPTION_ORIGINAL_WIDTH);
      decoded.height = image.GetOptionInt(wxIMAGE_OPTION_ORIGINAL_HEIGHT);
    } else {
      decoded.width = image.GetWidth();
      decoded.height = image.GetHeight();
    }
    if (image.HasMask() && !image.HasAlpha()) image.InitAlpha();  // transparency as alpha, for the reply
    // Orientations 5 to 8 turn the picture a quarter: it is fitted to the box turned.
    const bool quarter = orientation >= 5 && orientation <= 8;
    const int width = decoded.width > 0 ? decoded.width : image.GetWidth();
    const int height = decoded.height > 0 ? decoded.height : image.GetHeight();
    const wxSize box = quarter ? FitInBox(height, width) : FitInBox(width, height);
    decoded.image = quarter ? image.Scale(box.GetHeight(), box.GetWidth(), wxIMAGE_QUALITY_HIGH)
                            : image.Scale(box.GetWidth(), box.GetHeight(), wxIMAGE_QUALITY_HIGH);
    if (decoded.image.IsOk()) decoded.image = Oriented(decoded.image, orientation);
    if (!decoded.image.IsOk()) return decoded;
    decoded.status = ThumbnailStatus::Made;
  } catch (const std::bad_alloc&) {
    decoded.status = ThumbnailStatus::NoMemory;
  }
  return decoded;
}
