// The JPEG marker walk and the search for the end-of-image marker, over hex
// fixtures read the way the analyzer reads a volume (clusters on demand).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "picture/jpeg_markers.h"
#include "picture_test_support.h"

using namespace picture_test;

namespace {

const std::vector<uint8_t> kSoi = Hex("FF D8");
// APP0 of 16 bytes: "JFIF", version 1.1, no units, density 1 x 1, no thumbnail.
const std::vector<uint8_t> kApp0 = Hex("FF E0 0010 4A46494600 0101 00 0001 0001 00 00");
// SOF0: 8-bit, 240 lines, 320 samples, 3 components.
const std::vector<uint8_t> kSof17 = Hex("FF C0 0011 08 00F0 0140 03 011100 021101 031101");
const std::vector<uint8_t> kSof18 = Hex("FF C0 0012 08 00F0 0140 03 011100 021101 031101 00");
const std::vector<uint8_t> kSos = Hex("FF DA 000C 03 0100 0211 0311 00 3F 00");

struct WalkResult {
  int marker = -1;  // the marker the walk ended at
  JpegFrame frame;
  std::string error;
};

WalkResult Walk(const std::vector<uint8_t>& bytes, const ExifSegmentHandler& onExif = nullptr) {
  MemoryPicture picture(bytes);
  WalkResult r;
  try {
    r.marker = ReadJpegMarkers(picture.stream, r.frame, onExif);
  } catch (const MalformedPictureException& e) {
    r.error = e.what();
  }
  return r;
}

TEST(JpegMarkers, WalksTheHeaderSegmentsToTheScan) {
  const WalkResult r = Walk(Cat({kSoi, kApp0, kSof17, kSos}));
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.marker, 0xDA);
  EXPECT_EQ(r.frame.width, 320);
  EXPECT_EQ(r.frame.height, 240);
}

TEST(JpegMarkers, DamagedHeadersAndTheirTexts) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* error;
  };
  const Case cases[] = {
      {"frame header one byte too long", Cat({kSoi, kApp0, kSof18, kSos}), "Bogus SOF marker length"},
      {"a stray byte between two segments", Cat({kSoi, kApp0, Hex("00"), kSof17, kSos}),
       "garbage data found in JPEG file"},
      {"DQT of length 1", Cat({kSoi, kApp0, Hex("FF DB 0001"), kSof17, kSos}), "Erroneous JPEG marker length"},
      {"APP1 of length 0", Cat({kSoi, Hex("FF E1 0000"), kSos}), "Erroneous JPEG marker length"},
      {"APP12 of length 1", Cat({kSoi, Hex("FF EC 0001"), kSos}), "Erroneous JPEG marker length"},
      {"comment of length 1", Cat({kSoi, Hex("FF FE 0001"), kSos}), "Erroneous JPEG marker length"},
      {"marker FF 01", Cat({kSoi, kApp0, Hex("FF 01"), kSos}), "Unknown marker hit"},
      {"marker FF 00", Cat({kSoi, Hex("FF 00"), kSos}), "Unknown marker hit"},
      {"ends inside a segment", Cat({kSoi, kApp0, Hex("FF DB 0043 00 01 02")}), "Premature EOF in JPEG file"},
      {"ends after a marker prefix", Cat({kSoi, kApp0, Hex("FF FF")}), "Premature EOF in JPEG file"},
      {"ends inside the frame header", Cat({kSoi, Hex("FF C0 0011 08 00")}), "Premature EOF in JPEG file"},
      {"no start-of-image", Cat({Hex("FF D9"), kSos}), "Not a JPEG file"},
      {"empty", {}, "Premature EOF in JPEG file"},
  };
  for (const Case& c : cases) EXPECT_EQ(Walk(c.bytes).error, c.error) << c.what;
}

