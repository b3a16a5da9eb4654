// Recognising a cluster's content by its first bytes, and a file's by its extension.
#include "base/content_kind.h"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "base/utf8_chars.h"

namespace {

// The classifier looks at bytes 0 to 42 at most.
constexpr size_t kBytesLooked = 43;

// The first bytes of a cluster, of which only those the span holds can match.
class Head {
 public:
  explicit Head(ByteSpan cluster) : bytes_(cluster.first(std::min(cluster.size(), kBytesLooked))) {}

  // True when the bytes from `offset` on are `expected` (all inside the span).
  bool Is(size_t offset, std::initializer_list<uint8_t> expected) const {
    if (!Fits(bytes_, offset, expected.size())) return false;
    size_t i = offset;
    for (uint8_t b : expected)
      if (bytes_[i++] != b) return false;
    return true;
  }
  bool IsText(size_t offset, std::string_view text) const {
    if (!Fits(bytes_, offset, text.size())) return false;
    return std::equal(text.begin(), text.end(), bytes_.begin() + offset,
                      [](char c, uint8_t b) { return static_cast<uint8_t>(c) == b; });
  }
  bool Has(size_t offset) const { return offset < bytes_.size(); }
  uint8_t At(size_t offset) const { return le8(bytes_, offset); }
  uint16_t Word(size_t offset) const { return le16(bytes_, offset); }
  bool HasWord(size_t offset) const { return Fits(bytes_, offset, 2); }
  ByteSpan bytes() const { return bytes_; }

 private:
  ByteSpan bytes_;
};

bool IsFatDirectory(const Head& h) {
  return h.IsText(0, ".          ") && h.IsText(32, "..         ");
}

bool IsXml(const Head& h) { return h.IsText(0, "<?xml ") || h.IsText(0, "<schema") || h.IsText(0, "<xml "); }

bool IsHtml(const Head& h) {
  return h.IsText(0, "<HTML") || h.IsText(0, "<html") || h.IsText(0, "<!DOCTYPE HTML") || h.IsText(0, "<HEAD>");
}

bool IsPng(const Head& h) { return h.Is(0, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0x00}); }

bool IsGif(const Head& h) {
  return h.IsText(0, "GIF8") && (h.Is(4, {'9'}) || h.Is(4, {'7'})) && h.Is(5, {'a'});
}

bool IsPsd(const Head& h) { return h.Is(0, {'8', 'B', 'P', 'S', 0x00, 0x01}); }

// The sizes of the information headers Windows and OS/2 bitmaps are written
// with: the core header, the information header and its versions 2 to 5, the
// OS/2 2.x header.
bool IsBmpInfoHeaderSize(uint8_t size) {
  return size == 12 || size == 40 || size == 52 || size == 56 || size == 64 || size == 108 || size == 124;
}

// A BMP file header followed by an information header of a known size.
bool IsBmp(const Head& h) {
  return h.IsText(0, "BM") && h.Is(6, {0, 0, 0, 0}) && h.Has(14) && IsBmpInfoHeaderSize(h.At(14)) &&
         h.Is(15, {0, 0, 0}) && h.Is(13, {0}) && !h.Is(10, {0, 0, 0});
}

// A raw file of the TIFF family with a signature of its own: CR2 ("II*",
// then "CR" 2 at byte 8), ORF ("IIRO", "IIRS", "MMOR"), RW2 ("IIU").
ContentKind TiffFamilyRaw(const Head& h) {
  if (h.Is(0, {'I', 'I', '*', 0x00}) && h.Is(8, {'C', 'R', 0x02})) return ContentCr2;
  if (h.IsText(0, "IIRO") || h.IsText(0, "IIRS") || h.IsText(0, "MMOR")) return ContentOrf;
  if (h.Is(0, {'I', 'I', 'U', 0x00})) return ContentRw2;
  return ContentOther;
}

// An ISO base media file begins with its ftyp box: a 32-bit big-endian size
// (16 bytes and whole brands, at most a few kilobytes), "ftyp", the major
// brand, a minor version and the compatible brands.
constexpr size_t kFtypMinBytes = 16;
constexpr uint32_t kFtypMaxBytes = 4096;

