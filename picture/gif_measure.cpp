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
    if (!bytes.LoadTo(at + 1)) return 0;
    const uint8_t size = bytes.Loaded()[static_cast<size_t>(at)];
    at += 1;
    if (size == 0) return at;
    at += size;
  }
}

}  // namespace

void MeasureGif(PictureBytes& bytes, PictureInfo& info) {
  info.bigEndian = false;
  if (!bytes.LoadTo(kHeaderBytes)) throw MalformedPictureException(picture_error::kShortHeader);
  const ByteSpan head = bytes.Loaded();
  info.width = le16(head, kScreenWidth);
  info.height = le16(head, kScreenHeight);

  // A GIF whose data stops after a whole image (at the end of the data, or at
  // a byte that begins no block) is measured up to the end of its last whole
  // block.
  uint64_t at = kHeaderBytes + ColourTableBytes(head[kScreenFlags]);
  bool wholeImage = false;
  for (;;) {
    if (!bytes.LoadTo(at + 1)) break;
    const uint8_t introducer = bytes.Loaded()[static_cast<size_t>(at)];
    uint64_t next = 0;
    if (introducer == kTrailer) {
      info.pictureLength = at + 1;
      return;
    } else if (introducer == kExtension) {
      next = SkipSubBlocks(bytes, at + 2);  // the introducer, the label, the sub-blocks
    } else if (introducer == kImage) {
      if (!bytes.LoadTo(at + kDescriptorBytes)) break;
      const uint8_t flags = bytes.Loaded()[static_cast<size_t>(at + kDescriptorFlags)];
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
