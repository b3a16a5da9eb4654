// ISO base media files (HEIC, HEIF, AVIF, CR3, MP4, MOV, 3GP): the top-level
// boxes from the ftyp box on (from the first atom of an old QuickTime movie,
// which has none) give the length, up to the first that cannot be one; the
// movie header gives the time, a video track's header or a HEIF file's image
// properties the size; a HEIF file's Exif item and a CR3's metadata boxes
// give the camera and the times, a CR3's the orientation; a JPEG item or a
// CR3's preview is the thumbnail, a HEIF item's turn and mirroring its
// orientation.
#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "picture/iso_box.h"
#include "picture/picture_endian.h"
#include "picture/picture_measure.h"
#include "picture/tiff_ifd.h"
#include "picture/window_bytes.h"

namespace {

// The boxes that may stand at the top of a file; anything else ends it.
constexpr std::array<std::string_view, 20> kTopLevel = {"ftyp", "moov", "mdat", "free", "skip", "wide", "meta",
                                                       "uuid", "pdin", "moof", "mfra", "styp", "sidx", "ssix",
                                                       "prft", "emsg", "udta", "pnot", "junk", "PICT"};
constexpr int kMaxTopLevelBoxes = 1 << 20;
constexpr int kMaxTracks = 64;
constexpr int kMaxProperties = 1024;
constexpr uint32_t kMaxItems = 4096;

// Seconds from 1601 (FILETIME's epoch) to 1904 (the movie header's).
constexpr uint64_t kSeconds1601To1904 = 9'561'628'800;
constexpr uint64_t kFileTimeTicksPerSecond = 10'000'000;

// Canon's metadata box inside the movie box, and its preview box at the top.
constexpr std::array<uint8_t, 16> kCanonMetadataUuid = {0x85, 0xc0, 0xb6, 0x87, 0x82, 0x0f, 0x11, 0xe0,
                                                         0x81, 0x11, 0xf4, 0xce, 0x46, 0x2b, 0x6a, 0x48};
constexpr std::array<uint8_t, 16> kCanonPreviewUuid = {0xea, 0xf4, 0x2b, 0x5e, 0x1c, 0x98, 0x4b, 0x88,
                                                        0xb9, 0xfb, 0xb7, 0xdc, 0x40, 0x6e, 0x4d, 0x16};
constexpr uint64_t kUuidBytes = 16;

// The atoms at the top of an old QuickTime movie, written before the ftyp
// box existed.
constexpr std::array<std::string_view, 7> kClassicTopLevel = {"moov", "mdat", "free", "skip", "wide", "pnot", "PICT"};

bool IsTopLevel(const IsoBox& box, bool classic) {
  auto is = [&](std::string_view t) { return box.Is(t); };
  return classic ? std::any_of(kClassicTopLevel.begin(), kClassicTopLevel.end(), is)
                 : std::any_of(kTopLevel.begin(), kTopLevel.end(), is);
}

// Where one track's chunks of media data begin, as its chunk-offset table
// gives them (offsets from the file's start): the first and the last.
struct ChunkSpan {
  uint64_t first = 0;
  uint64_t last = 0;
};

uint64_t ReadSized(ByteSpan s, uint64_t at, unsigned bytes) {
  uint64_t v = 0;
  for (unsigned i = 0; i < bytes; ++i) v = v << 8 | s[at + i];
  return v;
}

// A turn and a mirroring of a picture: displayed, it is mirrored left to
// right (`mirrored`), then turned clockwise by `quarters` quarter turns.
struct HeifTransform {
  bool present = false;
  bool mirrored = false;
  unsigned quarters = 0;

  // irot: anticlockwise quarter turns.
  static HeifTransform Rotation(unsigned anticlockwise) { return {true, false, (4 - anticlockwise % 4) % 4}; }
  // imir: about the vertical axis (0: left to right) or the horizontal one
  // (1: top to bottom, a left-to-right mirroring turned by a half turn).
  static HeifTransform Mirror(unsigned axis) { return {true, true, axis == 0 ? 0u : 2u}; }
  // This transform, then `next`.
  HeifTransform Then(const HeifTransform& next) const {
    const unsigned turned = next.mirrored ? (4 - quarters) % 4 : quarters;
    return {true, mirrored != next.mirrored, (next.quarters + turned) % 4};
  }
  // As an EXIF orientation: 1 as stored, 2 mirrored, 3 a half turn, 4
  // mirrored top to bottom, 5 to 8 the quarter turns (with and without a mirroring).
  uint16_t Orientation() const {
    static constexpr uint16_t kPlain[4] = {1, 6, 3, 8};
    static constexpr uint16_t kMirrored[4] = {2, 7, 4, 5};
    return mirrored ? kMirrored[quarters % 4] : kPlain[quarters % 4];
  }
};

struct HeifTransforms {
  struct Item {
    uint32_t item;
    HeifTransform transform;
  };
  uint32_t primary = 0;
  std::vector<Item> items;

