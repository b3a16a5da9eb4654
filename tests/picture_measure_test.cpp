// Measuring each kind of picture from memory, over pictures built here byte by
// byte: exact lengths, sizes, names, the limits, and damaged copies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "picture/malformed_picture.h"
#include "picture/png_crc.h"
#include "picture_test_support.h"

using namespace picture_test;

namespace {

// ---- PNG ----

std::vector<uint8_t> Chunk(const char* type, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> typeAndData = Cat({Text(type), data});
  return Cat({Be32(static_cast<uint32_t>(data.size())), typeAndData, Be32(PngCrc32(typeAndData))});
}

const std::vector<uint8_t> kPngSignature = Hex("89504E470D0A1A0A");
const std::vector<uint8_t> kIhdr = Chunk("IHDR", Hex("00000140 000000F0 08 02 00 00 00"));  // 320 x 240
const std::vector<uint8_t> kText = Chunk("tEXt", Text(std::string("Comment\0made here", 17)));
const std::vector<uint8_t> kIdat = Chunk("IDAT", std::vector<uint8_t>(3000, 0x5A));
const std::vector<uint8_t> kIend = Chunk("IEND", {});

TEST(PngCrc, FoldedAndTableCrcAgreeAtEveryLengthAndAlignment) {
  std::vector<uint8_t> bytes(5000);
  uint32_t x = 12345;
  for (uint8_t& b : bytes) b = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 16);
  for (size_t start = 0; start < 17; ++start)
    for (size_t length = 0; length + start <= 1200; length += (length < 300 ? 1 : 37)) {
      const ByteSpan part = ByteSpan(bytes).subspan(start, length);
      ASSERT_EQ(PngCrc32(part, 0x1234567u), PngCrc32ByTable(part, 0x1234567u)) << start << " " << length;
    }
  EXPECT_EQ(PngCrc32(bytes), PngCrc32ByTable(bytes));
  EXPECT_EQ(PngCrc32(std::vector<uint8_t>(4096, 0xFF)), PngCrc32ByTable(std::vector<uint8_t>(4096, 0xFF)));
}

TEST(PngCrc, KnownValues) {
  EXPECT_EQ(PngCrc32(Text("123456789")), 0xCBF43926u);
  EXPECT_EQ(PngCrc32(Text("IEND")), 0xAE426082u);
  EXPECT_EQ(PngCrc32({}), 0u);
  // In pieces as in one go, at every split.
  const std::vector<uint8_t> bytes = Text("The quick brown fox jumps over the lazy dog, twice over.");
  for (size_t split = 0; split <= bytes.size(); ++split) {
    const ByteSpan all(bytes);
    EXPECT_EQ(PngCrc32(all.subspan(split), PngCrc32(all.first(split))), PngCrc32(all)) << split;
  }
}

TEST(MeasurePng, ChunksUpToIendAndTheFirstBadCrc) {
  const std::vector<uint8_t> png = Cat({kPngSignature, kIhdr, kText, kIdat, kIend});
  Outcome o = AnalyzeBytes(Cat({png, Hex("DEADBEEF 00000000")}));
  EXPECT_EQ(o.error, "");
  EXPECT_EQ(o.info.kind, ContentPng);
  EXPECT_EQ(o.info.pictureLength, png.size());
  EXPECT_EQ(o.info.damagedAt, 0u);
  EXPECT_EQ(o.info.width, 320);
  EXPECT_EQ(o.info.height, 240);
  EXPECT_TRUE(o.info.bigEndian);

  // An IEND whose CRC is wrong still ends the picture after it: all of it is there.
  std::vector<uint8_t> bad = png;
  bad.back() ^= 0xFF;
  o = AnalyzeBytes(bad);
  EXPECT_EQ(o.error, "");
  EXPECT_EQ(o.info.pictureLength, png.size());

  // A walk that stops before IEND ends the picture where the first chunk that
  // is not sound begins, and the picture is damaged there.
  const uint64_t afterIhdr = kPngSignature.size() + kIhdr.size();
  const uint64_t afterText = afterIhdr + kText.size();
  std::vector<uint8_t> wrongCrc = png;
  wrongCrc[afterText - 1] ^= 1;  // the second chunk's CRC
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    uint64_t end;
  } broken[] = {
      {"a wrong CRC", wrongCrc, afterIhdr},
      {"cut inside the IDAT", std::vector<uint8_t>(png.begin(), png.begin() + static_cast<ptrdiff_t>(afterText + 100)), afterText},
      {"a chunk length above 2^31 - 1", Cat({kPngSignature, kIhdr, Hex("80000000"), Text("IDAT"), kIend}), afterIhdr},
      {"no IEND, zeros after", Cat({kPngSignature, kIhdr, kIdat, std::vector<uint8_t>(5000, 0)}), afterIhdr + kIdat.size()},
  };
  for (const auto& c : broken) {
    o = AnalyzeBytes(c.bytes);
    EXPECT_EQ(o.error, picture_error::kPngBroken) << c.what;
    EXPECT_EQ(o.info.pictureLength, c.end) << c.what;
    EXPECT_EQ(o.info.damagedAt, c.end) << c.what;
  }
}

