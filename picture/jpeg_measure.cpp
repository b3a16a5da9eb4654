// JPEG: the header the classifier knows (JFIF, EXIF or SPIFF), the marker
// walk with the EXIF directories, and the end-of-image marker.
#include "picture/jpeg_markers.h"
#include "picture/picture_endian.h"
#include "picture/picture_measure.h"
#include "picture/tiff_ifd.h"

namespace {

// FF D8 FF and an APP0 "JFIF", APP1 "Exif" or APP8 "SPIFF" segment.
bool HasKnownHeader(ByteSpan head) {
  if (!Fits(head, 0, 4) || head[0] != 0xFF || head[1] != 0xD8 || head[2] != 0xFF) return false;
  switch (head[3]) {
    case 0xE0: return HasText(head, 6, "JFIF") && Fits(head, 10, 1) && head[10] == 0;
    case 0xE1: return HasText(head, 6, "Exif") && Fits(head, 10, 1) && head[10] == 0;
    case 0xE8: return HasText(head, 6, "SPIFF") && Fits(head, 11, 1) && head[11] == 0;
    default: return false;
  }
}

}  // namespace

void MeasureJpeg(PictureBytes& bytes, PictureInfo& info) {
  if (!HasKnownHeader(bytes.Loaded())) throw MalformedPictureException(picture_error::kInvalidJpeg);

  // The EXIF segment's directories give the time, maker and model (and a
  // provisional size that the frame header replaces).
  auto readExif = [&](uint64_t tiffOffset, uint64_t tiffLength) {
    const ByteSpan tiff = bytes.Loaded().subspan(static_cast<size_t>(tiffOffset), static_cast<size_t>(tiffLength));
    const TiffHeader header = ReadExifTiffHeader(tiff);
    info.bigEndian = header.bigEndian;
    SpanBytes exif(tiff);
    ReadIfdChain(exif, header.bigEndian, header.firstIfd, info);
  };

  JpegFrame frame;
  auto takeFrame = [&] {
    if (frame.width != 0 || frame.height != 0) {
      info.width = frame.width;
      info.height = frame.height;
    }
  };
  bytes.Seek(0);
  uint8_t endMarker = 0;
  try {
    endMarker = ReadJpegMarkers(bytes, frame, readExif);
  } catch (...) {
    takeFrame();
    throw;
  }
  takeFrame();
  // A picture without image data ends at its end-of-image marker.
  info.pictureLength = endMarker == 0xD9 ? bytes.readPos() : FindJpegEnd(bytes);
}
