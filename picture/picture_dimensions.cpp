#include "picture/picture_dimensions.h"

#include <algorithm>

#include "picture/picture_endian.h"

namespace {

ClaimedPictureSize Found(uint64_t width, uint64_t height) {
  ClaimedPictureSize size;
  if (width == 0 || height == 0 || width > UINT32_MAX || height > UINT32_MAX) return size;
  size.found = true;
  size.width = static_cast<uint32_t>(width);
  size.height = static_cast<uint32_t>(height);
  return size;
}

// JPEG: markers from the start of image up to the first frame header. The
// frame codings other than baseline and extended sequential Huffman
// (progressive, lossless, arithmetic, hierarchical) are decoded through a
// coefficient buffer of the whole picture. (A sequential picture whose
// components come in separate scans is too, which shows only later: the
// worker's memory limit stands behind that case.)
ClaimedPictureSize JpegSize(ByteSpan s) {
  if (!Fits(s, 0, 2) || s[0] != 0xFF || s[1] != 0xD8) return {};
  uint64_t at = 2;
  while (Fits(s, at, 2)) {
    if (s[at] != 0xFF) return {};  // garbage where a marker belongs
    uint8_t marker = s[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    at += 2;
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // no length
    if (marker == 0xD9 || marker == 0xDA || !Fits(s, at, 2)) return {};  // no frame before the image data
    const uint16_t length = be16(s, at);
    if (length < 2) return {};
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (!Fits(s, at, 8)) return {};
      ClaimedPictureSize size = Found(be16(s, at + 5), be16(s, at + 3));
      size.wholeImageBuffer = marker != 0xC0 && marker != 0xC1;
      return size;
    }
    at += length;
  }
  return {};
}

ClaimedPictureSize PngSize(ByteSpan s) {
  static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (!Fits(s, 0, 24) || !std::equal(kSignature, kSignature + 8, s.begin())) return {};
  if (!HasText(s, 12, "IHDR")) return {};
  return Found(be32(s, 16), be32(s, 20));
}

uint64_t ColourTableBytes(uint8_t flags) { return (flags & 0x80) ? 3u << ((flags & 0x07) + 1) : 0; }

// The position after the sub-blocks that begin at `at`, or 0 when the span ends first.
uint64_t SkipSubBlocks(ByteSpan s, uint64_t at) {
  while (Fits(s, at, 1)) {
    const uint8_t size = s[at];
    at += 1 + size;
    if (size == 0) return at;
  }
  return 0;
}

ClaimedPictureSize GifSize(ByteSpan s) {
  if (!Fits(s, 0, 13) || !(HasText(s, 0, "GIF87a") || HasText(s, 0, "GIF89a"))) return {};
  const uint16_t screenWidth = le16(s, 6);
  const uint16_t screenHeight = le16(s, 8);
  uint64_t at = 13 + ColourTableBytes(s[10]);
  while (Fits(s, at, 1)) {
    if (s[at] == 0x21) {  // an extension: its label, then sub-blocks
      at = SkipSubBlocks(s, at + 2);
      if (at == 0) return {};
      continue;
    }
    if (s[at] != 0x2C || !Fits(s, at, 10)) return {};
    // The decoder allocates the screen and the image, and places the image on the screen.
    const uint64_t left = le16(s, at + 1);
    const uint64_t top = le16(s, at + 3);
    const uint64_t width = le16(s, at + 5);
    const uint64_t height = le16(s, at + 7);
    ClaimedPictureSize size = Found(std::max<uint64_t>({screenWidth, width, left + width}),
                                    std::max<uint64_t>({screenHeight, height, top + height}));
    if (width == 0 || height == 0) size.found = false;
    size.firstImageEnd = SkipSubBlocks(s, at + 10 + ColourTableBytes(s[at + 9]) + 1);
    return size;
  }
  return {};
}

ClaimedPictureSize BmpSize(ByteSpan s) {
  if (!Fits(s, 0, 26) || s[0] != 'B' || s[1] != 'M') return {};
  const uint32_t headerBytes = le32(s, 14);
  if (headerBytes == 12) return Found(le16(s, 18), le16(s, 20));
  const int64_t width = static_cast<int32_t>(le32(s, 18));
  const int64_t height = static_cast<int32_t>(le32(s, 22));
  if (width <= 0) return {};
  return Found(static_cast<uint64_t>(width), static_cast<uint64_t>(height < 0 ? -height : height));
}

ClaimedPictureSize TiffSize(ByteSpan s) {
  if (!Fits(s, 0, 8)) return {};
  bool big;
  if (HasText(s, 0, "II")) big = false;
  else if (HasText(s, 0, "MM")) big = true;
  else return {};
  const uint32_t ifd = ordered32(s, 4, big);
  if (!Fits(s, ifd, 2)) return {};
  const uint16_t count = ordered16(s, ifd, big);
  uint64_t width = 0, height = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t entry = uint64_t{ifd} + 2 + uint64_t{i} * 12;
    if (!Fits(s, entry, 12)) break;
    const uint16_t tag = ordered16(s, entry, big);
    const uint16_t type = ordered16(s, entry + 2, big);
    uint64_t value = 0;
    if (type == 3) value = ordered16(s, entry + 8, big);       // SHORT
    else if (type == 4) value = ordered32(s, entry + 8, big);  // LONG
    else continue;
    if (tag == 256) width = value;
    if (tag == 257) height = value;
  }
  return Found(width, height);
}

}  // namespace

ClaimedPictureSize ClaimedSize(ContentKind kind, ByteSpan bytes) {
  switch (kind) {
    case ContentJpeg: return JpegSize(bytes);
    case ContentPng: return PngSize(bytes);
    case ContentGif: return GifSize(bytes);
    case ContentBmp: return BmpSize(bytes);
    case ContentTiff: return TiffSize(bytes);
    default: return {};
  }
}