TEST(MeasurePng, ChunksPastTheWindowAndLongerThanItAreMeasured) {
  std::vector<uint8_t> png = kPngSignature;
  png = Cat({png, kIhdr});
  for (int i = 0; i < 10; ++i) png = Cat({png, kIdat});
  png = Cat({png, kIend});
  for (size_t window : {64u << 10, 16u << 10, 4u << 10}) {
    const Outcome o = AnalyzeBytes(png, 512, window);
    EXPECT_EQ(o.info.pictureLength, png.size()) << window;
    EXPECT_EQ(o.windowCapacity, window);
    EXPECT_LE(o.bytesRead, png.size() + window) << window;
  }
  // One chunk of 40,000 bytes through a window of 4 KiB: its CRC is
  // computed a window at a time; a wrong one still ends the picture before it.
  std::vector<uint8_t> data = Cat({Text("IDAT"), std::vector<uint8_t>(40000, 0x5A)});
  const std::vector<uint8_t> chunk = Cat({Be32(40000), data, Be32(PngCrc32(data))});
  const std::vector<uint8_t> big = Cat({kPngSignature, kIhdr, chunk, kIend});
  EXPECT_EQ(AnalyzeBytes(big, 512, 4u << 10).info.pictureLength, big.size());
  std::vector<uint8_t> wrong = big;
  wrong[kPngSignature.size() + kIhdr.size() + 20000] ^= 1;
  EXPECT_EQ(AnalyzeBytes(wrong, 512, 4u << 10).info.pictureLength, kPngSignature.size() + kIhdr.size());
}

// ---- GIF ----

// A GIF89a of 120 x 90 with a 256-colour global table, a graphic-control
// extension, a comment holding ',' and one image with a local table.
std::vector<uint8_t> Gif(int images, bool trailer = true) {
  std::vector<uint8_t> gif = Cat({Text("GIF89a"), Hex("7800 5A00 F7 00 00"), std::vector<uint8_t>(768, 0x11)});
  gif = Cat({gif, Hex("21 F9 04 00 0000 00 00"), Hex("21 FE 05"), Text("a,b,c"), Hex("00")});
  for (int i = 0; i < images; ++i) {
    gif = Cat({gif, Hex("2C 0000 0000 7800 5A00 87"), std::vector<uint8_t>(768, 0x22), Hex("08")});
    for (int b = 0; b < 40; ++b) gif = Cat({gif, Hex("FF"), std::vector<uint8_t>(255, 0x2C)});
    gif = Cat({gif, Hex("10"), std::vector<uint8_t>(16, 0x3B), Hex("00")});
  }
  if (trailer) gif.push_back(0x3B);
  return gif;
}

TEST(MeasureGif, BlocksUpToTheTrailer) {
  for (int images : {1, 3}) {
    const std::vector<uint8_t> gif = Gif(images);
    const Outcome o = AnalyzeBytes(Cat({gif, std::vector<uint8_t>(3000, 0x3B)}));
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.info.kind, ContentGif);
    EXPECT_EQ(o.info.pictureLength, gif.size()) << images;
    EXPECT_EQ(o.info.width, 120);
    EXPECT_EQ(o.info.height, 90);
  }
  // The header with its 256-colour table is 781 bytes; an image with a local
  // table of 768 bytes: header, extensions, descriptor, table, code size, data.
  const size_t extensions = 8 + 3 + 5 + 1;
  const size_t image = 10 + 768 + 1 + 40 * 256 + 17 + 1;
  EXPECT_EQ(Gif(1).size(), 781 + extensions + image + 1);
}

TEST(MeasureGif, CutAndDamagedGifs) {
  const std::vector<uint8_t> one = Gif(1, false);
  const std::vector<uint8_t> three = Gif(3);
  // No trailer: measured to the end of the last whole block.
  Outcome o = AnalyzeBytes(Cat({one, Hex("00 00 00")}));
  EXPECT_EQ(o.error, "");
  EXPECT_EQ(o.info.pictureLength, one.size());
  // Cut inside the third image: the first two are whole.
  const size_t imageBytes = (three.size() - 1 - one.size()) / 2;
  o = AnalyzeBytes(std::vector<uint8_t>(three.begin(), three.end() - 200));
  EXPECT_EQ(o.error, "");
  EXPECT_EQ(o.info.pictureLength, one.size() + imageBytes);
  // Cut inside the first image, or no block where one must begin.
  o = AnalyzeBytes(std::vector<uint8_t>(one.begin(), one.end() - 300));
  EXPECT_EQ(o.error, "Premature EOF in GIF file");
  std::vector<uint8_t> bad = one;
  bad[781] = 0x00;
  EXPECT_EQ(AnalyzeBytes(bad).error, "invalid GIF");
  // A GIF87a without tables.
  const std::vector<uint8_t> gif87 = Cat({Text("GIF87a"), Hex("0200 0300 00 00 00 2C 0000 0000 0200 0300 00 02 02 4C01 00 3B")});
  o = AnalyzeBytes(gif87);
  EXPECT_EQ(o.info.pictureLength, gif87.size());
  EXPECT_EQ(o.info.width, 2);
  EXPECT_EQ(o.info.height, 3);
}

// ---- PSD ----

std::vector<uint8_t> Resource(uint16_t id, const std::vector<uint8_t>& data, const std::string& name = "") {
  std::vector<uint8_t> pascal = {static_cast<uint8_t>(name.size())};
  pascal.insert(pascal.end(), name.begin(), name.end());
  if (pascal.size() % 2) pascal.push_back(0);
  std::vector<uint8_t> block = Cat({Text("8BIM"), Be16(id), pascal, Be32(static_cast<uint32_t>(data.size())), data});
  if (data.size() % 2) block.push_back(0);
  return block;
}

std::vector<uint8_t> SlicesData(const std::u16string& name, uint32_t version = 6) {
  std::vector<uint8_t> data = Cat({Be32(version), std::vector<uint8_t>(16, 0), Be32(static_cast<uint32_t>(name.size()))});
  for (char16_t c : name) data = Cat({data, Be16(c)});
  return Cat({data, std::vector<uint8_t>(20, 0)});
}