  // The orientation `item` is shown by: its own transforms, else the primary
  // item's, else as stored.
  uint16_t OrientationOf(uint32_t item) const {
    for (uint32_t wanted : {item, primary})
      for (const Item& i : items)
        if (wanted != 0 && i.item == wanted) return i.transform.Orientation();
    return 1;
  }
};

class IsoMediaReader {
 public:
  IsoMediaReader(RandomBytes& bytes, PictureInfo& info) : bytes_(bytes), info_(info) {}

  void Movie(const IsoBox& moov);
  void Meta(const IsoBox& meta);
  void CanonPreview(const IsoBox& uuid);
  // The chunks of the tracks read so far, for a file whose start is checked
  // against where its data lies; a table that cannot be read counts as one
  // outside the file.
  const std::vector<ChunkSpan>& chunks() const { return chunks_; }
  bool chunkTableUnreadable() const { return chunkTableUnreadable_; }

 private:
  void MovieHeader(const IsoBox& mvhd);
  void Track(const IsoBox& trak);
  void ChunkOffsets(const IsoBox& trak);
  void CanonMetadata(const IsoBox& uuid);
  void CanonThumbnail(const IsoBox& thmb);
  void Tiff(const IsoBox& box, uint64_t tiffStart);
  void ImageSizes(const IsoBox& iprp);
  void Items(const IsoBox& meta);
  HeifTransforms Transforms(const IsoBox& meta, const IsoBox& iprp);

  bool IsUuid(const IsoBox& box, const std::array<uint8_t, 16>& uuid) {
    const ByteSpan extended = bytes_.Get(box.Payload(), kUuidBytes);
    return box.Is("uuid") && !extended.empty() && std::equal(uuid.begin(), uuid.end(), extended.begin());
  }
  // A JPEG at `offset` of `length` bytes inside the file, taken as the
  // thumbnail when it begins as one and is the largest so far.
  void OfferJpeg(uint64_t offset, uint64_t length) {
    if (length < 4 || length <= info_.thumbnailLength || offset > bytes_.Size() || length > bytes_.Size() - offset)
      return;
    const ByteSpan start = bytes_.Get(offset, 3);
    if (start.empty() || start[0] != 0xFF || start[1] != 0xD8 || start[2] != 0xFF) return;
    info_.thumbnailOffset = offset;
    info_.thumbnailLength = length;
  }

