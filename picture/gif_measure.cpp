// GIF87a/89a: the header with its global colour table, then blocks up to the
// trailer: extensions (0x21) and images (0x2C, a descriptor, a local colour
// table and LZW data), each with its data in sub-blocks of a size byte and up
// to 255 bytes, ended by a zero size.
#include "picture/picture_endian.h"
#include "picture/picture_measure.h"

namespace {

constexpr uint64_t kHeaderBytes = 13;
constexpr uint64_t kScreenWidth = 6;
constexpr uint64_t kScreenHeight = 8;
constexpr uint64_t kScreenFlags = 10;
constexpr uint64_t kDescriptorBytes = 10;
constexpr uint64_t kDescriptorFlags = 9;
constexpr uint8_t kExtension = 0x21;
constexpr uint8_t kImage = 0x2C;
constexpr uint8_t kTrailer = 0x3B;

// Bytes of the colour table a flags byte announces: 3 x 2^(f+1) when bit 7 is set.
uint64_t ColourTableBytes(uint8_t flags) { return (flags & 0x80) ? 3u << ((flags & 0x07) + 1) : 0; }

// The position after the sub-blocks that begin at `at`, or 0 when the data ends first.
uint64_t SkipSubBlocks(PictureBytes& bytes, uint64_t at) {
  for (;;) {
    const ByteSpan sizeByte = bytes.At(at, 1);
    if (sizeByte.empty()) return 0;
    const uint8_t size = sizeByte[0];
    at += 1;
    if (size == 0) return at;
    at += size;
  }
}

}  // namespace

void MeasureGif(PictureBytes& bytes, PictureInfo& info) {
  info.bigEndian = false;
  const ByteSpan head = bytes.At(0, kHeaderBytes);
  if (head.empty()) throw MalformedPictureException(picture_error::kShortHeader);
  info.width = le16(head, kScreenWidth);
  info.height = le16(head, kScreenHeight);

  // A GIF whose data stops after a whole image (at the end of the data, or at
  // a byte that begins no block) is measured up to the end of its last whole
  // block.
  const uint8_t screenFlags = head[kScreenFlags];
  uint64_t at = kHeaderBytes + ColourTableBytes(screenFlags);
  bool wholeImage = false;
  for (;;) {
    const ByteSpan block = bytes.At(at, 1);
    if (block.empty()) break;
    const uint8_t introducer = block[0];
    uint64_t next = 0;
    if (introducer == kTrailer) {
      info.pictureLength = at + 1;
      return;
    } else if (introducer == kExtension) {
      next = SkipSubBlocks(bytes, at + 2);  // the introducer, the label, the sub-blocks
    } else if (introducer == kImage) {
      const ByteSpan descriptor = bytes.At(at, kDescriptorBytes);
      if (descriptor.empty()) break;
      const uint8_t flags = descriptor[kDescriptorFlags];
      // The descriptor, its colour table and the LZW code size, then the data.
      next = SkipSubBlocks(bytes, at + kDescriptorBytes + ColourTableBytes(flags) + 1);
      wholeImage = wholeImage || next != 0;
    } else {
      if (!wholeImage) throw MalformedPictureException(picture_error::kInvalidGif);
      break;
    }
    if (next == 0) break;
    at = next;
  }
  if (!wholeImage) throw MalformedPictureException(picture_error::kGifEof);
  info.pictureLength = at;
}