const std::vector<uint8_t> kThumbnailJpeg = Hex("FFD8 FFE0 0010 4A46494600 0101 00 0001 0001 0000 FFD9");

struct Psd {
  std::vector<uint8_t> bytes;
  size_t thumbnailAt = 0;
};

// A 5 x 4 RGB document; `compression` 0 raw, 1 RLE.
Psd MakePsd(const std::vector<std::vector<uint8_t>>& resources, uint16_t compression = 1) {
  Psd psd;
  std::vector<uint8_t> section;
  for (const auto& r : resources) section = Cat({section, r});
  std::vector<uint8_t> head = Cat({Text("8BPS"), Hex("0001 000000000000 0003 00000004 00000005 0008 0003"),
                                   Be32(6), Hex("000102030405")});
  const size_t resourcesAt = head.size();
  psd.bytes = Cat({head, Be32(static_cast<uint32_t>(section.size())), section, Be32(10),
                   std::vector<uint8_t>(10, 0x77), Be16(compression)});
  for (size_t i = 0; i + 4 <= section.size(); ++i)
    if (std::equal(kThumbnailJpeg.begin(), kThumbnailJpeg.begin() + 4, section.begin() + i)) {
      psd.thumbnailAt = resourcesAt + 4 + i;
      break;
    }
  if (compression == 1) {
    for (int row = 0; row < 12; ++row) psd.bytes = Cat({psd.bytes, Be16(static_cast<uint16_t>(3 + row))});
    for (int row = 0; row < 12; ++row) psd.bytes = Cat({psd.bytes, std::vector<uint8_t>(3 + row, 0x80)});
  } else {
    psd.bytes = Cat({psd.bytes, std::vector<uint8_t>(3 * 4 * 5, 0x40)});
  }
  return psd;
}

TEST(MeasurePsd, LengthNameAndThumbnail) {
  const std::vector<uint8_t> thumbnail = Cat({std::vector<uint8_t>(28, 0), kThumbnailJpeg});
  const Psd psd = MakePsd({Resource(1005, Hex("0048000000010001")), Resource(1050, SlicesData(u"Holiday")),
                           Resource(1036, thumbnail)});
  PictureAnalyzer analyzer;
  analyzer.analyze(std::make_unique<MemoryPictureSource>(ByteSpan(psd.bytes), 512));
  const Outcome o = AnalyzeBytes(Cat({psd.bytes, std::vector<uint8_t>(700, 0xEE)}));
  EXPECT_EQ(o.error, "");
  EXPECT_EQ(o.info.kind, ContentPsd);
  EXPECT_EQ(o.info.pictureLength, psd.bytes.size());
  EXPECT_EQ(o.info.width, 5);
  EXPECT_EQ(o.info.height, 4);
  EXPECT_EQ(o.info.pictureName, "Holiday.psd");
  EXPECT_EQ(o.info.thumbnailOffset, psd.thumbnailAt);
  const ByteSpan t = analyzer.ThumbnailData();
  EXPECT_EQ(std::vector<uint8_t>(t.begin(), t.end()), kThumbnailJpeg);
  EXPECT_EQ(analyzer.PictureData().size(), psd.bytes.size());
}

TEST(MeasurePsd, SlicesNamesAndResourceBlocks) {
  struct Case {
    std::vector<std::vector<uint8_t>> resources;
    const char* name;
  };
  const Case cases[] = {
      {{Resource(1050, SlicesData(u"card.PSD"))}, "card.PSD"},
      {{Resource(1050, SlicesData(u"xpsd"))}, "xpsd"},
      {{Resource(1050, SlicesData(u"Fl\u00fcgel"))}, "Fl\xC3\xBCgel.psd"},
      {{Resource(1050, SlicesData(u"first")), Resource(1050, SlicesData(u"second"))}, "first.psd"},
      // An old slices version or an empty name stops the walk: the second is never read.
      {{Resource(1050, SlicesData(u"old", 5)), Resource(1050, SlicesData(u"second"))}, ""},
      {{Resource(1050, SlicesData(u"")), Resource(1050, SlicesData(u"second"))}, ""},
      // A block with a Pascal name before it.
      {{Resource(1005, Hex("0048000000010001"), "res"), Resource(1050, SlicesData(u"named"))}, "named.psd"},
  };
  for (const Case& c : cases) {
    const Psd psd = MakePsd(c.resources);
    const Outcome o = AnalyzeBytes(psd.bytes);
    EXPECT_EQ(o.error, "") << c.name;
    EXPECT_EQ(o.info.pictureName, c.name);
    EXPECT_EQ(o.info.pictureLength, psd.bytes.size()) << c.name;
  }
}

TEST(MeasurePsd, CompressionAndDamage) {
  // Raw image data: channels x height x width bytes.
  Psd psd = MakePsd({}, 0);
  Outcome o = AnalyzeBytes(psd.bytes);
  EXPECT_EQ(o.error, "");
  EXPECT_EQ(o.info.pictureLength, psd.bytes.size());
  // ZIP-compressed data carries no length.
  psd = MakePsd({}, 2);
  o = AnalyzeBytes(Cat({psd.bytes, std::vector<uint8_t>(100, 1)}));
  EXPECT_EQ(o.error, "");
  EXPECT_EQ(o.info.pictureLength, 0u);
  // No channels.
  psd = MakePsd({});
  psd.bytes[13] = 0;
  EXPECT_EQ(AnalyzeBytes(psd.bytes).error, "invalid PSD");
  // Sections whose lengths run past the data.
  psd = MakePsd({});
  PutBe32(psd.bytes, 36, 0x7FFFFFF0);
  EXPECT_EQ(AnalyzeBytes(psd.bytes).error, "picture runs past the end of its data");
  // Cut inside the image data.
  psd = MakePsd({});
  psd.bytes.resize(psd.bytes.size() - 5);
  EXPECT_EQ(AnalyzeBytes(psd.bytes).error, "picture runs past the end of its data");
}

