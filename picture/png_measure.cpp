// PNG: the chunks after the signature, each a length, a type, the data and the
// CRC-32 of type and data.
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
  for (;;) {
    // A chunk that is not all there, or whose CRC is wrong, is not part of the
    // picture: it ends where that chunk begins.
    if (!bytes.LoadTo(chunk + kChunkHeadBytes)) break;
    const uint32_t length = be32(bytes.Loaded(), chunk);
    if (length > kMaxChunkLength) break;
    const uint64_t end = chunk + kChunkHeadBytes + length + kCrcBytes;
    if (!bytes.LoadTo(end)) break;
    const ByteSpan loaded = bytes.Loaded();
    if (HasText(loaded, chunk + 4, "IEND")) {
      chunk = end;
      break;
    }
    const ByteSpan typeAndData = loaded.subspan(static_cast<size_t>(chunk + 4), static_cast<size_t>(length) + 4);
    if (PngCrc32(typeAndData) != be32(loaded, end - kCrcBytes)) break;
    if (first && HasText(loaded, chunk + 4, "IHDR") && length >= 8) {
      const uint64_t data = chunk + kChunkHeadBytes;
      info.width = static_cast<int32_t>(be32(loaded, data + kIhdrWidth));
      info.height = static_cast<int32_t>(be32(loaded, data + kIhdrHeight));
    }
    first = false;
    chunk = end;
  }
  info.pictureLength = chunk;
}