  RandomBytes& bytes_;
  PictureInfo& info_;
  std::vector<ChunkSpan> chunks_;
  uint32_t thumbnailItem_ = 0;  // the HEIF item that became the thumbnail, 0 none
  bool chunkTableUnreadable_ = false;
};

void IsoMediaReader::Movie(const IsoBox& moov) {
  IsoBox box;
  uint64_t at = moov.Payload();
  int tracks = 0;
  for (int looked = 0; looked < kMaxProperties; ++looked) {
    if (ReadIsoBox(bytes_, at, moov.End(), box) != IsoBoxRead::Box) return;
    if (box.Is("mvhd")) MovieHeader(box);
    if (box.Is("trak") && tracks++ < kMaxTracks) {
      Track(box);
      ChunkOffsets(box);
    }
    if (IsUuid(box, kCanonMetadataUuid)) CanonMetadata(box);
    at = box.End();
  }
}

// version and flags (4 bytes), then the creation time: 32 bits in version 0,
// 64 in version 1, seconds since 1904 (UTC).
void IsoMediaReader::MovieHeader(const IsoBox& mvhd) {
  const ByteSpan head = bytes_.Get(mvhd.Payload(), 12);
  if (head.empty() || mvhd.End() - mvhd.Payload() < 12) return;
  const uint64_t seconds = head[0] == 1 ? uint64_t{be32(head, 4)} << 32 | be32(head, 8) : be32(head, 4);
  if (seconds == 0 || seconds > (UINT64_MAX / kFileTimeTicksPerSecond) - kSeconds1601To1904) return;
  info_.pictureTime = U64ToFileTime((seconds + kSeconds1601To1904) * kFileTimeTicksPerSecond);
}

// The track header's width and height (16.16 fixed point) follow its times,
// track number, duration, layer, volume and matrix: at 76 in version 0, 88 in
// version 1. The first track with a picture gives the size.
void IsoMediaReader::Track(const IsoBox& trak) {
  if (info_.width != 0) return;
  IsoBox tkhd;
  if (!FindIsoBox(bytes_, trak.Payload(), trak.End(), "tkhd", tkhd)) return;
  const ByteSpan version = bytes_.Get(tkhd.Payload(), 1);
  if (version.empty()) return;
  const uint64_t sizeAt = version[0] == 1 ? 88 : 76;
  if (tkhd.End() - tkhd.Payload() < sizeAt + 8) return;
  const ByteSpan size = bytes_.Get(tkhd.Payload() + sizeAt, 8);
  if (size.empty()) return;
  info_.width = static_cast<int32_t>(be32(size, 0) >> 16);
  info_.height = static_cast<int32_t>(be32(size, 4) >> 16);
}

// The track's chunk-offset table (trak/mdia/minf/stbl/stco, or co64 of
// 64-bit offsets): version and flags, the number of entries, the entries in
// the order of the data. A track without one (or without entries) has no
// chunks.
void IsoMediaReader::ChunkOffsets(const IsoBox& trak) {
  IsoBox mdia, minf, stbl, table;
  if (!FindIsoBox(bytes_, trak.Payload(), trak.End(), "mdia", mdia) ||
      !FindIsoBox(bytes_, mdia.Payload(), mdia.End(), "minf", minf) ||
      !FindIsoBox(bytes_, minf.Payload(), minf.End(), "stbl", stbl))
    return;
  unsigned entryBytes = 4;
  if (!FindIsoBox(bytes_, stbl.Payload(), stbl.End(), "stco", table)) {
    if (!FindIsoBox(bytes_, stbl.Payload(), stbl.End(), "co64", table)) return;
    entryBytes = 8;
  }
  const ByteSpan head = bytes_.Get(table.Payload(), 8);
  if (head.empty() || table.End() - table.Payload() < 8) {
    chunkTableUnreadable_ = true;
    return;
  }
  const uint64_t count = be32(head, 4);
  if (count == 0) return;
  if (count > (table.End() - table.Payload() - 8) / entryBytes) {
    chunkTableUnreadable_ = true;
    return;
  }
  auto entry = [&](uint64_t i, uint64_t& value) {
    const ByteSpan e = bytes_.Get(table.Payload() + 8 + i * entryBytes, entryBytes);
    if (e.empty()) return false;
    value = entryBytes == 4 ? be32(e, 0) : uint64_t{be32(e, 0)} << 32 | be32(e, 4);
    return true;
  };
  ChunkSpan span;
  if (!entry(0, span.first) || !entry(count - 1, span.last) || span.last < span.first) {
    chunkTableUnreadable_ = true;
    return;
  }
  chunks_.push_back(span);
}

// Whether the media data of an old QuickTime movie measured from this start
// is where its tracks say: every track's chunks inside one media data atom
// of the walk, the earliest chunk where a media data atom's payload begins.
// A media data atom met inside a longer movie (at a cluster boundary of a
// card) fails this: its tracks count from that movie's start.
bool ChunksInMediaData(const std::vector<ChunkSpan>& chunks, const std::vector<IsoBox>& mediaData) {
  auto inside = [&](uint64_t at) {
    return std::any_of(mediaData.begin(), mediaData.end(),
                       [&](const IsoBox& m) { return at >= m.Payload() && at < m.End(); });
  };
  uint64_t earliest = UINT64_MAX;
  for (const ChunkSpan& c : chunks) {
    if (!inside(c.first) || !inside(c.last)) return false;
    earliest = std::min(earliest, c.first);
  }
  return earliest == UINT64_MAX ||
         std::any_of(mediaData.begin(), mediaData.end(), [&](const IsoBox& m) { return m.Payload() == earliest; });
}

// CMT1 holds the TIFF header and first directory (maker, model, time), CMT2
// the Exif directory (when taken, with its own header); THMB a small JPEG.
void IsoMediaReader::CanonMetadata(const IsoBox& uuid) {
  const uint64_t first = uuid.Payload() + kUuidBytes;
  IsoBox box;
  uint64_t at = first;
  for (int looked = 0; looked < kMaxProperties; ++looked) {
    if (ReadIsoBox(bytes_, at, uuid.End(), box) != IsoBoxRead::Box) return;
    if (box.Is("CMT1") || box.Is("CMT2")) Tiff(box, box.Payload());
    if (box.Is("THMB")) CanonThumbnail(box);
    at = box.End();
  }
}

// Version and flags (4), width and height (2 each), the JPEG's length (4),
// then, after 4 more bytes in version 1, the JPEG.
void IsoMediaReader::CanonThumbnail(const IsoBox& thmb) {
  const ByteSpan head = bytes_.Get(thmb.Payload(), 12);
  if (head.empty()) return;
  const uint64_t jpegAt = thmb.Payload() + (head[0] == 1 ? 16 : 12);
  const uint64_t length = be32(head, 8);
  if (jpegAt <= thmb.End() && length <= thmb.End() - jpegAt) OfferJpeg(jpegAt, length);
}

// The preview box: the uuid, 8 bytes, then a PRVW box whose JPEG follows a
// 20-byte head that ends with its length.
void IsoMediaReader::CanonPreview(const IsoBox& uuid) {
  if (!IsUuid(uuid, kCanonPreviewUuid)) return;
  IsoBox prvw;
  if (!FindIsoBox(bytes_, uuid.Payload() + kUuidBytes + 8, uuid.End(), "PRVW", prvw)) return;
  constexpr uint64_t kHead = 20;
  const ByteSpan head = bytes_.Get(prvw.Payload(), kHead);
  if (head.empty() || prvw.End() - prvw.Payload() < kHead) return;
  const uint64_t length = be32(head, kHead - 4);
  if (length <= prvw.End() - prvw.Payload() - kHead) OfferJpeg(prvw.Payload() + kHead, length);
}

void IsoMediaReader::Tiff(const IsoBox& box, uint64_t tiffStart) {
  if (tiffStart > box.End()) return;
  WindowBytes tiff(bytes_, tiffStart, box.End() - tiffStart);
  const ByteSpan header = tiff.Get(0, 8);
  if (header.empty()) return;
  const bool bigEndian = header[0] == 'M' && header[1] == 'M';
  if (!bigEndian && !(header[0] == 'I' && header[1] == 'I')) return;
  // What the rest of the file says is not spoilt by a damaged directory here.
  PictureInfo found = info_;
  try {
    ReadIfdChain(tiff, bigEndian, ordered32(header, 4, bigEndian), found);
  } catch (const MalformedPictureException&) {
  }
  const int32_t width = info_.width, height = info_.height;
  const bool bigEndianFile = info_.bigEndian;
  const uint64_t thumbnailOffset = info_.thumbnailOffset, thumbnailLength = info_.thumbnailLength;
  info_ = found;
  // The directories of the metadata describe the camera, not the file.
  info_.width = width;
  info_.height = height;
  info_.thumbnailOffset = thumbnailOffset;
  info_.thumbnailLength = thumbnailLength;
  info_.bigEndian = bigEndianFile;
}

void IsoMediaReader::Meta(const IsoBox& meta) {
  constexpr uint64_t kFullBoxHead = 4;
  IsoBox iprp;
  const bool properties = FindIsoBox(bytes_, meta.Payload() + kFullBoxHead, meta.End(), "iprp", iprp);
  if (properties) ImageSizes(iprp);
  Items(meta);
  // A HEIF picture is turned and mirrored as its item properties say (its
  // Exif orientation only describes it): the thumbnail's own transforms, else
  // the primary item's.
  if (properties) {
    const HeifTransforms transforms = Transforms(meta, iprp);
    info_.orientation = transforms.OrientationOf(thumbnailItem_);
  }
}

// The transformative properties of the items (irot: turned anticlockwise by
// quarter turns; imir: mirrored about the vertical (0) or the horizontal (1)
// axis), each item's in the order its associations list them, and the
// primary item (pitm).
HeifTransforms IsoMediaReader::Transforms(const IsoBox& meta, const IsoBox& iprp) {
  constexpr uint64_t kFullBoxHead = 4;
  HeifTransforms transforms;
  IsoBox pitm, ipco, ipma;
  if (FindIsoBox(bytes_, meta.Payload() + kFullBoxHead, meta.End(), "pitm", pitm)) {
    const ByteSpan p = bytes_.Get(pitm.Payload(), 8);
    const uint64_t bytes = pitm.End() - pitm.Payload();
    if (!p.empty() && p[0] == 0 && bytes >= 6) transforms.primary = be16(p, 4);
    if (!p.empty() && p[0] == 1 && bytes >= 8) transforms.primary = be32(p, 4);
  }
  if (!FindIsoBox(bytes_, iprp.Payload(), iprp.End(), "ipco", ipco) ||
      !FindIsoBox(bytes_, iprp.Payload(), iprp.End(), "ipma", ipma))
    return transforms;
  // The properties by their 1-based index: a transform, or none.
  std::vector<HeifTransform> properties;
  uint64_t at = ipco.Payload();
  for (int looked = 0; looked < kMaxProperties; ++looked) {
    IsoBox box;
    if (ReadIsoBox(bytes_, at, ipco.End(), box) != IsoBoxRead::Box) break;
    at = box.End();
    HeifTransform t;
    const ByteSpan value = bytes_.Get(box.Payload(), 1);
    if (box.Is("irot") && !value.empty()) t = HeifTransform::Rotation(value[0] & 3);
    if (box.Is("imir") && !value.empty()) t = HeifTransform::Mirror(value[0] & 1);
    properties.push_back(t);
  }
  // The associations: version and flags (flag 1: 15-bit indexes), the entry
  // count, per entry the item (16 bits in version 0, else 32), the count of
  // its associations and each one's index (the top bit says "essential").
  const uint64_t ipmaBytes = ipma.End() - ipma.Payload();
  const ByteSpan read = bytes_.Get(ipma.Payload(), static_cast<size_t>(std::min<uint64_t>(ipmaBytes, 1u << 20)));
  if (read.size() < 8) return transforms;
  const std::vector<uint8_t> copy(read.begin(), read.end());
  const ByteSpan a(copy);
  const uint8_t version = a[0];
  const bool wideIndexes = (a[3] & 1) != 0;
  const uint32_t entries = be32(a, 4);
  uint64_t p = 8;
  for (uint32_t e = 0; e < entries && e < kMaxItems; ++e) {
    const unsigned itemBytes = version < 1 ? 2 : 4;
    if (!Fits(a, p, itemBytes + 1)) break;
    const uint32_t item = version < 1 ? be16(a, p) : be32(a, p);
    p += itemBytes;
    const uint8_t count = a[p++];
    const unsigned indexBytes = wideIndexes ? 2 : 1;
    if (!Fits(a, p, uint64_t{count} * indexBytes)) break;
    HeifTransform combined;
    bool any = false;
    for (unsigned k = 0; k < count; ++k, p += indexBytes) {
      const uint32_t index = wideIndexes ? be16(a, p) & 0x7FFF : a[p] & 0x7F;
      if (index == 0 || index > properties.size() || !properties[index - 1].present) continue;
      combined = combined.Then(properties[index - 1]);
      any = true;
    }
    if (any && transforms.items.size() < kMaxItems) transforms.items.push_back({item, combined});
  }
  return transforms;
}

// The largest image-spatial-extents property (the whole picture rather than
// one of its tiles or its thumbnail): version and flags, width, height.
void IsoMediaReader::ImageSizes(const IsoBox& iprp) {
  IsoBox ipco;
  if (!FindIsoBox(bytes_, iprp.Payload(), iprp.End(), "ipco", ipco)) return;
  uint64_t at = ipco.Payload();
  uint64_t largest = 0;
  for (int looked = 0; looked < kMaxProperties; ++looked) {
    IsoBox box;
    if (ReadIsoBox(bytes_, at, ipco.End(), box) != IsoBoxRead::Box) return;
    at = box.End();
    if (!box.Is("ispe") || box.End() - box.Payload() < 12) continue;
    const ByteSpan ispe = bytes_.Get(box.Payload(), 12);
    if (ispe.empty()) continue;
    const uint32_t width = be32(ispe, 4), height = be32(ispe, 8);
    if (uint64_t{width} * height > largest && width <= INT32_MAX && height <= INT32_MAX) {
      largest = uint64_t{width} * height;
      info_.width = static_cast<int32_t>(width);
      info_.height = static_cast<int32_t>(height);
    }
  }
}

// The items of a HEIF file: the item information box names each item's
// type, the item location box says where its bytes lie. An "Exif" item
// (a 32-bit offset to its TIFF header, then the TIFF data) gives the camera
// and times; a "jpeg" item can be the thumbnail.
void IsoMediaReader::Items(const IsoBox& meta) {
  constexpr uint64_t kFullBoxHead = 4;
  IsoBox iinf, iloc;
  if (!FindIsoBox(bytes_, meta.Payload() + kFullBoxHead, meta.End(), "iinf", iinf) ||
      !FindIsoBox(bytes_, meta.Payload() + kFullBoxHead, meta.End(), "iloc", iloc))
    return;

  // Item numbers of the Exif and JPEG items.
  uint32_t exifItem = 0;
  uint32_t jpegItems[8] = {};
  size_t jpegCount = 0;
  const ByteSpan iinfHead = bytes_.Get(iinf.Payload(), 8);
  if (iinfHead.empty()) return;
  uint64_t at = iinf.Payload() + (iinfHead[0] == 0 ? 6 : 8);
  for (int looked = 0; looked < static_cast<int>(kMaxItems); ++looked) {
    IsoBox infe;
    if (ReadIsoBox(bytes_, at, iinf.End(), infe) != IsoBoxRead::Box) break;
    at = infe.End();
    const ByteSpan e = bytes_.Get(infe.Payload(), std::min<uint64_t>(infe.End() - infe.Payload(), 14));
    if (!infe.Is("infe") || e.size() < 12 || e[0] < 2) continue;
    // version 2: item number (16 bits), protection (16), type; version 3: number (32), ...
    const uint32_t item = e[0] == 2 ? be16(e, 4) : be32(e, 4);
    const uint64_t typeAt = e[0] == 2 ? 8 : 10;
    if (!Fits(e, typeAt, 4)) continue;
    const std::string_view type(reinterpret_cast<const char*>(e.data() + typeAt), 4);
    if (type == "Exif" && exifItem == 0) exifItem = item;
    if (type == "jpeg" && jpegCount < std::size(jpegItems)) jpegItems[jpegCount++] = item;
  }
  if (exifItem == 0 && jpegCount == 0) return;

  // The location box: version and flags, the sizes of its fields (4 bits
  // each), the item count, and per item its number, construction method
  // (versions 1 and 2), data reference, base offset and extents.
  // A copy: the reads of the items below replace what Get returned.
  const uint64_t ilocBytes = iloc.End() - iloc.Payload();
  const ByteSpan read = bytes_.Get(iloc.Payload(), static_cast<size_t>(std::min<uint64_t>(ilocBytes, 1u << 20)));
  if (read.size() < 8) return;
  const std::vector<uint8_t> copy(read.begin(), read.end());
  const ByteSpan loc(copy);
  const uint8_t version = loc[0];
  const unsigned offsetSize = loc[4] >> 4, lengthSize = loc[4] & 15, baseSize = loc[5] >> 4;
  const unsigned indexSize = (version == 1 || version == 2) ? loc[5] & 15 : 0;
  auto validSize = [](unsigned s) { return s == 0 || s == 4 || s == 8; };
  if (version > 2 || !validSize(offsetSize) || !validSize(lengthSize) || !validSize(baseSize) || !validSize(indexSize))
    return;
  uint64_t p = 6;
  if (!Fits(loc, p, version < 2 ? 2 : 4)) return;
  const uint32_t count = version < 2 ? be16(loc, p) : be32(loc, p);
  p += version < 2 ? 2 : 4;
  for (uint32_t i = 0; i < count && i < kMaxItems; ++i) {
    const unsigned itemBytes = version < 2 ? 2 : 4;
    if (!Fits(loc, p, itemBytes + (version >= 1 ? 2 : 0) + 2 + baseSize + 2)) return;
    const uint32_t item = static_cast<uint32_t>(ReadSized(loc, p, itemBytes));
    p += itemBytes;
    unsigned method = 0;
    if (version >= 1) {
      method = be16(loc, p) & 15;
      p += 2;
    }
    p += 2;  // data reference
    const uint64_t base = ReadSized(loc, p, baseSize);
    p += baseSize;
    const uint16_t extents = be16(loc, p);
    p += 2;
    const uint64_t extentBytes = uint64_t{indexSize} + offsetSize + lengthSize;
    if (!Fits(loc, p, extentBytes * extents)) return;
    const uint64_t first = p;
    p += extentBytes * extents;
    // Only an item of one extent stored in the file itself is read.
    if (method != 0 || extents != 1) continue;
    const uint64_t offset = ReadSized(loc, first + indexSize, offsetSize);
    const uint64_t length = ReadSized(loc, first + indexSize + offsetSize, lengthSize);
    if (base > UINT64_MAX - offset) continue;
    const uint64_t start = base + offset;
    if (start > bytes_.Size() || length > bytes_.Size() - start || length < 4) continue;
    if (item == exifItem) {
      const ByteSpan skip = bytes_.Get(start, 4);
      if (skip.empty() || be32(skip, 0) > length - 4) continue;
      IsoBox exif;
      exif.offset = start;
      exif.headerBytes = 0;
      exif.size = length;
      Tiff(exif, start + 4 + be32(skip, 0));
    }
    if (std::find(jpegItems, jpegItems + jpegCount, item) != jpegItems + jpegCount) {
      const uint64_t before = info_.thumbnailLength;
      OfferJpeg(start, length);
      if (info_.thumbnailLength != before) thumbnailItem_ = item;
    }
  }
}

}  // namespace

