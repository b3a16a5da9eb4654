// Camera raw files of the TIFF family: measured as a TIFF is, then named by
// what marks them. CR2, ORF and RW2 carry signatures of their own in the
// header; a DNG has its DNGVersion tag; NEF, ARW and PEF begin as plain TIFF
// files and are told by their maker, when a directory holds the sensor's
// data (a TIFF a camera wrote as a finished picture stays a TIFF). The
// largest JPEG their directories locate is the thumbnail. An RW2 whose raw
// data has no length of its own is measured from its sensor's size.
#include <string_view>
#include <vector>

#include "picture/picture_endian.h"
#include "picture/picture_measure.h"

namespace {

// Panasonic's RW2: IFD0 holds the sensor's size and the raw data's place in
// tags of its own; many cameras write a StripByteCounts of 0, the raw data
// running to the file's end. Its length then follows from the sensor's size
// and the way the data is packed (RawFormat): blocks of 16 KiB of packets of
// 16 bytes, 14 pixels a packet up to format 4, 128 / BitsPerSample pixels in
// format 5, every block whole.
constexpr uint16_t kSensorWidth = 0x0002;
constexpr uint16_t kSensorHeight = 0x0003;
constexpr uint16_t kBitsPerSample = 0x000A;
constexpr uint16_t kRawFormat = 0x002D;
constexpr uint16_t kStripOffsets = 0x0111;
constexpr uint16_t kStripByteCounts = 0x0117;
constexpr uint16_t kRawDataOffset = 0x0118;
constexpr uint64_t kBlockBytes = 0x4000;
constexpr uint64_t kPacketBytes = 16;
constexpr uint32_t kMaxEntries = 1024;

struct PanasonicRaw {
  uint64_t offset = 0;    // where the raw data begins (RawDataOffset, else StripOffsets)
  bool zeroCount = false;  // StripByteCounts is 0 (or missing)
  uint64_t width = 0, height = 0, bits = 12, format = 0;
};

// The Panasonic tags of IFD0 (little-endian, at the header's offset); false
// when the directory cannot be read.
bool ReadPanasonicIfd0(RandomBytes& bytes, PanasonicRaw& raw) {
  const ByteSpan head = bytes.Get(0, 8);
  if (head.empty()) return false;
  const uint64_t ifd = le32(head, 4);
  const ByteSpan countField = bytes.Get(ifd, 2);
  if (countField.empty()) return false;
  const uint32_t count = std::min<uint32_t>(le16(countField, 0), kMaxEntries);
  const ByteSpan read = bytes.Get(ifd + 2, count * 12);
  if (read.empty()) return false;
  const std::vector<uint8_t> copy(read.begin(), read.end());
  const ByteSpan entries(copy);
  bool counted = false;
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t at = uint64_t{i} * 12;
    const uint16_t tag = le16(entries, at), type = le16(entries, at + 2);
    // A SHORT value sits in the first two bytes of the value field.
    const uint64_t value = type == 3 ? le16(entries, at + 8) : le32(entries, at + 8);
    switch (tag) {
      case kSensorWidth: raw.width = value; break;
      case kSensorHeight: raw.height = value; break;
      case kBitsPerSample: raw.bits = value; break;
      case kRawFormat: raw.format = value; break;
      case kStripOffsets: if (raw.offset == 0) raw.offset = value; break;
      case kRawDataOffset: raw.offset = value; break;
      case kStripByteCounts: counted = value != 0 || le32(entries, at + 4) != 1; break;
      default: break;
    }
  }
  raw.zeroCount = !counted;
  return true;
}

// The raw data's length as its format packs it; 0 for a format not known.
uint64_t PanasonicRawBytes(const PanasonicRaw& raw) {
  const uint64_t pixels = raw.width * raw.height;
  if (pixels == 0 || raw.width > 65535 || raw.height > 65535) return 0;
  uint64_t packets = 0;
  if (raw.format >= 1 && raw.format <= 4) packets = (pixels + 13) / 14;
  else if (raw.format == 5 && (raw.bits == 12 || raw.bits == 14)) packets = (pixels + 128 / raw.bits - 1) / (128 / raw.bits);
  else return 0;
  return (packets * kPacketBytes + kBlockBytes - 1) / kBlockBytes * kBlockBytes;
}

// An RW2 whose StripByteCounts is 0: the picture runs to the end of its raw
// data, measured from the sensor's size. One of a packing not known is
// damaged where its raw data begins: what is before it (the directories, the
// preview) is what can be had of it.
void MeasureRw2RawData(PictureBytes& bytes, PictureInfo& info, bool loadWhole) {
  PanasonicRaw raw;
  if (!ReadPanasonicIfd0(bytes, raw) || !raw.zeroCount || raw.offset == 0) return;
  const uint64_t length = PanasonicRawBytes(raw);
  if (length == 0) {
    info.pictureLength = std::min(std::max(info.pictureLength, raw.offset), bytes.Size());
    info.damagedAt = std::max<uint64_t>(info.pictureLength, 1);
    throw MalformedPictureException(picture_error::kRawLengthUnknown);
  }
  if (raw.offset > UINT64_MAX - length) throw MalformedPictureException(picture_error::kPastEnd);
  info.pictureLength = std::max(info.pictureLength, raw.offset + length);
  RequireWholePicture(bytes, info, loadWhole);
}

bool MakeIs(const PictureInfo& info, std::string_view maker) {
  return info.make.size() >= maker.size() && std::string_view(info.make).substr(0, maker.size()) == maker;
}

void Name(PictureInfo& info) {
  if (info.kind == ContentTiff) {
    if (info.dng) info.kind = ContentDng;
    else if (info.rawData && (MakeIs(info, "NIKON") || MakeIs(info, "Nikon"))) info.kind = ContentNef;
    else if (info.rawData && (MakeIs(info, "SONY") || MakeIs(info, "Sony"))) info.kind = ContentArw;
    else if (info.rawData && (MakeIs(info, "PENTAX") || MakeIs(info, "RICOH"))) info.kind = ContentPef;
  }
  if (info.kind != ContentTiff && info.tiffPreviewLength != 0 && info.pictureLength != 0 &&
      Fits(info.pictureLength, info.tiffPreviewOffset, info.tiffPreviewLength)) {
    info.thumbnailOffset = info.tiffPreviewOffset;
    info.thumbnailLength = info.tiffPreviewLength;
  }
}

}  // namespace

void MeasureTiffFamily(PictureBytes& bytes, PictureInfo& info, bool loadWhole) {
  try {
    MeasureTiff(bytes, info, loadWhole);
    if (info.kind == ContentRw2) MeasureRw2RawData(bytes, info, loadWhole);
  } catch (const MalformedPictureException&) {
    Name(info);
    throw;
  }
  Name(info);
}
