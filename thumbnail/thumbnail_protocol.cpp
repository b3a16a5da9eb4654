/*
 * Writes and parses the fixed headers that frame each request and reply. The writers fill every
 * byte of a header and leave checking to the parsers, which return a header only when all the
 * fields they test agree with each other and with the limits. A caller can therefore size a buffer
 * from a parsed header's length or payload.
 */
#include "thumbnail/thumbnail_protocol.h"

#include <cstring>

namespace {

constexpr uint32_t kRequestMagic = 0x71545A51;  // "QZTq"
constexpr uint32_t kReplyMagic = 0x72545A51;    // "QZTr"
constexpr uint32_t kFlagAlpha = 1;

void PutLe64(uint8_t* out, uint64_t value) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Relies on the statuses running from 0 to Ready without a gap; a status added after Ready needs
// this bound moved.
bool KnownStatus(uint32_t status) { return status <= static_cast<uint32_t>(ThumbnailStatus::Ready); }

}  // namespace

// Depends on the order of ContentKind: picture kinds from ContentHeic onwards count as
// placeholders.
bool IsPlaceholderKind(ContentKind kind) { return kind >= ContentHeic && IsPictureKind(kind); }

bool IsDecodableKind(ContentKind kind) {
  return kind == ContentJpeg || kind == ContentPng || kind == ContentGif || kind == ContentTiff || kind == ContentBmp;
}

// The product is taken in 32 bits, so callers check the box first. For 160 x 120 it gives 57600
// without alpha and 76800 with it.
uint32_t PixelPayloadBytes(uint32_t width, uint32_t height, bool hasAlpha) {
  return width * height * (hasAlpha ? 4u : 3u);  // at most 160 x 120 x 4
}

void WriteRequestHeader(const ThumbnailRequestHeader& header, uint8_t out[kRequestHeaderBytes]) {
  MutableByteSpan span(out, kRequestHeaderBytes);
  put_le32(span, 0, kRequestMagic);
  out[4] = static_cast<uint8_t>(header.kind);
  out[5] = static_cast<uint8_t>(header.output);
  // An orientation outside 0 to 8 is sent as 0, since the parser would refuse the whole request.
  out[6] = header.orientation <= 8 ? header.orientation : 0;
  out[7] = 0;
  PutLe64(out + 8, header.length);
}

std::optional<ThumbnailRequestHeader> ParseRequestHeader(ByteSpan bytes) {
  // The length test comes first because the reads after it use fixed offsets.
  if (bytes.size() < kRequestHeaderBytes || le32(bytes, 0) != kRequestMagic || bytes[6] > 8 || bytes[7] != 0)
    return std::nullopt;
  ThumbnailRequestHeader header;
  header.kind = static_cast<ContentKind>(bytes[4]);
  if (!IsDecodableKind(header.kind)) return std::nullopt;
  if (bytes[5] != static_cast<uint8_t>(ThumbnailOutput::Pixels) && bytes[5] != static_cast<uint8_t>(ThumbnailOutput::Png))
    return std::nullopt;
  header.output = static_cast<ThumbnailOutput>(bytes[5]);
  header.orientation = bytes[6];
  header.length = le64(bytes, 8);
  if (header.length == 0 || header.length > kMaxThumbnailInputBytes) return std::nullopt;
  return header;
}

void WriteReplyHeader(const ThumbnailReplyHeader& header, uint8_t out[kReplyHeaderBytes]) {
  MutableByteSpan span(out, kReplyHeaderBytes);
  put_le32(span, 0, kReplyMagic);
  put_le32(span, 4, static_cast<uint32_t>(header.status));
  put_le32(span, 8, static_cast<uint32_t>(header.width));
  put_le32(span, 12, static_cast<uint32_t>(header.height));
  put_le32(span, 16, header.thumbWidth);
  put_le32(span, 20, header.thumbHeight);
  put_le32(span, 24, header.hasAlpha ? kFlagAlpha : 0);
  put_le32(span, 28, header.payload);
}

std::optional<ThumbnailReplyHeader> ParseReplyHeader(ByteSpan bytes, ThumbnailOutput output) {
  if (bytes.size() < kReplyHeaderBytes || le32(bytes, 0) != kReplyMagic || !KnownStatus(le32(bytes, 4)))
    return std::nullopt;
  ThumbnailReplyHeader header;
  header.status = static_cast<ThumbnailStatus>(le32(bytes, 4));
  header.width = static_cast<int32_t>(le32(bytes, 8));
  header.height = static_cast<int32_t>(le32(bytes, 12));
  header.thumbWidth = le32(bytes, 16);
  header.thumbHeight = le32(bytes, 20);
  const uint32_t flags = le32(bytes, 24);
  header.hasAlpha = (flags & kFlagAlpha) != 0;
  header.payload = le32(bytes, 28);
  // Unknown flag bits make the reply unsound rather than being ignored.
  if ((flags & ~kFlagAlpha) != 0) return std::nullopt;
  // Without a thumbnail only the payload is checked, so width and height may still be negative
  // here and the caller has to clamp them.
  if (header.status != ThumbnailStatus::Made) {
    if (header.payload != 0) return std::nullopt;
    return header;
  }
  if (header.width <= 0 || header.height <= 0) return std::nullopt;
  if (header.thumbWidth == 0 || header.thumbWidth > kThumbnailBoxWidth || header.thumbHeight == 0 ||
      header.thumbHeight > kThumbnailBoxHeight)
    return std::nullopt;
  if (output == ThumbnailOutput::Pixels) {
    if (header.payload != PixelPayloadBytes(header.thumbWidth, header.thumbHeight, header.hasAlpha))
      return std::nullopt;
  } else if (header.payload == 0 || header.payload > kMaxThumbnailPngBytes) {
    return std::nullopt;
  }
  return header;
}
