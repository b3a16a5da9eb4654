// Photoshop document (version 1): a 26-byte header, then four sections, each
// after a 32-bit length except the last: colour-mode data, image resources,
// layer and mask information, image data (a compression field, then the
// composite image: raw, or RLE rows after a table of their byte counts).
#include <algorithm>
#include <string>

#include "picture/picture_endian.h"
#include "picture/picture_measure.h"
#include "base/utf16_text.h"

namespace {

constexpr uint64_t kHeaderChannels = 12;
constexpr uint64_t kHeaderHeight = 14;
constexpr uint64_t kHeaderWidth = 18;
constexpr uint64_t kHeaderDepth = 22;
constexpr uint64_t kColourModeLength = 26;
constexpr uint64_t kHeaderBytes = 30;  // with the colour-mode length

// The format's limits for version 1 documents.
constexpr uint32_t kMaxChannels = 56;
constexpr uint32_t kMaxSide = 30000;

// A resource block: "8BIM", a 16-bit identifier, a Pascal name padded to an
// even size, a 32-bit data size, the data padded to an even size.
constexpr uint64_t kBlockHeadBytes = 6;
constexpr uint16_t kThumbnailResource = 1036;
constexpr uint16_t kSlicesResource = 1050;
constexpr uint64_t kThumbnailHeaderBytes = 28;  // before the JPEG in a thumbnail resource
constexpr uint64_t kSlicesNameLength = 20;      // inside a slices resource: version, bounds, name length
constexpr uint64_t kSlicesName = 24;
constexpr uint32_t kSlicesMinVersion = 6;
constexpr uint32_t kMaxNameChars = 1024;

constexpr uint16_t kRawImage = 0;
constexpr uint16_t kRleImage = 1;
constexpr uint64_t kRowCountsPerGet = 32768;

uint32_t Be32At(RandomBytes& bytes, uint64_t offset) {
  const ByteSpan field = bytes.Get(offset, 4);
  if (field.empty()) throw MalformedPictureException(picture_error::kPastEnd);
  return be32(field, 0);
}

uint16_t Be16At(RandomBytes& bytes, uint64_t offset) {
  const ByteSpan field = bytes.Get(offset, 2);
  if (field.empty()) throw MalformedPictureException(picture_error::kPastEnd);
  return be16(field, 0);
}

bool EndsWithPsd(std::u16string_view name) {
  if (name.size() < 3) return false;
  const std::u16string_view tail = name.substr(name.size() - 3);
  auto upper = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; };
  return upper(tail[0]) == u'P' && upper(tail[1]) == u'S' && upper(tail[2]) == u'D';
}

// The document name of a slices resource whose data of `size` bytes is at
// `data`; false when the resource ends the walk (an old version, no name).
bool ReadSlicesName(RandomBytes& bytes, uint64_t data, uint64_t size, PictureInfo& info) {
  if (size < kSlicesName) return false;
  if (Be32At(bytes, data) < kSlicesMinVersion) return false;
  const int32_t length = static_cast<int32_t>(Be32At(bytes, data + kSlicesNameLength));
  if (length <= 0) return false;
  const uint64_t chars = std::min<uint64_t>({static_cast<uint64_t>(length), (size - kSlicesName) / 2, kMaxNameChars});
  std::u16string name;
  if (chars > 0) {
    const ByteSpan text = bytes.Get(data + kSlicesName, static_cast<size_t>(chars * 2));
    if (text.empty()) throw MalformedPictureException(picture_error::kPastEnd);
    for (uint64_t i = 0; i < chars; ++i) {
      const char16_t c = be16(text, i * 2);
      if (c == 0) break;
      name += c;
    }
  }
  if (!EndsWithPsd(name)) name += u".psd";
  if (info.pictureName.empty()) info.pictureName = Utf16ToUtf8(name);
  return true;
}