// ---- BMP ----

std::vector<uint8_t> Bmp(uint32_t fileSize, int32_t width, int32_t height, size_t actualSize) {
  std::vector<uint8_t> bmp(actualSize, 0x33);
  const std::vector<uint8_t> head =
      Hex("424D 00000000 00000000 36000000 28000000 00000000 00000000 0100 1800 00000000");
  std::copy(head.begin(), head.end(), bmp.begin());
  for (int i = 0; i < 4; ++i) {
    bmp[2 + i] = static_cast<uint8_t>(fileSize >> (8 * i));
    bmp[18 + i] = static_cast<uint8_t>(static_cast<uint32_t>(width) >> (8 * i));
    bmp[22 + i] = static_cast<uint8_t>(static_cast<uint32_t>(height) >> (8 * i));
  }
  return bmp;
}

TEST(MeasureBmp, LengthFromTheHeaderAndWhatIsRead) {
  // One cluster or less: read once.
  Outcome o = AnalyzeBytes(Bmp(300, 10, 8, 4096), 512);
  EXPECT_EQ(o.error, "");
  EXPECT_EQ(o.info.kind, ContentBmp);
  EXPECT_EQ(o.info.pictureLength, 300u);
  EXPECT_EQ(o.info.width, 10);
  EXPECT_EQ(o.info.height, 8);
  EXPECT_EQ(o.bytesRead, 512u);
  // Larger: read whole, each cluster once.
  o = AnalyzeBytes(Bmp(5000, 40, 40, 8192), 512);
  EXPECT_EQ(o.info.pictureLength, 5000u);
  EXPECT_EQ(o.bytesRead, 5120u);
  // Only measured: the header cluster is all that is read.
  o = AnalyzeBytes(Bmp(5000, 40, 40, 8192), 512, kPictureWindowBytes, false);
  EXPECT_EQ(o.info.pictureLength, 5000u);
  EXPECT_EQ(o.bytesRead, 512u);
  // A top-down bitmap keeps its negative height.
  EXPECT_EQ(AnalyzeBytes(Bmp(300, 10, -8, 512)).info.height, -8);
  // Longer than the data: damaged, and ending where the data ends.
  o = AnalyzeBytes(Bmp(100000, 100, 330, 4096));
  EXPECT_EQ(o.error, "picture runs past the end of its data");
  EXPECT_EQ(o.info.width, 100);
  EXPECT_EQ(o.info.pictureLength, 4096u);
  // A size claimed far beyond the pixels ends where the pixels end (10 x 8
  // pixels of 24 bits, rows of 32 bytes, after 54 bytes of headers), and
  // nothing is read for it.
  for (bool whole : {true, false}) {
    o = AnalyzeBytes(Bmp(0xFFFFFFF0, 10, 8, 1 << 20), 512, kPictureWindowBytes, whole);
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.info.pictureLength, 54u + 8 * 32);
    EXPECT_EQ(o.bytesRead, 512u);
  }
  // A little more than the pixels (a writer's padding) is taken as written.
  EXPECT_EQ(AnalyzeBytes(Bmp(54 + 8 * 32 + 2, 10, 8, 4096)).info.pictureLength, 54u + 8 * 32 + 2);
  // Without plain rows (RLE compressed) the claim is bounded by the most RLE
  // of that size can take: two bytes a pixel, an end of line a row, the end.
  std::vector<uint8_t> rle = Bmp(0xFFFFFFF0, 10, 8, 4096);
  rle[30] = 1;
  o = AnalyzeBytes(rle);
  EXPECT_EQ(o.error, "");
  EXPECT_EQ(o.info.pictureLength, 54u + 2 * 10 * 8 + 2 * 8 + 2);
}

// Every information header size, each measured from its own fields: a
// claimed size of 0 (some writers leave it) or far past the pixels ends where
// the pixels end; a version 5 header's colour profile after the pixels
// counts.
TEST(MeasureBmp, EveryInformationHeaderSize) {
  auto put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
  };
  auto put16 = [](std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b.at(at) = static_cast<uint8_t>(v);
    b.at(at + 1) = static_cast<uint8_t>(v >> 8);
  };
  // 10 x 8 pixels of 24 bits: rows of 32 bytes.
  for (uint32_t header : {12u, 40u, 52u, 56u, 64u, 108u, 124u}) {
    const uint32_t pixels = 14 + header;
    const uint32_t end = pixels + 8 * 32;
    for (uint32_t claimed : {end, 0u, 0xFFFFFFF0u}) {
      std::vector<uint8_t> bmp(end + 4096, 0x55);
      bmp[0] = 'B';
      bmp[1] = 'M';
      put32(bmp, 2, claimed);
      put32(bmp, 6, 0);
      put32(bmp, 10, pixels);
      put32(bmp, 14, header);
      if (header == 12) {
        put16(bmp, 18, 10);
        put16(bmp, 20, 8);
        put16(bmp, 22, 1);
        put16(bmp, 24, 24);
      } else {
        put32(bmp, 18, 10);
        put32(bmp, 22, 8);
        put16(bmp, 26, 1);
        put16(bmp, 28, 24);
        put32(bmp, 30, 0);
        put32(bmp, 34, 0);
        if (header >= 124) put32(bmp, 14 + 112, 0);  // no profile
      }
      const Outcome o = AnalyzeBytes(bmp);
      SCOPED_TRACE(std::to_string(header) + " claiming " + std::to_string(claimed));
      EXPECT_EQ(o.error, "");
      EXPECT_EQ(o.info.kind, ContentBmp);
      EXPECT_EQ(o.info.width, 10);
      EXPECT_EQ(o.info.height, 8);
      EXPECT_EQ(o.info.pictureLength, end);
      if (header == 124) {
        // A profile of 1,000 bytes placed after the pixels.
        put32(bmp, 14 + 112, end - 14);
        put32(bmp, 14 + 116, 1000);
        EXPECT_EQ(AnalyzeBytes(bmp).info.pictureLength, claimed == end ? end : end + 1000);
      }
    }
  }
}

