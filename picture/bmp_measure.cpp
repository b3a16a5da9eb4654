// Windows and OS/2 bitmaps: the 14-byte file header (the file size at offset
// 2, where the pixels start at offset 10) and the information header after
// it, whose size (at offset 14) says its kind: the 12-byte core header
// (16-bit width and height at 18 and 20, bits per pixel at 24), or one of 40
// to 124 bytes (32-bit width and height at 18 and 22, bits per pixel at 28,
// the compression at 30, the size of the pixel data at 34; from 108 bytes on
// a colour profile, placed where offsets 126 and 130 say).
#include <algorithm>

#include "picture/picture_endian.h"
#include "picture/picture_measure.h"

namespace {

constexpr uint64_t kFileSize = 2;
constexpr uint64_t kPixelsOffset = 10;
constexpr uint64_t kInfoHeaderSize = 14;
constexpr uint64_t kFileHeaderBytes = 14;
constexpr uint32_t kCoreHeaderBytes = 12;
constexpr uint64_t kCoreWidth = 18;
constexpr uint64_t kCoreHeight = 20;
constexpr uint64_t kCoreBitsPerPixel = 24;
constexpr uint64_t kWidth = 18;
constexpr uint64_t kHeight = 22;
constexpr uint64_t kBitsPerPixel = 28;
constexpr uint64_t kCompression = 30;
constexpr uint64_t kImageSize = 34;
constexpr uint32_t kProfileHeaderBytes = 108;
constexpr uint64_t kProfileData = kFileHeaderBytes + 112;  // from the information header's start
constexpr uint64_t kProfileSize = kFileHeaderBytes + 116;
// The header fields read: the largest information header with the file header.
constexpr uint64_t kHeadBytes = kFileHeaderBytes + 124;
// What a writer may leave after the pixels (padding) and still be taken at
// its word.
constexpr uint64_t kTrailerSlack = 64u << 10;

constexpr uint32_t kRle8 = 1;
constexpr uint32_t kRle4 = 2;

// Compressions whose pixels are stored as plain rows: none, bit fields,
// alpha bit fields.
bool RowsArePlain(uint32_t compression) { return compression == 0 || compression == 3 || compression == 6; }

bool IsBitCount(uint32_t bits) { return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32; }

// What the header says of the bitmap's layout.
struct BmpLayout {
  int64_t width = 0;
  int64_t height = 0;  // negative for a top-down bitmap
  uint32_t bits = 0;
  uint32_t compression = 0;
  uint32_t imageSize = 0;
  uint64_t profileEnd = 0;
};

BmpLayout ReadLayout(ByteSpan head) {
  BmpLayout layout;
  const uint32_t infoBytes = le32(head, kInfoHeaderSize);
  if (infoBytes == kCoreHeaderBytes) {
    layout.width = le16(head, kCoreWidth);
    layout.height = le16(head, kCoreHeight);
    layout.bits = le16(head, kCoreBitsPerPixel);
    return layout;
  }
  layout.width = static_cast<int32_t>(le32(head, kWidth));
  layout.height = static_cast<int32_t>(le32(head, kHeight));
  if (!Fits(head, 0, kImageSize + 4)) return layout;
  layout.bits = le16(head, kBitsPerPixel);
  layout.compression = le32(head, kCompression);
  layout.imageSize = le32(head, kImageSize);
  if (infoBytes >= kProfileHeaderBytes + 16 && Fits(head, 0, kProfileSize + 4)) {
    const uint64_t data = le32(head, kProfileData);
    const uint64_t size = le32(head, kProfileSize);
    if (data != 0 && size != 0) layout.profileEnd = kFileHeaderBytes + data + size;
  }
  return layout;
}

// Where the bitmap's data ends as its header describes it (the pixels, a
// colour profile after them), or 0 when the header does not tell; `most` is
// the most compressed pixels of its size can take.
uint64_t DataEnd(ByteSpan head, const BmpLayout& layout, uint64_t& most) {
  most = 0;
  const uint32_t infoBytes = le32(head, kInfoHeaderSize);
  const uint64_t pixels = le32(head, kPixelsOffset);
  if (pixels < kFileHeaderBytes + infoBytes || layout.width <= 0 || layout.height == 0) return 0;
  const uint64_t rows = static_cast<uint64_t>(layout.height < 0 ? -layout.height : layout.height);
  const uint64_t width = static_cast<uint64_t>(layout.width);
  uint64_t end = 0;
  if (RowsArePlain(layout.compression) && IsBitCount(layout.bits)) {
    const uint64_t rowBytes = (width * layout.bits + 31) / 32 * 4;
    end = pixels + rowBytes * rows;
  } else if (layout.imageSize != 0) {
    end = pixels + layout.imageSize;
  }
  if (layout.compression == kRle8 || layout.compression == kRle4) {
    // At worst every pixel a run of its own (two bytes), an end of line per
    // row and the end of the bitmap.
    most = pixels + 2 * width * rows + 2 * rows + 2;
  }
  if (end != 0 && layout.profileEnd > end) end = layout.profileEnd;
  return end;
}

}  // namespace

void MeasureBmp(PictureBytes& bytes, PictureInfo& info, bool loadWhole) {
  info.bigEndian = false;
  ByteSpan head = bytes.At(0, static_cast<size_t>(std::min<uint64_t>(kHeadBytes, bytes.Size())));
  if (!Fits(head, 0, kInfoHeaderSize + 4)) throw MalformedPictureException(picture_error::kShortHeader);
  const uint32_t infoBytes = le32(head, kInfoHeaderSize);
  if (!Fits(head, 0, infoBytes == kCoreHeaderBytes ? kCoreBitsPerPixel + 2 : kHeight + 4))
    throw MalformedPictureException(picture_error::kShortHeader);
  const BmpLayout layout = ReadLayout(head);
  info.width = static_cast<int32_t>(layout.width);
  info.height = static_cast<int32_t>(layout.height);  // negative for a top-down bitmap, kept as stored
  info.pictureLength = le32(head, kFileSize);
  // A size claimed far beyond the data the header describes ends the
  // picture where its data ends; so does one missing.
  uint64_t most = 0;
  const uint64_t end = DataEnd(head, layout, most);
  if (end != 0 && (info.pictureLength > end + kTrailerSlack || info.pictureLength == 0)) info.pictureLength = end;
  if (most != 0 && info.pictureLength > most) info.pictureLength = most;
  RequireWholePicture(bytes, info, loadWhole);
}