// The resource blocks of the section [start, end).
void ReadResources(RandomBytes& bytes, uint64_t start, uint64_t end, PictureInfo& info) {
  uint64_t block = start;
  while (block + kBlockHeadBytes + 2 + 4 <= end) {
    const ByteSpan head = bytes.Get(block, kBlockHeadBytes + 1);
    if (head.empty()) throw MalformedPictureException(picture_error::kPastEnd);
    if (!HasText(head, 0, "8BIM")) return;
    const uint16_t id = be16(head, 4);
    const uint64_t nameBytes = (1 + uint64_t{head[kBlockHeadBytes]} + 1) & ~uint64_t{1};
    const uint64_t sizeField = block + kBlockHeadBytes + nameBytes;
    if (sizeField + 4 > end) return;
    const uint64_t size = Be32At(bytes, sizeField);
    const uint64_t data = sizeField + 4;
    if (size > end - data) return;
    if (id == kSlicesResource && !ReadSlicesName(bytes, data, size, info)) return;
    if (id == kThumbnailResource && size > kThumbnailHeaderBytes) {
      info.thumbnailOffset = data + kThumbnailHeaderBytes;
      info.thumbnailLength = size - kThumbnailHeaderBytes;
    }
    block = data + size + (size & 1);
  }
}

// The sum of `count` 16-bit row byte counts at `at`.
uint64_t SumRowCounts(RandomBytes& bytes, uint64_t at, uint64_t count) {
  uint64_t sum = 0;
  for (uint64_t done = 0; done < count;) {
    const uint64_t n = std::min(count - done, kRowCountsPerGet);
    const ByteSpan counts = bytes.Get(at + done * 2, static_cast<size_t>(n * 2));
    if (counts.empty()) throw MalformedPictureException(picture_error::kPastEnd);
    for (uint64_t i = 0; i < n; ++i) sum += be16(counts, i * 2);
    done += n;
  }
  return sum;
}

}  // namespace

void MeasurePsd(PictureBytes& bytes, PictureInfo& info, bool loadWhole) {
  info.bigEndian = true;
  const ByteSpan head = bytes.At(0, kHeaderBytes);
  if (head.empty()) throw MalformedPictureException(picture_error::kShortHeader);
  const uint32_t channels = be16(head, kHeaderChannels);
  const uint32_t height = be32(head, kHeaderHeight);
  const uint32_t width = be32(head, kHeaderWidth);
  const uint32_t depth = be16(head, kHeaderDepth);
  info.height = static_cast<int32_t>(height);
  info.width = static_cast<int32_t>(width);
  if (channels == 0 || channels > kMaxChannels || height == 0 || height > kMaxSide || width == 0 ||
      width > kMaxSide || (depth != 1 && depth != 8 && depth != 16 && depth != 32))
    throw MalformedPictureException(picture_error::kInvalidPsd);

  const uint64_t resources = kHeaderBytes + be32(head, kColourModeLength);
  const uint64_t resourcesLength = Be32At(bytes, resources);
  ReadResources(bytes, resources + 4, resources + 4 + resourcesLength, info);

  const uint64_t layers = resources + 4 + resourcesLength;
  const uint64_t imageData = layers + 4 + Be32At(bytes, layers);
  const uint16_t compression = Be16At(bytes, imageData);
  const uint64_t rows = uint64_t{height} * channels;
  if (compression == kRawImage) {
    const uint64_t rowBytes = (uint64_t{width} * depth + 7) / 8;
    info.pictureLength = imageData + 2 + rows * rowBytes;
  } else if (compression == kRleImage) {
    const uint64_t counts = imageData + 2;
    info.pictureLength = counts + rows * 2 + SumRowCounts(bytes, counts, rows);
  } else {
    // ZIP-compressed image data does not tell its length.
    info.pictureLength = 0;
    return;
  }
  RequireWholePicture(bytes, info, loadWhole);
  if (info.thumbnailOffset + info.thumbnailLength > info.pictureLength) info.thumbnailOffset = info.thumbnailLength = 0;
}
