// PNG: the chunks after the signature, each a length, a type, the data and the
// CRC-32 of type and data.
#include <algorithm>

#include "picture/malformed_picture.h"
#include "picture/picture_endian.h"
#include "picture/picture_measure.h"
#include "picture/png_crc.h"

namespace {

constexpr uint64_t kSignatureBytes = 8;
constexpr uint64_t kChunkHeadBytes = 8;  // length, type
constexpr uint64_t kCrcBytes = 4;
constexpr uint32_t kMaxChunkLength = 0x7FFFFFFF;
constexpr uint64_t kIhdrWidth = 0;  // inside IHDR's data
constexpr uint64_t kIhdrHeight = 4;

}  // namespace

void MeasurePng(PictureBytes& bytes, PictureInfo& info) {
  info.bigEndian = true;
  uint64_t chunk = kSignatureBytes;
  bool first = true;
  bool ended = false;  // at the IEND chunk
  for (;;) {
    // A chunk that is not all there, or whose CRC is wrong, is not part of the
    // picture: it ends where that chunk begins, damaged there.
    const ByteSpan head = bytes.At(chunk, kChunkHeadBytes);
    if (head.empty()) break;
    const uint32_t length = be32(head, 0);
    if (length > kMaxChunkLength) break;
    const bool isEnd = HasText(head, 4, "IEND");
    const bool isHeader = first && HasText(head, 4, "IHDR") && length >= 8;
    // The CRC covers the type and the data, read a window at a time however
    // long the chunk is.
    uint32_t crc = 0;
    uint64_t at = chunk + 4;
    const uint64_t crcAt = chunk + kChunkHeadBytes + length;
    bool whole = true;
    while (at < crcAt) {
      const ByteSpan piece = bytes.From(at);
      if (piece.empty()) {
        whole = false;
        break;
      }
      const ByteSpan part = piece.first(static_cast<size_t>(std::min<uint64_t>(piece.size(), crcAt - at)));
      if (!isEnd) crc = PngCrc32(part, crc);
      at += part.size();
    }
    const ByteSpan stored = whole ? bytes.At(crcAt, kCrcBytes) : ByteSpan();
    if (stored.empty()) break;
    if (isEnd) {
      chunk = crcAt + kCrcBytes;
      ended = true;
      break;
    }
    if (crc != be32(stored, 0)) break;
    if (isHeader) {
      const ByteSpan data = bytes.At(chunk + kChunkHeadBytes, 8);
      info.width = static_cast<int32_t>(be32(data, kIhdrWidth));
      info.height = static_cast<int32_t>(be32(data, kIhdrHeight));
    }
    first = false;
    chunk = crcAt + kCrcBytes;
  }
  info.pictureLength = chunk;
  // What follows the last sound chunk is not the picture's: without its IEND
  // the picture does not decode whole.
  if (!ended) {
    info.damagedAt = chunk;
    throw MalformedPictureException(picture_error::kPngBroken);
  }
}