ContentKind IsoMedia(ByteSpan bytes, const Head& h) {
  if (!h.IsText(4, "ftyp") || !Fits(bytes, 0, kFtypMinBytes)) return ContentOther;
  const uint32_t size = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
                        static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
  if (size < kFtypMinBytes || size > kFtypMaxBytes || size % 4 != 0) return ContentOther;
  const size_t brandsEnd = std::min<size_t>({size, bytes.size(), kBytesLooked});
  const size_t compatibleEnd = kFtypMinBytes + (brandsEnd - kFtypMinBytes) / 4 * 4;
  return IsoMediaKind(bytes.subspan(8, 4), bytes.subspan(kFtypMinBytes, compatibleEnd - kFtypMinBytes));
}

// An old QuickTime movie, written before the ftyp box existed, begins with
// one of the atoms such a movie has at its top, each with a size that atom
// can have: the movie atom with its header atom first (or compressed), the
// media data, a "wide" placeholder followed by the media data, free space
// followed by another of these atoms, or a preview ("pnot", 20 bytes).
bool IsClassicQuickTime(const Head& h) {
  auto size = [&](size_t at) {
    return uint32_t{h.At(at)} << 24 | uint32_t{h.At(at + 1)} << 16 | uint32_t{h.At(at + 2)} << 8 | h.At(at + 3);
  };
  auto atomAt = [&](size_t at) {
    if (!Fits(h.bytes(), at, 8)) return false;
    const uint32_t s = size(at);
    return (s >= 8 || s == 1) && (h.IsText(at + 4, "moov") || h.IsText(at + 4, "mdat") || h.IsText(at + 4, "wide") ||
                                  h.IsText(at + 4, "free") || h.IsText(at + 4, "skip") || h.IsText(at + 4, "pnot"));
  };
  if (!Fits(h.bytes(), 0, 16)) return false;
  const uint32_t first = size(0);
  if (h.IsText(4, "moov")) {
    // The movie header: version 0 (100 bytes of fields) or 1 (112).
    if (!h.Has(16)) return false;
    const uint32_t header = size(8);
    return first >= 16 + 100 && ((h.IsText(12, "mvhd") && ((header == 108 && h.At(16) == 0) || (header == 120 && h.At(16) == 1))) ||
                                 (h.IsText(12, "cmov") && header >= 16 && header <= first - 8));
  }
  if (h.IsText(4, "mdat")) return first >= 16 || (first == 1 && (size(8) != 0 || size(12) >= 24));
  if (h.IsText(4, "wide")) return first == 8 && atomAt(8) && h.IsText(12, "mdat");
  if (h.IsText(4, "pnot")) return first == 20 && Fits(h.bytes(), 20, 8) && (atomAt(20) || h.IsText(24, "PICT"));
  if (h.IsText(4, "free") || h.IsText(4, "skip")) return first >= 8 && (!Fits(h.bytes(), first, 8) || atomAt(first));
  return false;
}

bool IsAvi(const Head& h) { return h.IsText(0, "RIFF") && h.IsText(8, "AVI "); }

bool IsRaf(const Head& h) { return h.IsText(0, "FUJIFILMCCD-RAW "); }

bool IsOleDocument(const Head& h) { return h.Is(0, {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 0x00}); }

// After FF D8 FF, any marker a JPEG may begin with, with a length that
// segment can have: an application segment (APP0 to APP15, JFIF, Exif, XMP,
// ICC profile first), a comment, quantisation or Huffman tables, a restart
// interval or arithmetic-coding conditioning, a frame header.
bool IsJpeg(const Head& h) {
  if (!h.HasWord(4)) return false;
  const uint8_t code = h.At(3);
  const uint32_t length = uint32_t{h.At(4)} << 8 | h.At(5);
  if (code >= 0xE0 && code <= 0xEF) return length >= 2;
  if (code == 0xFE) return length >= 2;
  if (code == 0xDB) return length >= 2 + 65;  // one table of 8-bit values at least
  if (code == 0xC4) return length >= 2 + 17;  // one table's counts at least
  if (code == 0xDD) return length == 4;
  if (code == 0xCC) return length >= 4 && (length - 2) % 2 == 0;
  if (code >= 0xC0 && code <= 0xCF && code != 0xC8) return length >= 8 + 3 && (length - 8) % 3 == 0;
  return false;
}