// ---- TIFF ----

std::vector<uint8_t> SmallTiff(uint32_t firstIfd, size_t size) {
  std::vector<uint8_t> tiff(size, 0x44);
  const std::vector<uint8_t> head = Hex("4949 2A00");
  std::copy(head.begin(), head.end(), tiff.begin());
  for (int i = 0; i < 4; ++i) tiff[4 + i] = static_cast<uint8_t>(firstIfd >> (8 * i));
  // ImageWidth 4, ImageLength 2, StripOffsets 8, StripByteCounts 24.
  const std::vector<uint8_t> ifd = Hex(
      "0400 0001 0300 01000000 04000000 0101 0300 01000000 02000000 1101 0400 01000000 08000000 "
      "1701 0400 01000000 18000000 00000000");
  std::copy(ifd.begin(), ifd.end(), tiff.begin() + firstIfd);
  return tiff;
}

TEST(MeasureTiff, FirstIfdAnywhereInsideTheData) {
  for (uint32_t firstIfd : {32u, 0x20000u, 0x20001u + 1, 0x40000u}) {
    const std::vector<uint8_t> tiff = SmallTiff(firstIfd, firstIfd + 54 + 512);
    const Outcome o = AnalyzeBytes(tiff);
    EXPECT_EQ(o.error, "") << firstIfd;
    EXPECT_EQ(o.info.kind, ContentTiff);
    EXPECT_EQ(o.info.width, 4);
    EXPECT_EQ(o.info.height, 2);
    // The directory follows the strip: the file ends with it.
    EXPECT_EQ(o.info.pictureLength, firstIfd + 54) << firstIfd;
  }
  std::vector<uint8_t> tiff = SmallTiff(32, 4096);
  tiff[6] = 0x01;  // first IFD at 0x10020, past the data
  EXPECT_EQ(AnalyzeBytes(tiff).error, "Bad FirstIFDoffset");
  // Without image data there is nothing to measure.
  tiff = SmallTiff(32, 4096);
  tiff[32] = 2;
  EXPECT_EQ(AnalyzeBytes(tiff).info.pictureLength, 0u);
  // Image data past the end of the data.
  tiff = SmallTiff(32, 4096);
  tiff[32 + 2 + 36 + 8 + 2] = 0x01;  // strip byte count 0x10018
  Outcome o = AnalyzeBytes(tiff);
  EXPECT_EQ(o.error, "picture runs past the end of its data");
  // It ends where the data that is there ends (its directory), not at the
  // end of the volume: a recovery writes that much.
  EXPECT_EQ(o.info.pictureLength, 32u + 54);
  // A strip claimed at 0xFFFFFFF0 of 0xFFFFFFF0 bytes in 1 MiB of data: nothing
  // is read for it.
  tiff = SmallTiff(32, 1 << 20);
  for (size_t at : {32u + 2 + 24 + 8, 32u + 2 + 36 + 8}) PutBe32(tiff, at, 0xF0FFFFFF);
  o = AnalyzeBytes(tiff, 512, kPictureWindowBytes, false);
  EXPECT_EQ(o.error, "picture runs past the end of its data");
  EXPECT_EQ(o.info.pictureLength, 32u + 54);
  EXPECT_LT(o.bytesRead, 64u << 10);
}

TEST(MeasureTiff, TextsFarApartCostABoundedNumberOfReads) {
  // One directory of 5,458 DateTime entries whose texts alternate between two
  // places 4 MB apart: each text would be a read of its own.
  constexpr uint32_t kEntries = 5458;  // and two strip entries: the most a directory may have
  constexpr uint32_t kNear = 100000, kFar = 4100000;
  std::vector<uint8_t> tiff(kFar + 4096, 0);
  auto put16 = [&](size_t at, uint32_t v) { tiff[at] = v & 0xFF, tiff[at + 1] = (v >> 8) & 0xFF; };
  auto put32 = [&](size_t at, uint32_t v) { put16(at, v & 0xFFFF), put16(at + 2, v >> 16); };
  tiff[0] = tiff[1] = 'I';
  put16(2, 42);
  put32(4, 8);
  put16(8, kEntries + 2);
  auto entry = [&](uint32_t i, uint32_t tag, uint32_t type, uint32_t count, uint32_t value) {
    const size_t at = 10 + 12 * i;
    put16(at, tag), put16(at + 2, type), put32(at + 4, count), put32(at + 8, value);
  };
  entry(0, 273, 4, 1, kFar + 1024);  // StripOffsets
  entry(1, 279, 4, 1, 1024);         // StripByteCounts
  for (uint32_t i = 0; i < kEntries; ++i) entry(i + 2, 306, 2, 20, i % 2 ? kFar : kNear);
  for (uint32_t at : {kNear, kFar}) {
    const std::string date = "2004:01:02 03:04:05";
    std::copy(date.begin(), date.end(), tiff.begin() + at);
  }
  const Outcome o = AnalyzeBytes(tiff, 512, kPictureWindowBytes, false);
  EXPECT_EQ(o.error, "");
  EXPECT_EQ(o.info.pictureLength, kFar + 2048u);
  EXPECT_EQ(TimeText(o.info.pictureTime), "2004/1/2 3:04:05");
  EXPECT_LT(o.reads, 1200u);
  EXPECT_LT(o.bytesRead, 24u << 20);
}