void MeasureIsoMedia(PictureBytes& bytes, PictureInfo& info, bool sourceIsFile) {
  info.bigEndian = true;
  IsoMediaReader reader(bytes, info);
  const uint64_t size = bytes.Size();
  uint64_t at = 0;
  bool described = false;  // a movie or metadata box: what makes the file usable
  // An old QuickTime movie has no ftyp box: its atoms from the first on, of
  // the kinds such a movie has, with a movie atom among them.
  bool classic = false;
  bool movie = false;
  std::vector<IsoBox> mediaData;
  for (int n = 0; n < kMaxTopLevelBoxes; ++n) {
    IsoBox box;
    const IsoBoxRead read = ReadIsoBox(bytes, at, size, box);
    if (read == IsoBoxRead::End || read == IsoBoxRead::NotABox) break;
    if (n == 0) {
      classic = read == IsoBoxRead::Box && info.kind == ContentMov && IsTopLevel(box, true);
      if (!classic && (read != IsoBoxRead::Box || !box.Is("ftyp"))) throw MalformedPictureException(picture_error::kInvalidMedia);
    }
    if (read == IsoBoxRead::Unreadable) {
      info.pictureLength = at;
      throw MalformedPictureException(picture_error::kUnreadable);
    }
    if (!IsTopLevel(box, classic)) break;
    if (read == IsoBoxRead::Truncated && classic && !movie) {
      // The atoms of an old movie that runs past the data before its movie
      // atom: nothing tells them from bytes that only look like them.
      info.pictureLength = 0;
      info.notAPicture = true;
      throw MalformedPictureException(picture_error::kNotAMovieStart);
    }
    if (read == IsoBoxRead::Truncated) {
      // Cut short by the end of the data: what there is, damaged.
      info.pictureLength = size;
      info.damagedAt = std::max<uint64_t>(size, 1);
      throw MalformedPictureException(picture_error::kPastEnd);
    }
    if (box.toEnd && !sourceIsFile) {
      // A box that runs to the end of the file, where the file's end is not
      // known (a camera stopped while writing it): the boxes before it,
      // damaged, rather than the rest of the volume.
      info.pictureLength = at;
      throw MalformedPictureException(picture_error::kOpenEnded);
    }
    if (box.Is("moov")) reader.Movie(box);
    if (box.Is("meta")) reader.Meta(box);
    if (box.Is("uuid")) reader.CanonPreview(box);
    described = described || box.Is("moov") || box.Is("meta") || box.Is("moof");
    movie = movie || box.Is("moov");
    if (box.Is("mdat") && mediaData.size() < kMaxTracks) mediaData.push_back(box);
    at = box.End();
  }
  if (classic && (!movie || reader.chunkTableUnreadable() || !ChunksInMediaData(reader.chunks(), mediaData))) {
    // Atoms that only look like a movie's start: nothing of them is a movie.
    info.pictureLength = 0;
    info.notAPicture = true;
    throw MalformedPictureException(picture_error::kNotAMovieStart);
  }
  info.pictureLength = at;
  if (!described) throw MalformedPictureException(picture_error::kNoMediaDescription);
}