// The NTFS record header fields the classifier looks at (the record layout
// itself is ntfs/ntfs_layout.h, above this folder).
constexpr size_t kRecordSignature = 0x00;       // 4 bytes: "FILE"
constexpr size_t kRecordFixupOffset = 0x04;     // 2: offset of the update-sequence array
constexpr size_t kRecordFixupCount = 0x06;      // 2: entries of that array
constexpr size_t kRecordFirstAttribute = 0x14;  // 2: offset of the first attribute
constexpr uint16_t kMaxFirstAttributeOffset = 1024;
constexpr uint16_t kFixupOffsetOld = 42;
constexpr uint16_t kFixupOffsetNew = 48;

// "FILE", the first attribute at most 1024 bytes in, the update sequence at
// 0x2A or 0x30, and a non-zero update-sequence count.
bool IsMftRecord(const Head& h) {
  if (!h.IsText(kRecordSignature, "FILE") || !h.HasWord(kRecordFirstAttribute)) return false;
  const uint16_t fixupOffset = h.Word(kRecordFixupOffset);
  return h.Word(kRecordFirstAttribute) <= kMaxFirstAttributeOffset &&
         (fixupOffset == kFixupOffsetOld || fixupOffset == kFixupOffsetNew) && h.Word(kRecordFixupCount) != 0;
}

bool BrandIs(ByteSpan brand, std::string_view text) {
  return brand.size() == 4 && std::equal(text.begin(), text.end(), brand.begin(),
                                         [](char c, uint8_t b) { return static_cast<uint8_t>(c) == b; });
}

bool AnyBrand(ByteSpan brands, std::initializer_list<std::string_view> wanted) {
  for (size_t at = 0; at + 4 <= brands.size(); at += 4)
    for (std::string_view w : wanted)
      if (BrandIs(brands.subspan(at, 4), w)) return true;
  return false;
}

}  // namespace

ContentKind IsoMediaKind(ByteSpan major, ByteSpan compatible) {
  if (major.size() != 4) return ContentOther;
  const std::initializer_list<std::string_view> heic = {"heic", "heix", "heim", "heis", "hevc", "hevx"};
  const std::initializer_list<std::string_view> avif = {"avif", "avis"};
  const std::initializer_list<std::string_view> mp4 = {"isom", "iso2", "iso3", "iso4", "iso5", "iso6", "mp41",
                                                       "mp42", "avc1", "mp71", "M4V ", "M4VH", "M4VP", "dash",
                                                       "f4v ", "mmp4", "MSNV", "XAVC"};
  if (AnyBrand(major, heic)) return ContentHeic;
  if (AnyBrand(major, avif)) return ContentAvif;
  if (AnyBrand(major, {"mif1", "msf1", "mif2"})) {
    // A generic image file: the codec's brand among the compatible ones names it.
    if (AnyBrand(compatible, avif)) return ContentAvif;
    if (AnyBrand(compatible, heic)) return ContentHeic;
    return ContentHeif;
  }
  if (BrandIs(major, "crx ")) return ContentCr3;
  if (BrandIs(major, "qt  ")) return ContentMov;
  if (major[0] == '3' && major[1] == 'g' && (major[2] == 'p' || major[2] == 'g' || major[2] == 'e' ||
                                             major[2] == 's' || major[2] == '2'))
    return Content3gp;
  if (AnyBrand(major, mp4)) return ContentMp4;
  return ContentOther;
}