// ---- JPEG ----

const std::vector<uint8_t> kApp0 = Hex("FFE0 0010 4A46494600 0101 00 0048 0048 0000");
// A 32 x 16 grey picture as ImageMagick writes it, from its quantisation
// table to the last byte of its scan (the end-of-image marker follows).
const std::vector<uint8_t> kSofSos = Hex(
    "ffdb004300100b0c0e0c0a100e0d0e1211101318281a181616183123251d283a333d3c3933383740485c4e404457453738506d51575f6267"
    "68673e4d71797064785c656763 ffc0000b080010002001011100 ffc400160001010100000000000000000000000000000607"
    "ffc400161000030000000000000000000000000000001562 ffda0008010100003f00 9d4b212c84b212c9a225909642590964");

std::vector<uint8_t> ExifSegment(const std::vector<uint8_t>& tiff) {
  return Cat({Hex("FFE1"), Be16(static_cast<uint16_t>(8 + tiff.size())), Text("Exif"), Hex("0000"), tiff});
}

// Little-endian TIFF data with Make "QUORVEL" and DateTime 2003:07:15 09:05:30.
const std::vector<uint8_t> kExifTiff =
    Cat({Hex("4949 2A00 08000000 0200 0F01 0200 08000000 26000000 3201 0200 14000000 2E000000 00000000"),
         Text("QUORVEL"), Hex("00"), Text("2003:07:15 09:05:30"), Hex("00")});

TEST(MeasureJpeg, LengthSizeAndExif) {
  const std::vector<uint8_t> jpeg = Cat({Hex("FFD8"), kApp0, ExifSegment(kExifTiff), kSofSos, Hex("FFD9")});
  Outcome o = AnalyzeBytes(Cat({jpeg, Hex("FFD8 FFD9 0000")}));
  EXPECT_EQ(o.error, "");
  EXPECT_EQ(o.info.kind, ContentJpeg);
  EXPECT_EQ(o.info.pictureLength, jpeg.size());
  EXPECT_EQ(o.info.damagedAt, 0u);
  EXPECT_EQ(o.info.width, 32);
  EXPECT_EQ(o.info.height, 16);
  EXPECT_EQ(o.info.make, "QUORVEL");
  EXPECT_EQ(TimeText(o.info.pictureTime), "2003/7/15 9:05:30");

  // Cut before its end: damaged, but what the header said stays.
  o = AnalyzeBytes(std::vector<uint8_t>(jpeg.begin(), jpeg.end() - 2));
  EXPECT_EQ(o.error, "Premature EOF in JPEG file");
  EXPECT_EQ(o.info.width, 32);
  EXPECT_EQ(TimeText(o.info.pictureTime), "2003/7/15 9:05:30");

  // An end-of-image marker right after the header ends the picture there.
  const std::vector<uint8_t> empty = Cat({Hex("FFD8"), kApp0, Hex("FFD9")});
  EXPECT_EQ(AnalyzeBytes(Cat({empty, kSofSos, Hex("FFD9")})).info.pictureLength, empty.size());
}

TEST(MeasureJpeg, DataThatDoesNotDecodeIsDamagedWhereItBreaks) {
  const std::vector<uint8_t> header = Cat({Hex("FFD8"), kApp0});
  const std::vector<uint8_t> whole = Cat({header, kSofSos, Hex("FFD9")});
  ASSERT_EQ(AnalyzeBytes(whole).error, "");
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      // Bytes of something else between the scan and the end marker.
      // The scan cut short by another picture's start.
      {"another picture's start", Cat({header, std::vector<uint8_t>(kSofSos.begin(), kSofSos.end() - 8), Hex("FFD8 FFE0 0010 FFD9")})},
      // The scan's data overwritten with zeros.
      {"overwritten data", Cat({header, std::vector<uint8_t>(kSofSos.begin(), kSofSos.end() - 16), std::vector<uint8_t>(400, 0), Hex("FFD9")})},
  };
  for (const auto& c : cases) {
    const Outcome o = AnalyzeBytes(c.bytes);
    EXPECT_EQ(o.error, "JPEG data does not decode") << c.what;
    // The length still runs to the first end marker; where it broke lies in the scan.
    EXPECT_EQ(o.info.pictureLength, c.bytes.size()) << c.what;
    EXPECT_GT(o.info.damagedAt, header.size() + kSofSos.size() - 20) << c.what;
    EXPECT_LE(o.info.damagedAt, c.bytes.size()) << c.what;
    EXPECT_EQ(o.info.width, 32) << c.what;
  }
}