TEST(JpegMarkers, FillBytesSegmentsAndEndOfImage) {
  // Fill bytes before a marker are allowed.
  WalkResult r = Walk(Cat({kSoi, kApp0, Hex("FF FF FF"), kSof17, kSos}));
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.frame.width, 320);

  // Other segments (DHT, APP5, APP14, comments, RSTn, a second SOI) are skipped by their length.
  r = Walk(Cat({kSoi, Hex("FF C4 0004 AABB FF E5 0002 FF EE 0003 00 FF FE 0005 414243 FF D0 0002 FF D8 0002"),
                kSof17, kSos}));
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.marker, 0xDA);

  // The walk stops at an end-of-image marker before any scan.
  r = Walk(Cat({kSoi, kApp0, Hex("FF D9"), Hex("00 00 00")}));
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.marker, 0xD9);

  // Width and height set before a failure stay set.
  r = Walk(Cat({kSoi, kSof18}));
  EXPECT_EQ(r.error, "Bogus SOF marker length");
  EXPECT_EQ(r.frame.width, 320);
  EXPECT_EQ(r.frame.height, 240);

  // Every frame-header code sets the size; DHT, JPG and DAC codes do not.
  for (int code = 0xC0; code <= 0xCF; ++code) {
    std::vector<uint8_t> sof = kSof17;
    sof[1] = static_cast<uint8_t>(code);
    r = Walk(Cat({kSoi, sof, kSos}));
    const bool isFrame = code != 0xC4 && code != 0xC8 && code != 0xCC;
    EXPECT_EQ(r.error, "") << std::hex << code;
    EXPECT_EQ(r.frame.width, isFrame ? 320 : 0) << std::hex << code;
  }
}

TEST(JpegMarkers, HandsOnTheFirstExifSegmentOnly) {
  const std::vector<uint8_t> tiff = Hex("49492A00 08000000 0000 00000000");
  const std::vector<uint8_t> exif = Cat({Hex("FF E1"), Be16(static_cast<uint16_t>(2 + 6 + tiff.size())),
                                         Text("Exif"), Hex("00 00"), tiff});
  const std::vector<uint8_t> xmp = Cat({Hex("FF E1 0011"), Text("http://ns.adobe")});
  const std::vector<uint8_t> bytes = Cat({kSoi, kApp0, xmp, exif, exif, kSof17, kSos});
  std::vector<std::pair<uint64_t, uint64_t>> calls;
  MemoryPicture picture(bytes);
  JpegFrame frame;
  ReadJpegMarkers(picture.stream, frame, [&](uint64_t at, uint64_t length) { calls.emplace_back(at, length); });
  ASSERT_EQ(calls.size(), 1u);
  const uint64_t expectedAt = kSoi.size() + kApp0.size() + xmp.size() + 4 + 6;
  EXPECT_EQ(calls[0].first, expectedAt);
  EXPECT_EQ(calls[0].second, tiff.size());
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + expectedAt, bytes.begin() + expectedAt + tiff.size()), tiff);
}

uint64_t EndOf(const std::vector<uint8_t>& bytes, size_t limit = 1 << 20, uint32_t cluster = 512,
               std::string* error = nullptr) {
  MemoryPicture picture(bytes, cluster, limit);
  try {
    return FindJpegEnd(picture.stream);
  } catch (const MalformedPictureException& e) {
    if (error) *error = e.what();
    return 0;
  }
}

TEST(JpegEnd, TheFirstFFD9EndsThePicture) {
  // Stuffed FF 00 and restart markers are data; FF FF D9 is an end marker after a fill byte.
  EXPECT_EQ(EndOf(Hex("12 FF 00 34 FF D0 56 FF D9 77 FF D9")), 9u);
  EXPECT_EQ(EndOf(Hex("12 FF FF D9 00")), 4u);
  EXPECT_EQ(EndOf(Hex("FF 00 D9 FF D9")), 5u);
  std::string error;
  EXPECT_EQ(EndOf(Hex("12 FF 00 D9 FF"), 1 << 20, 512, &error), 0u);
  EXPECT_EQ(error, "Premature EOF in JPEG file");
}

TEST(JpegEnd, MarkerSplitAcrossClustersAndBeyondTheWindow) {
  // FF as the last byte of a cluster, D9 as the first of the next.
  for (uint32_t cluster : {512u, 4096u}) {
    std::vector<uint8_t> bytes(3 * cluster, 0x55);
    bytes[cluster - 1] = 0xFF;
    bytes[cluster] = 0xD9;
    EXPECT_EQ(EndOf(bytes, 1 << 20, cluster), cluster + 1);
    // A fill FF before it, across the boundary.
    bytes[cluster - 2] = 0xFF;
    EXPECT_EQ(EndOf(bytes, 1 << 20, cluster), cluster + 1);
  }
  // An end marker further than the window holds is found as the window
  // moves on.
  std::vector<uint8_t> bytes(20000, 0x11);
  bytes[9000] = 0xFF;
  bytes[9001] = 0xD9;
  for (size_t window : {16384u, 8192u, 2048u}) EXPECT_EQ(EndOf(bytes, window), 9002u) << window;
}

}  // namespace
