// JPEG: a start the classifier knows, the marker walk with the EXIF
// directories, then the entropy-coded data, decoded to the end-of-image
// marker.
#include <algorithm>

#include "base/content_kind.h"
#include "picture/jpeg_data_check.h"
#include "picture/jpeg_markers.h"
#include "picture/picture_endian.h"
#include "picture/picture_measure.h"
#include "picture/tiff_ifd.h"

namespace {

// The bytes the classifier looks at.
constexpr size_t kStartBytes = 43;

}  // namespace

void MeasureJpeg(PictureBytes& bytes, PictureInfo& info) {
  const ByteSpan start = bytes.At(0, static_cast<size_t>(std::min<uint64_t>(kStartBytes, bytes.Size())));
  if (ClassifyContent(start) != ContentJpeg) throw MalformedPictureException(picture_error::kInvalidJpeg);

  // The EXIF segment's directories give the time, maker and model (and a
  // provisional size that the frame header replaces).
  auto readExif = [&](uint64_t tiffOffset, uint64_t tiffLength) {
    const ByteSpan tiff = bytes.At(tiffOffset, static_cast<size_t>(tiffLength));
    if (tiff.empty()) return;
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
  if (endMarker == 0xD9) {
    info.pictureLength = bytes.readPos();
    return;
  }
  const uint64_t scan = bytes.readPos();
  const JpegDataCheck check = CheckJpegData(bytes);
  if (check.verdict == JpegDataCheck::Verdict::Whole) {
    info.pictureLength = check.end;
    return;
  }
  // Data the decoder cannot judge ends at the first end-of-image marker, as
  // does data that does not decode, which is damaged. With no marker at all
  // the picture has no length.
  // The decoder stops at the first marker it meets in the data (having read
  // its two bytes): no end marker lies before that.
  bytes.Seek(scan);
  if (check.verdict == JpegDataCheck::Verdict::Damaged) {
    info.damagedAt = std::max<uint64_t>(check.brokenAt, 1);
    if (check.brokenAt > scan + 2) bytes.Seek(check.brokenAt - 2);
  }
  info.pictureLength = FindJpegEnd(bytes);
  if (check.verdict == JpegDataCheck::Verdict::Damaged) throw MalformedPictureException(picture_error::kUndecodable);
}