// Every marker a JPEG may begin with, and segments in any order before the
// scan: each measured whole.
TEST(MeasureJpeg, EveryStart) {
  const std::vector<uint8_t> sof = Hex("ffc0000b080010002001011100");
  const std::vector<uint8_t> dqt(kSofSos.begin(), kSofSos.begin() + 69);
  const std::vector<uint8_t> dht(kSofSos.begin() + 69 + 13, kSofSos.begin() + 69 + 13 + 48);
  const std::vector<uint8_t> sos(kSofSos.begin() + 69 + 13 + 48, kSofSos.end());
  const struct {
    const char* what;
    std::vector<uint8_t> segments;
  } cases[] = {
      {"quantisation table first", Cat({dqt, sof, dht})},
      {"huffman tables first", Cat({dht, dqt, sof})},
      {"frame header first", Cat({sof, dht, dqt})},
      {"restart interval first", Cat({Hex("FFDD 0004 0000"), dqt, sof, dht})},
      {"comment first", Cat({Hex("FFFE 0005 686921"), dqt, sof, dht})},
      {"xmp first", Cat({Hex("FFE1 0010"), Text("http://ns.adob"), dqt, sof, dht})},
      {"icc profile first", Cat({Hex("FFE2 0010"), Text("ICC_PROFILE"), Hex("000101"), dqt, sof, dht})},
      {"adobe first", Cat({Hex("FFEE 000E"), Text("Adobe"), Hex("0064 0000 0000 01"), dqt, sof, dht})},
      {"app12 first", Cat({Hex("FFEC 0011"), Text("Ducky"), Hex("0001 0004 0000 0032 0000"), dqt, sof, dht})},
      {"exif after the tables", Cat({dqt, ExifSegment(kExifTiff), sof, dht})},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> jpeg = Cat({Hex("FFD8"), c.segments, sos, Hex("FFD9")});
    const Outcome o = AnalyzeBytes(Cat({jpeg, std::vector<uint8_t>(600, 0)}));
    EXPECT_EQ(o.error, "") << c.what;
    EXPECT_EQ(o.info.kind, ContentJpeg) << c.what;
    EXPECT_EQ(o.info.pictureLength, jpeg.size()) << c.what;
    EXPECT_EQ(o.info.width, 32) << c.what;
    EXPECT_EQ(o.info.height, 16) << c.what;
  }
}

TEST(MeasureJpeg, HeaderChecks) {
  std::vector<uint8_t> tiff = kExifTiff;
  tiff[4] = 0x00;
  tiff[6] = 0x03;  // first IFD 0x30000
  EXPECT_EQ(AnalyzeBytes(Cat({Hex("FFD8"), kApp0, ExifSegment(tiff), kSofSos, Hex("FFD9")})).error,
            "Bad FirstIFDoffset");
  tiff = kExifTiff;
  tiff[2] = tiff[3] = 0x2B;
  EXPECT_EQ(AnalyzeBytes(Cat({Hex("FFD8"), ExifSegment(tiff), kSofSos, Hex("FFD9")})).error, "invalid JPEG");
  // Not a picture start for the classifier: nothing is measured.
  const Outcome o = AnalyzeBytes(Cat({Hex("FFD8 FFDB 0004 0000"), kSofSos, Hex("FFD9")}));
  EXPECT_EQ(o.error, "");
  EXPECT_EQ(o.info.kind, ContentOther);
  EXPECT_EQ(o.info.pictureLength, 0u);
  // SPIFF.
  const std::vector<uint8_t> spiff = Cat({Hex("FFD8 FFE8 0020"), Text("SPIFF"), std::vector<uint8_t>(25, 0), kSofSos, Hex("FFD9")});
  EXPECT_EQ(AnalyzeBytes(spiff).info.pictureLength, spiff.size());
}

// Kinds the decoder does not handle are not judged: their length comes from
// the end marker and they are not called damaged. A progressive frame
// claiming 30,000 x 30,000 pixels (whose coefficients would need gigabytes)
// is refused by the check's memory bound rather than decoded.
TEST(MeasureJpeg, WhatTheDecoderCannotJudge) {
  std::vector<uint8_t> lossless = Cat({Hex("FFD8"), kApp0, kSofSos, Hex("FFD9")});
  const size_t frame = 2 + kApp0.size() + 69;
  ASSERT_EQ(lossless[frame + 1], 0xC0);
  lossless[frame + 1] = 0xC3;
  Outcome o = AnalyzeBytes(lossless);
  EXPECT_EQ(o.error, "");
  EXPECT_EQ(o.info.pictureLength, lossless.size());

  std::vector<uint8_t> huge = Cat({Hex("FFD8"), kApp0, kSofSos, Hex("FFD9")});
  huge[frame + 1] = 0xC2;
  PutBe16(huge, frame + 5, 30000);
  PutBe16(huge, frame + 7, 30000);
  o = AnalyzeBytes(huge);
  EXPECT_EQ(o.error, "");
  EXPECT_EQ(o.info.width, 30000);
  EXPECT_EQ(o.info.pictureLength, huge.size());
}

// No length cap: a picture runs to its end marker however far that is, read
// in order through the window, each byte about once.
TEST(MeasureJpeg, EndMarkerBeyondTenMillionBytes) {
  std::vector<uint8_t> jpeg = Cat({Hex("FFD8"), kApp0, kSofSos});
  jpeg.resize(12'500'000, 0x42);
  jpeg.push_back(0xFF);
  jpeg.push_back(0xD9);
  for (uint32_t cluster : {512u, 4096u, 32768u}) {
    const Outcome o = AnalyzeBytes(Cat({jpeg, std::vector<uint8_t>(cluster, 0)}), cluster);
    // The data after the scan does not decode; the length is still found.
    EXPECT_EQ(o.error, "JPEG data does not decode") << cluster;
    EXPECT_EQ(o.info.pictureLength, jpeg.size()) << cluster;
    EXPECT_LE(o.bytesRead, jpeg.size() + 2 * kPictureWindowBytes) << cluster;
    EXPECT_LE(o.windowCapacity, kPictureWindowBytes) << cluster;
    // In large requests: the batches grow to 1 MiB and stay so as the window moves.
    EXPECT_LE(o.reads, 80u) << cluster;
  }
  // With no end marker at all there is no length.
  jpeg.resize(jpeg.size() - 2);
  const Outcome o = AnalyzeBytes(jpeg, 4096);
  EXPECT_EQ(o.error, "Premature EOF in JPEG file");
  EXPECT_EQ(o.info.pictureLength, 0u);
}