ContentKind ClassifyContent(ByteSpan cluster) {
  if (cluster.empty()) return ContentOther;
  const Head h(cluster);
  if (IsFatDirectory(h)) return ContentFatDirectory;
  if (IsXml(h)) return ContentXml;
  if (IsHtml(h)) return ContentHtml;
  if (const ContentKind raw = TiffFamilyRaw(h); raw != ContentOther) return raw;
  if (h.Is(0, {'I', 'I', '*', 0x00})) return ContentTiff;
  if (h.Is(0, {'M', 'M', 0x00, '*'})) return ContentTiff;
  if (IsPng(h)) return ContentPng;
  if (IsGif(h)) return ContentGif;
  if (IsPsd(h)) return ContentPsd;
  if (IsBmp(h)) return ContentBmp;
  if (const ContentKind media = IsoMedia(h.bytes(), h); media != ContentOther) return media;
  if (IsClassicQuickTime(h)) return ContentMov;
  if (IsAvi(h)) return ContentAvi;
  if (IsRaf(h)) return ContentRaf;
  if (IsOleDocument(h)) return ContentOleDocument;
  if (h.Is(0, {0xFF, 0xD8, 0xFF})) return IsJpeg(h) ? ContentJpeg : ContentOther;
  if (h.Is(0, {'P', 'K', 0x03, 0x04})) return ContentZip;
  if (IsMftRecord(h)) return ContentMftRecord;
  if (h.Is(0, {0x0D, 0x0A})) return ContentText;
  if (h.IsText(0, "MZ")) return ContentExecutable;
  return ContentOther;
}

namespace {

struct ExtensionKind {
  std::string_view extension;  // upper case
  ContentKind kind;
};

constexpr std::array<ExtensionKind, 34> kThreeLetter = {{
    {"TXT", ContentText},  {"INI", ContentText},       {"HTM", ContentHtml},       {"XML", ContentXml},
    {"ZIP", ContentZip},   {"EXE", ContentExecutable}, {"DLL", ContentExecutable}, {"VXD", ContentExecutable},
    {"JPG", ContentJpeg},  {"TIF", ContentTiff},       {"NEF", ContentTiff},       {"PNG", ContentPng},
    {"GIF", ContentGif},   {"PSD", ContentPsd},        {"BMP", ContentBmp},        {"DOC", ContentOleDocument},
    {"DOT", ContentOleDocument}, {"XLS", ContentOleDocument}, {"PPT", ContentOleDocument},
    {"WRI", ContentOleDocument}, {"MIX", ContentOleDocument},
    {"DNG", ContentTiff},  {"ARW", ContentTiff},       {"PEF", ContentTiff},       {"CR2", ContentCr2},
    {"ORF", ContentOrf},   {"RW2", ContentRw2},        {"RAF", ContentRaf},        {"CR3", ContentCr3},
    {"MP4", ContentMp4},   {"MOV", ContentMov},        {"3GP", Content3gp},        {"AVI", ContentAvi},
    {"M4V", ContentMp4},
}};

constexpr std::array<ExtensionKind, 7> kFourLetter = {{
    {"HTML", ContentHtml}, {"TIFF", ContentTiff}, {"JPEG", ContentJpeg}, {"TEXT", ContentText},
    {"HEIC", ContentHeic}, {"HEIF", ContentHeif}, {"AVIF", ContentAvif},
}};

template <size_t N>
ContentKind Lookup(const std::array<ExtensionKind, N>& table, std::string_view extension) {
  for (const ExtensionKind& e : table)
    if (EqualsIgnoringAsciiCase(e.extension, extension)) return e.kind;
  return ContentOther;
}

}  // namespace

// Positions count bytes: every extension in the tables is ASCII, so a name
// matches by bytes exactly when it matches by characters.
ContentKind ContentKindFromExtension(std::string_view name) {
  const size_t n = name.size();
  if (n < 5) return ContentOther;
  if (name[n - 4] == '.') return Lookup(kThreeLetter, name.substr(n - 3));
  if (n >= 6 && name[n - 5] == '.') return Lookup(kFourLetter, name.substr(n - 4));
  return ContentOther;
}
