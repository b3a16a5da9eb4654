// Fujifilm RAF: a header of its own (big-endian) that names the camera and
// locates the embedded JPEG (with the EXIF data), the CFA header and the CFA
// data; the file ends with the furthest of them.
#include <algorithm>

#include "picture/picture_endian.h"
#include "picture/picture_measure.h"
#include "picture/tiff_ifd.h"
#include "picture/window_bytes.h"

namespace {

constexpr uint64_t kCameraName = 28;  // 32 bytes, zero-padded
constexpr uint64_t kCameraNameBytes = 32;
constexpr uint64_t kJpegOffset = 84;  // then its length; the CFA header's offset and length; the CFA's
constexpr uint64_t kHeaderBytes = 108;
constexpr uint64_t kCfaHeaderOffset = 92;
// The CFA header: a record count, then records of a tag, a length and the data.
constexpr uint16_t kRawImageFullSize = 0x100;  // height, width
constexpr uint32_t kMaxRecords = 256;
// An application segment: FF En, its length (counting itself), and for EXIF "Exif" 0 0.
constexpr uint64_t kExifHead = 10;
constexpr int kMaxLeadingSegments = 16;

// Camera, times and orientation from TIFF data; nothing from damaged data.
void ReadTiff(RandomBytes& tiff, PictureInfo& info) {
  const ByteSpan header = tiff.Get(0, 8);
  if (header.empty()) return;
  const bool bigEndian = header[0] == 'M' && header[1] == 'M';
  PictureInfo found = info;
  try {
    ReadIfdChain(tiff, bigEndian, ordered32(header, 4, bigEndian), found);
  } catch (const MalformedPictureException&) {
    return;
  }
  info.taken = found.taken;
  info.pictureTime = found.pictureTime;
  info.orientation = found.orientation;
  if (!found.make.empty()) info.make = found.make;
  if (!found.model.empty()) info.model = found.model;
}

void ReadCfaSize(RandomBytes& bytes, uint64_t offset, uint64_t length, PictureInfo& info) {
  WindowBytes header(bytes, offset, length);
  const ByteSpan countField = header.Get(0, 4);
  if (countField.empty()) return;
  const uint32_t count = std::min(be32(countField, 0), kMaxRecords);
  uint64_t at = 4;
  for (uint32_t i = 0; i < count; ++i) {
    const ByteSpan record = header.Get(at, 4);
    if (record.empty()) return;
    const uint16_t tag = be16(record, 0), size = be16(record, 2);
    if (tag == kRawImageFullSize && size >= 4) {
      const ByteSpan value = header.Get(at + 4, 4);
      if (value.empty()) return;
      info.height = be16(value, 0);
      info.width = be16(value, 2);
      return;
    }
    at += 4 + size;
  }
}

// The EXIF data of the embedded JPEG: its APP1 "Exif" segment, among the
// application segments that begin it.
void ReadJpegExif(RandomBytes& bytes, uint64_t offset, uint64_t length, PictureInfo& info) {
  WindowBytes jpeg(bytes, offset, length);
  const ByteSpan start = jpeg.Get(0, 2);
  if (start.empty() || start[0] != 0xFF || start[1] != 0xD8) return;
  uint64_t at = 2;
  for (int n = 0; n < kMaxLeadingSegments; ++n) {
    const ByteSpan segment = jpeg.Get(at, kExifHead);
    if (segment.empty() || segment[0] != 0xFF || segment[1] < 0xE0 || segment[1] > 0xEF) return;
    const uint64_t segmentBytes = be16(segment, 2);
    if (segmentBytes < 2) return;
    if (segment[1] == 0xE1 && HasText(segment, 4, "Exif") && segment[8] == 0 && segmentBytes > kExifHead - 2) {
      WindowBytes tiff(jpeg, at + kExifHead, segmentBytes + 2 - kExifHead);
      ReadTiff(tiff, info);
      return;
    }
    at += 2 + segmentBytes;
  }
}

}  // namespace

void MeasureRaf(PictureBytes& bytes, PictureInfo& info, bool loadWhole) {
  info.bigEndian = true;
  // A copy: later reads replace what Get returned.
  const ByteSpan read = bytes.Get(0, kHeaderBytes);
  if (read.empty()) throw MalformedPictureException(picture_error::kShortHeader);
  uint8_t header[kHeaderBytes];
  std::copy(read.begin(), read.end(), header);
  const ByteSpan head(header, kHeaderBytes);
  if (!HasText(head, 0, "FUJIFILMCCD-RAW ")) throw MalformedPictureException(picture_error::kInvalidRaf);
  info.make = "FUJIFILM";
  for (uint64_t i = kCameraName; i < kCameraName + kCameraNameBytes && head[i] != 0; ++i)
    info.model += static_cast<char>(head[i]);

  uint64_t end = kHeaderBytes;
  for (uint64_t field = kJpegOffset; field < kHeaderBytes; field += 8) {
    const uint64_t offset = be32(head, field), length = be32(head, field + 4);
    if (length != 0) end = std::max(end, offset + length);
  }
  const uint64_t jpegOffset = be32(head, kJpegOffset), jpegLength = be32(head, kJpegOffset + 4);
  if (jpegLength != 0 && jpegOffset >= kHeaderBytes) {
    info.thumbnailOffset = jpegOffset;
    info.thumbnailLength = jpegLength;
  }
  info.pictureLength = end;
  RequireWholePicture(bytes, info, loadWhole);
  ReadCfaSize(bytes, be32(head, kCfaHeaderOffset), be32(head, kCfaHeaderOffset + 4), info);
  if (info.thumbnailLength != 0) ReadJpegExif(bytes, jpegOffset, jpegLength, info);
}