// ---- Unreadable clusters ----

// A source one of whose clusters cannot be read.
class BadClusterSource : public CheckingSource {
 public:
  BadClusterSource(ByteSpan bytes, uint32_t clusterBytes, uint64_t badCluster)
      : CheckingSource(bytes, clusterBytes), bad_(badCluster * clusterBytes) {}
  bool Read(uint64_t offset, MutableByteSpan out) override {
    if (offset <= bad_ && bad_ < offset + out.size()) return false;
    return CheckingSource::Read(offset, out);
  }

 private:
  uint64_t bad_;
};

std::string AnalyzeWithBadCluster(const std::vector<uint8_t>& bytes, uint64_t badCluster, PictureInfo& info) {
  PictureAnalyzer analyzer;
  analyzer.setLoadWholePictures(true);
  try {
    analyzer.analyze(std::make_unique<BadClusterSource>(ByteSpan(bytes), 512, badCluster));
  } catch (const std::exception& e) {
    info = analyzer.info();
    return e.what();
  }
  info = analyzer.info();
  return "";
}

TEST(UnreadableClusters, TheDataEndsWhereAReadFails) {
  PictureInfo info;
  // PNG: the chunks before the unreadable cluster are the picture, damaged
  // where the chunk that cannot be read whole begins.
  const std::vector<uint8_t> png = Cat({kPngSignature, kIhdr, kIdat, kIdat, kIdat, kIend});
  const uint64_t thirdIdat = kPngSignature.size() + kIhdr.size() + 2 * kIdat.size();
  EXPECT_EQ(AnalyzeWithBadCluster(png, thirdIdat / 512 + 1, info), picture_error::kPngBroken);
  EXPECT_EQ(info.pictureLength, thirdIdat);
  EXPECT_EQ(info.damagedAt, thirdIdat);
  // JPEG: the end marker lies past it.
  std::vector<uint8_t> jpeg = Cat({Hex("FFD8"), kApp0, ExifSegment(Cat({kExifTiff, std::vector<uint8_t>(4000, 0)})), kSofSos, Hex("FFD9")});
  EXPECT_EQ(AnalyzeWithBadCluster(jpeg, 5, info), "Premature EOF in JPEG file");
  EXPECT_EQ(AnalyzeWithBadCluster(jpeg, 20, info), "");
  EXPECT_EQ(info.pictureLength, jpeg.size());
  // A whole picture that cannot be read.
  EXPECT_EQ(AnalyzeWithBadCluster(Bmp(5000, 40, 40, 8192), 5, info), "picture data could not be read");
  EXPECT_EQ(info.pictureLength, 5000u);
}

// ---- The analyzer ----

TEST(PictureAnalyzer, EachAnalysisStartsAfresh) {
  PictureAnalyzer analyzer(1 << 16);
  analyzer.setLoadWholePictures(true);
  // A BMP larger than the buffer replaces it; the larger one stays.
  const std::vector<uint8_t> bmp = Bmp(200000, 200, 333, 200000);
  analyzer.analyze(std::make_unique<MemoryPictureSource>(ByteSpan(bmp), 4096));
  EXPECT_EQ(analyzer.info().pictureLength, 200000u);
  EXPECT_EQ(analyzer.PictureData().size(), 200000u);
  EXPECT_EQ(analyzer.NextByte(), 'B');
  EXPECT_EQ(analyzer.NextByte(), 'M');

  const std::vector<uint8_t> png = Cat({kPngSignature, kIhdr, kIend});
  analyzer.analyze(std::make_unique<MemoryPictureSource>(ByteSpan(png), 4096));
  EXPECT_EQ(analyzer.info().kind, ContentPng);
  EXPECT_EQ(analyzer.info().pictureLength, png.size());
  EXPECT_EQ(analyzer.PictureData().size(), png.size());
  EXPECT_EQ(analyzer.readPos(), 0u);
  for (uint8_t b : png) EXPECT_EQ(analyzer.NextByte(), b);

  const std::vector<uint8_t> other(4096, 0);
  analyzer.analyze(std::make_unique<MemoryPictureSource>(ByteSpan(other), 4096));
  EXPECT_EQ(analyzer.info().kind, ContentOther);
  EXPECT_EQ(analyzer.info().pictureLength, 0u);
  EXPECT_EQ(analyzer.info().width, 0);
  EXPECT_EQ(analyzer.info().pictureName, "");

  // A file's own length is the length until the picture says otherwise.
  analyzer.analyze(std::make_unique<MemoryPictureSource>(ByteSpan(other), 4096, true));
  EXPECT_EQ(analyzer.info().pictureLength, 4096u);
  // A source shorter than a cluster.
  const std::vector<uint8_t> tiny = Hex("89504E47");
  analyzer.analyze(std::make_unique<MemoryPictureSource>(ByteSpan(tiny), 4096));
  EXPECT_EQ(analyzer.info().kind, ContentOther);
}

}  // namespace
