// Windows bitmap: the 14-byte file header (the file size at offset 2, where
// the pixels start at offset 10) and the information header (its size at
// offset 14, width and height at 18 and 22, bits per pixel at 28, the
// compression at 30).
#include <algorithm>

#include "picture/picture_endian.h"
#include "picture/picture_measure.h"

namespace {

constexpr uint64_t kFileSize = 2;
constexpr uint64_t kPixelsOffset = 10;
constexpr uint64_t kInfoHeaderSize = 14;
constexpr uint64_t kWidth = 18;
constexpr uint64_t kHeight = 22;
constexpr uint64_t kBitsPerPixel = 28;
constexpr uint64_t kCompression = 30;
constexpr uint64_t kFileHeaderBytes = 14;
constexpr uint32_t kMinInfoHeaderBytes = 40;
// What a writer may leave after the pixels (padding, a colour profile placed
// last) and still be taken at its word.
constexpr uint64_t kTrailerSlack = 64u << 10;

// Compressions whose pixels are stored as plain rows: none, bit fields,
// alpha bit fields.
bool RowsArePlain(uint32_t compression) { return compression == 0 || compression == 3 || compression == 6; }

// Where the pixels of an uncompressed bitmap end (rows padded to 4 bytes),
// or 0 when the header does not tell.
uint64_t PixelsEnd(ByteSpan head) {
  if (!Fits(head, 0, kCompression + 4)) return 0;
  const uint32_t infoBytes = le32(head, kInfoHeaderSize);
  const uint32_t pixels = le32(head, kPixelsOffset);
  const int64_t width = static_cast<int32_t>(le32(head, kWidth));
  const int64_t height = static_cast<int32_t>(le32(head, kHeight));
  const uint16_t bits = le16(head, kBitsPerPixel);
  if (infoBytes < kMinInfoHeaderBytes || pixels < kFileHeaderBytes + infoBytes || !RowsArePlain(le32(head, kCompression)))
    return 0;
  if (width <= 0 || height == 0 || (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32))
    return 0;
  const uint64_t rowBytes = (static_cast<uint64_t>(width) * bits + 31) / 32 * 4;
  return pixels + rowBytes * static_cast<uint64_t>(height < 0 ? -height : height);
}

}  // namespace

void MeasureBmp(PictureBytes& bytes, PictureInfo& info, bool loadWhole) {
  info.bigEndian = false;
  if (!bytes.LoadTo(kHeight + 4)) throw MalformedPictureException(picture_error::kShortHeader);
  bytes.LoadTo(kCompression + 4);  // the rest of the header, when the data has it
  const ByteSpan head = bytes.Loaded();
  info.width = static_cast<int32_t>(le32(head, kWidth));
  info.height = static_cast<int32_t>(le32(head, kHeight));  // negative for a top-down bitmap, kept as stored
  info.pictureLength = le32(head, kFileSize);
  // A size claimed far beyond the pixels the header describes ends the
  // picture where its pixels end.
  const uint64_t end = PixelsEnd(head);
  if (end != 0 && info.pictureLength > end + kTrailerSlack) info.pictureLength = end;
  RequireWholePicture(bytes, info, loadWhole);
}
