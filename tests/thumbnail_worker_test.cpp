// The thumbnail worker: its messages checked both ways, the sizes pictures
// claim read from their headers, decompression bombs and bytes of another
// kind refused without costing the worker, a JPEG whose full-size bitmap is
// larger than the worker's memory decoded scaled, and workers that crash,
// hang, run past their CPU time or memory, call what their filter forbids or
// answer nonsense costing one picture each and being replaced.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "picture/picture_dimensions.h"
#include "tests/platform_support.h"
#include "thumbnail/thumbnail_protocol.h"
#include "thumbnail/thumbnail_worker.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Overwrites four bytes that must already exist: indexing does not grow the vector, so callers
// resize first. The highest byte goes first, as PNG stores its numbers; 65535 becomes 00 00 FF FF.
void PutBe32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
void PutLe16(Bytes& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
// The low half is stored before the high half, so the four bytes run from lowest to highest. A
// negative value cast to unsigned keeps its two's complement pattern: -480 is stored as 20 FE FF
// FF.
void PutLe32(Bytes& b, size_t at, uint32_t v) {
  PutLe16(b, at, v & 0xFFFF);
  PutLe16(b, at + 2, v >> 16);
}
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
// Works on its own copy, so the caller's bytes stay whole. A size beyond the current one would pad
// with zeros instead of cutting.
Bytes Cut(Bytes b, size_t size) {
  b.resize(size);
  return b;
}
Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A PNG of only its signature, an IHDR claiming `width` x `height` and IEND
// (the CRCs are not checked by the size probe, and wrong for the decoder).
Bytes PngClaiming(uint32_t width, uint32_t height, uint8_t colourType = 4) {
  Bytes b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  // The 16 bytes above are the signature, the chunk length 13 and the chunk type. The 13 bytes of
  // IHDR data follow at 16 to 28 and the CRC at 29 to 32, left zero.
  b.resize(16 + 13 + 4);
  PutBe32(b, 16, width);
  PutBe32(b, 20, height);
  // Bit depth 8, then the colour type: 4 is grey with alpha, two bytes a pixel, and 2 is RGB,
  // three bytes a pixel.
  b[24] = 8;
  b[25] = colourType;
  return Join({b, {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82}});
}

// A JPEG of a start, an APP0 segment and a frame header `sof` (0xC0
// baseline, 0xC2 progressive) claiming `width` x `height`.
Bytes JpegClaiming(uint8_t sof, uint16_t width, uint16_t height) {
  // Both segment lengths count their own two bytes: 16 for APP0, and 17 for the frame header with
  // its three components. A change to either list must change its length too, or a reader stepping
  // by lengths misses the next marker. The frame header holds the height before the width, the
  // reverse of the parameters.
  Bytes b = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0,
             0xFF, sof, 0, 17, 8, static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(height),
             static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(width), 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1};
  return Join({b, {0xFF, 0xD9}});
}

// The screen and the first image have separate sizes, so a test can make them disagree. The offset
// from the top stays 0; `left` alone pushes the image sideways out of the screen.
Bytes GifClaiming(uint16_t screenW, uint16_t screenH, uint16_t left, uint16_t imageW, uint16_t imageH) {
  Bytes b = Text("GIF89a");
  // Grows the 6-byte signature to the full 13-byte header. The zeroed flags byte says there is no
  // global colour table, so the image descriptor follows directly.
  b.resize(13);
  PutLe16(b, 6, screenW);
  PutLe16(b, 8, screenH);
  Bytes image(10, 0);
  image[0] = 0x2C;
  PutLe16(image, 1, left);
  PutLe16(image, 5, imageW);
  PutLe16(image, 7, imageH);
  // LZW code size 2, one sub-block, the end of the data, the trailer.
  return Join({b, image, {2, 2, 0x4C, 0x01, 0, 0x3B}});
}

Bytes BmpClaiming(uint32_t headerBytes, int32_t width, int32_t height) {
  // 54 bytes are the 14-byte file header and a 40-byte info header, with no pixels after them. The
  // size stays 54 when a 12-byte header is claimed, which leaves unused zeros at the end.
  Bytes b(54, 0);
  b[0] = 'B';
  b[1] = 'M';
  PutLe32(b, 2, 54);
  PutLe32(b, 14, headerBytes);
  // The 12-byte header has 16-bit sizes, so the height sits at 20; the longer ones have 32-bit
  // sizes and the height at 22. Writing the wrong layout would give a reader a different height.
  if (headerBytes == 12) {
    PutLe16(b, 18, static_cast<uint32_t>(width));
    PutLe16(b, 20, static_cast<uint32_t>(height));
  } else {
    PutLe32(b, 18, static_cast<uint32_t>(width));
    PutLe32(b, 22, static_cast<uint32_t>(height));
  }
  return b;
}

// A little-endian TIFF whose first directory holds ImageWidth and
// ImageLength as LONG values.
Bytes TiffClaiming(uint32_t width, uint32_t height, uint16_t entries = 2) {
  Bytes b = {'I', 'I', 0x2A, 0, 8, 0, 0, 0};
  // After the 8-byte header come the entry count, two entries of 12 bytes and the offset of the
  // next directory, 38 bytes in all. Zero in that last field ends the chain.
  b.resize(8 + 2 + 2 * 12 + 4);
  // The count is written as given, while two entries are stored whatever it says. With 60000 it
  // claims 720000 bytes of entries in a file of 38.
  PutLe16(b, 8, entries);
  const uint32_t tags[2][2] = {{256, width}, {257, height}};
  for (int i = 0; i < 2; ++i) {
    // The entries start at 10 and 22. Each holds a tag, type 4 (LONG), a count of 1 and the value
    // itself, which fits in the entry's last four bytes and needs no offset.
    const size_t e = 10 + 12 * i;
    PutLe16(b, e, tags[i][0]);
    PutLe16(b, e + 2, 4);
    PutLe32(b, e + 4, 1);
    PutLe32(b, e + 8, tags[i][1]);
  }
  return b;
}

TEST(ThumbnailProtocol, RequestHeadersAreCheckedBeforeAnythingIsRead) {
  // Takes raw numbers and casts them, so that a header can carry kinds and outputs the enums do
  // not name. The orientation is left at its default, which the parsed header below shows to be 0.
  auto header = [](uint8_t kind, uint8_t output, uint64_t length) {
    ThumbnailRequestHeader h;
    h.kind = static_cast<ContentKind>(kind);
    h.output = static_cast<ThumbnailOutput>(output);
    h.length = length;
    uint8_t out[kRequestHeaderBytes];
    WriteRequestHeader(h, out);
    return Bytes(out, out + sizeof out);
  };
  struct Case {
    const char* what;
    Bytes bytes;
    bool accepted;
  } cases[] = {
      {"a JPEG for pixels", header(ContentJpeg, 1, 1000), true},
      {"a BMP as PNG, at the largest length", header(ContentBmp, 2, kMaxThumbnailInputBytes), true},
      {"one byte too many", header(ContentBmp, 2, kMaxThumbnailInputBytes + 1), false},
      {"no bytes", header(ContentPng, 1, 0), false},
      {"a PSD (no decoder)", header(ContentPsd, 1, 100), false},
      {"a kind that is no picture", header(ContentZip, 1, 100), false},
      {"an unknown output", header(ContentGif, 3, 100), false},
      {"output 0", header(ContentGif, 0, 100), false},
      {"a length of 2^64 - 1", header(ContentTiff, 1, UINT64_MAX), false},
      {"cut short", Cut(header(ContentJpeg, 1, 10), 15), false},
  };
  for (Case& c : cases) EXPECT_EQ(ParseRequestHeader(ByteSpan(c.bytes)).has_value(), c.accepted) << c.what;

  Bytes wrongMagic = header(ContentJpeg, 1, 10);
  // One flipped bit in the first byte is enough for a refusal; the rest of the header stays valid,
  // so nothing else can explain it.
  wrongMagic[0] ^= 1;
  EXPECT_FALSE(ParseRequestHeader(ByteSpan(wrongMagic)));
  Bytes reserved = header(ContentJpeg, 1, 10);
  reserved[7] = 1;
  EXPECT_FALSE(ParseRequestHeader(ByteSpan(reserved)));
  const auto parsed = ParseRequestHeader(ByteSpan(header(ContentTiff, 2, 12345)));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->kind, ContentTiff);
  EXPECT_EQ(parsed->output, ThumbnailOutput::Png);
  EXPECT_EQ(parsed->length, 12345u);
  EXPECT_EQ(parsed->orientation, 0);
  // The orientation byte: 1 to 8 as written, anything above 8 refused.
  Bytes turned = header(ContentJpeg, 1, 10);
  for (uint8_t orientation : {1, 6, 8}) {
    turned[6] = orientation;
    const auto t = ParseRequestHeader(ByteSpan(turned));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->orientation, orientation);
  }
  turned[6] = 9;
  EXPECT_FALSE(ParseRequestHeader(ByteSpan(turned)));
}

TEST(ThumbnailProtocol, RepliesThatClaimTooMuchAreNotTaken) {
  // The source size is fixed at 4000 x 3000, since the cases turn on the thumbnail's size, its
  // alpha flag and the payload length.
  auto reply = [](ThumbnailStatus status, uint32_t w, uint32_t h, bool alpha, uint32_t payload) {
    ThumbnailReplyHeader r;
    r.status = status;
    r.width = 4000;
    r.height = 3000;
    r.thumbWidth = w;
    r.thumbHeight = h;
    r.hasAlpha = alpha;
    r.payload = payload;
    uint8_t out[kReplyHeaderBytes];
    WriteReplyHeader(r, out);
    return Bytes(out, out + sizeof out);
  };
  using S = ThumbnailStatus;
  using O = ThumbnailOutput;
  struct Case {
    const char* what;
    Bytes bytes;
    O output;
    bool accepted;
  } cases[] = {
      {"RGB pixels of 160 x 120", reply(S::Made, 160, 120, false, 160 * 120 * 3), O::Pixels, true},
      {"RGBA pixels of 90 x 120", reply(S::Made, 90, 120, true, 90 * 120 * 4), O::Pixels, true},
      {"pixels one byte short", reply(S::Made, 160, 120, false, 160 * 120 * 3 - 1), O::Pixels, false},
      {"an alpha plane missing", reply(S::Made, 160, 120, true, 160 * 120 * 3), O::Pixels, false},
      {"wider than the box", reply(S::Made, 161, 120, false, 161 * 120 * 3), O::Pixels, false},
      {"taller than the box", reply(S::Made, 100, 121, false, 100 * 121 * 3), O::Pixels, false},
      {"no width", reply(S::Made, 0, 120, false, 0), O::Pixels, false},
      {"a PNG", reply(S::Made, 160, 120, false, 5000), O::Png, true},
      {"an empty PNG", reply(S::Made, 160, 120, false, 0), O::Png, false},
      {"a PNG too large", reply(S::Made, 160, 120, false, kMaxThumbnailPngBytes + 1), O::Png, false},
      {"invalid, nothing after", reply(S::Invalid, 0, 0, false, 0), O::Pixels, true},
      {"invalid with a payload", reply(S::Invalid, 0, 0, false, 10), O::Pixels, false},
      {"too large", reply(S::TooLarge, 0, 0, false, 0), O::Png, true},
      {"an unknown status", reply(static_cast<S>(9), 0, 0, false, 0), O::Pixels, false},
  };
  // The parser is told which output was asked for because the payload rule depends on it. Pixels
  // must match width x height x 3 or 4 exactly, so 160 x 120 RGB is 57600 bytes and 57599 is
  // refused. A PNG's length cannot be derived from its size, so it is held between 1 and a
  // maximum.
  for (Case& c : cases) EXPECT_EQ(ParseReplyHeader(ByteSpan(c.bytes), c.output).has_value(), c.accepted) << c.what;
  Bytes flags = reply(S::Made, 160, 120, false, 160 * 120 * 3);
  flags[24] = 2;  // an unknown flag
  EXPECT_FALSE(ParseReplyHeader(ByteSpan(flags), O::Pixels));
}

// The expected sizes include one that no 16-bit sum can hold: a GIF image 65535 wide at left 65000
// reaches 130535, and wrapping would make it look small. A JPEG segment length of 0 is less than
// the length field itself, so the probe has to stop there rather than step by it.
TEST(ClaimedPictureSize, HeadersOfEveryKind) {
  struct Case {
    const char* what;
    ContentKind kind;
    Bytes bytes;
    bool found;
    uint32_t width;
    uint32_t height;
  } cases[] = {
      {"PNG 65535 x 65535", ContentPng, PngClaiming(65535, 65535), true, 65535, 65535},
      {"PNG cut inside IHDR", ContentPng, Cut(PngClaiming(10, 10), 20), false, 0, 0},
      {"PNG of no pixels", ContentPng, PngClaiming(0, 5), false, 0, 0},
      {"JPEG baseline", ContentJpeg, JpegClaiming(0xC0, 8000, 6000), true, 8000, 6000},
      {"JPEG progressive", ContentJpeg, JpegClaiming(0xC2, 300, 200), true, 300, 200},
      {"JPEG of only its start", ContentJpeg, {0xFF, 0xD8}, false, 0, 0},
      {"JPEG whose scan comes first", ContentJpeg, {0xFF, 0xD8, 0xFF, 0xDA, 0, 2, 0xFF, 0xC0}, false, 0, 0},
      {"JPEG with a segment length of 0", ContentJpeg, {0xFF, 0xD8, 0xFF, 0xE1, 0, 0, 0xFF, 0xC0}, false, 0, 0},
      {"GIF: the screen", ContentGif, GifClaiming(500, 400, 0, 10, 10), true, 500, 400},
      {"GIF: an image beyond the screen", ContentGif, GifClaiming(10, 10, 65000, 65535, 20), true, 130535, 20},
      {"BMP", ContentBmp, BmpClaiming(40, 640, 480), true, 640, 480},
      {"BMP top-down", ContentBmp, BmpClaiming(40, 640, -480), true, 640, 480},
      {"BMP of the oldest header", ContentBmp, BmpClaiming(12, 30, 20), true, 30, 20},
      {"BMP of negative width", ContentBmp, BmpClaiming(40, -5, 10), false, 0, 0},
      {"TIFF", ContentTiff, TiffClaiming(4000, 3000), true, 4000, 3000},
      {"TIFF whose directory runs past the end", ContentTiff, TiffClaiming(4000, 3000, 60000), true, 4000, 3000},
      {"PSD (no decoder)", ContentPsd, Text("8BPS"), false, 0, 0},
  };
  for (Case& c : cases) {
    const ClaimedPictureSize size = ClaimedSize(c.kind, ByteSpan(c.bytes));
    EXPECT_EQ(size.found, c.found) << c.what;
    // Without a size found, the zeros in the table are placeholders and are not compared.
    if (!c.found) continue;
    EXPECT_EQ(size.width, c.width) << c.what;
    EXPECT_EQ(size.height, c.height) << c.what;
  }
  // A progressive JPEG needs its coefficients for the whole image held at once, a baseline one
  // does not. The flag tells them apart when sizes are equal.
  EXPECT_FALSE(ClaimedSize(ContentJpeg, ByteSpan(JpegClaiming(0xC0, 10, 10))).wholeImageBuffer);
  EXPECT_TRUE(ClaimedSize(ContentJpeg, ByteSpan(JpegClaiming(0xC2, 10, 10))).wholeImageBuffer);
  const Bytes gif = GifClaiming(4, 4, 0, 4, 4);
  // The GIF is 29 bytes long, 13 + 10 + 6, so the first image ends at 28, the offset of the
  // trailer.
  EXPECT_EQ(ClaimedSize(ContentGif, ByteSpan(gif)).firstImageEnd, gif.size() - 1);  // before the trailer
}

// A fake worker behaving as `mode`: a link of that name to the fake program.
class FakeWorkers : public ::testing::Test {
 protected:
  std::string Program(const std::string& mode) {
    const std::string link = dir_ / mode;
    // The link's name carries the mode, as the options pass a program path and no arguments.
    // Creating a link that exists throws, so a test can ask for each mode once.
    std::filesystem::create_symlink(QUORVEL_FAKE_THUMBNAILER, link);
    return link;
  }
  ScratchDir dir_;
};

// The limits are set so that the intended one is reached first: "spin" has 1 s of CPU time against
// 20 s of wall time, while "hang" has 1 s of wall time against 5 s of CPU time.
TEST_F(FakeWorkers, AWorkerThatFailsCostsOnePictureAndIsReplaced) {
  struct Case {
    const char* mode;
    uint32_t memoryMiB;
    uint32_t cpuSeconds;
    uint32_t wallSeconds;
    const char* failure;
  } cases[] = {
      {"crash", 512, 5, 20, "the thumbnail worker crashed (SIGSEGV)"},
      {"hang", 512, 5, 1, "the thumbnail worker took longer than 1 s on a picture"},
      {"spin", 512, 1, 20, "the thumbnail worker ran past its CPU-time limit"},
      {"hungry", 128, 5, 20, "the thumbnail worker ran out of its memory"},
      {"forbidden", 512, 5, 20, "the thumbnail worker made a system call its filter forbids"},
      {"exec-memory", 512, 5, 20, "the thumbnail worker made a system call its filter forbids"},
      {"nonsense", 512, 5, 20, "the thumbnail worker gave an answer that is not one"},
      {"oversized", 512, 5, 20, "the thumbnail worker gave an answer that is not one"},
  };
  const Bytes picture = JpegClaiming(0xC0, 100, 100);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ThumbnailWorkerOptions options;
    options.program = Program(c.mode);
    options.memoryMiB = c.memoryMiB;
    options.cpuSeconds = c.cpuSeconds;
    options.wallSeconds = c.wallSeconds;
    ThumbnailWorker worker(options);
    std::string error;
    ASSERT_TRUE(worker.Start(error)) << error;
    // Kept before the first picture, because a later `pid()` may already belong to a replacement.
    const pid_t first = worker.pid();
    EXPECT_EQ(worker.Make(ContentJpeg, ThumbnailOutput::Pixels, ByteSpan(picture)).outcome, ThumbnailOutcome::Failed);
    EXPECT_EQ(worker.failures(), 1);
    // Read while there is a single failure, so the text belongs to the picture just tried.
    EXPECT_EQ(worker.firstFailure(), c.failure);
    // The next picture has a worker of its own.
    EXPECT_EQ(worker.Make(ContentJpeg, ThumbnailOutput::Pixels, ByteSpan(picture)).outcome, ThumbnailOutcome::Failed);
    EXPECT_EQ(worker.failures(), 2);
    EXPECT_NE(worker.pid(), first);
  }
  // The refused open left nothing behind.
  EXPECT_FALSE(std::filesystem::exists("/tmp/quorvel-fake-worker-wrote-this"));
}

// A failed start is told apart from a failed picture: `Make` answers Unavailable and the failure
// count stays 0.
TEST_F(FakeWorkers, AWorkerThatNeverStartsLeavesThumbnailsUnavailable) {
  ThumbnailWorkerOptions options;
  options.program = Program("silent");
  ThumbnailWorker worker(options);
  std::string error;
  EXPECT_FALSE(worker.Start(error));
  EXPECT_NE(error.find("did not start"), std::string::npos) << error;
  const Bytes picture = JpegClaiming(0xC0, 10, 10);
  EXPECT_EQ(worker.Make(ContentJpeg, ThumbnailOutput::Png, ByteSpan(picture)).outcome, ThumbnailOutcome::Unavailable);
  EXPECT_EQ(worker.failures(), 0);

  // A program that does not exist fails in `Start` as well, and the error names the path so that a
  // wrong setting can be recognised.
  options.program = dir_ / "no-such-worker";
  ThumbnailWorker missing(options);
  EXPECT_FALSE(missing.Start(error));
  EXPECT_NE(error.find("no-such-worker"), std::string::npos) << error;
}

#ifdef QUORVEL_THUMBNAILS
// One worker takes the whole table in turn. The claims are far beyond the data sent: 20000 x 20000
// in RGB would be 1.2 GB from a file of 45 bytes. The GIF has a 1 x 1 image, so its screen size
// alone must be enough for the refusal.
TEST(ThumbnailWorkerLimits, BombsAndForeignBytesAreRefusedWithoutCostingTheWorker) {
  ThumbnailWorker worker;
  std::string error;
  ASSERT_TRUE(worker.Start(error)) << error;
  const pid_t pid = worker.pid();
  struct Case {
    const char* what;
    ContentKind kind;
    Bytes bytes;
    ThumbnailOutcome outcome;
  } cases[] = {
      {"PNG grey + alpha 65535 x 65535", ContentPng, PngClaiming(65535, 65535), ThumbnailOutcome::TooLarge},
      {"PNG RGB 20000 x 20000", ContentPng, PngClaiming(20000, 20000, 2), ThumbnailOutcome::TooLarge},
      {"JPEG 65500 x 65500", ContentJpeg, JpegClaiming(0xC0, 65500, 65500), ThumbnailOutcome::TooLarge},
      {"progressive JPEG 6000 x 6000", ContentJpeg, JpegClaiming(0xC2, 6000, 6000), ThumbnailOutcome::TooLarge},
      {"GIF 65535 x 65535", ContentGif, GifClaiming(65535, 65535, 0, 1, 1), ThumbnailOutcome::TooLarge},
      {"BMP 30000 x 30000", ContentBmp, BmpClaiming(40, 30000, 30000), ThumbnailOutcome::TooLarge},
      {"TIFF 60000 x 60000", ContentTiff, TiffClaiming(60000, 60000), ThumbnailOutcome::TooLarge},
      // 17 bytes of a TGA in a picture taken for a JPEG reach the JPEG
      // decoder only, which refuses them.
      {"TGA bytes as a JPEG", ContentJpeg, {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 24},
       ThumbnailOutcome::Invalid},
      {"a PNG taken for a GIF", ContentGif, PngClaiming(10, 10, 2), ThumbnailOutcome::Invalid},
      {"a PSD", ContentPsd, Text("8BPS"), ThumbnailOutcome::Invalid},
  };
  for (const Case& c : cases)
    EXPECT_EQ(worker.Make(c.kind, ThumbnailOutput::Pixels, ByteSpan(c.bytes)).outcome, c.outcome) << c.what;
  // Checked after the loop: the same process and no failures mean that each refusal was an
  // ordinary answer, not a crash followed by a restart.
  EXPECT_EQ(worker.pid(), pid);
  EXPECT_EQ(worker.failures(), 0);
}

TEST(ThumbnailWorkerLimits, AJpegLargerThanTheWorkersMemoryIsDecodedScaled) {
  // 8000 x 8000: 192 MB at full size, and the worker has 128 MiB of address
  // space, libraries included. libjpeg decodes it at 1/8.
  ScratchDir dir;
  ASSERT_TRUE(RunQuietly("convert -size 8000x8000 gradient:white-black -quality 40 '" + (dir / "big.jpg") + "'"));
  const std::string text = ReadWholeFile(dir / "big.jpg");
  const Bytes jpeg(text.begin(), text.end());
  ThumbnailWorkerOptions options;
  options.memoryMiB = 128;
  ThumbnailWorker worker(options);
  // `Start` was not called, so `Make` has to start the worker itself.
  const WorkerThumbnail made = worker.Make(ContentJpeg, ThumbnailOutput::Pixels, ByteSpan(jpeg));
  ASSERT_EQ(made.outcome, ThumbnailOutcome::Made) << worker.firstFailure();
  // The reply gives the size of the source picture, not the 1000 x 1000 that decoding at 1/8
  // yields.
  EXPECT_EQ(made.width, 8000);
  EXPECT_EQ(made.height, 8000);
  // A square picture in the 160 x 120 box is limited by the height, hence 120 x 120.
  EXPECT_EQ(made.thumbWidth, 120u);
  EXPECT_EQ(made.thumbHeight, 120u);
  // The gradient runs from white at the top to black at the bottom.
  EXPECT_GT(made.bytes[3 * 60], 200);
  // Row 119, column 60 of a 120-pixel-wide RGB image: 3 x (119 x 120 + 60) = byte 43020, in the
  // middle of the last row.
  EXPECT_LT(made.bytes[3 * (119 * 120 + 60)], 55);
}

TEST(ThumbnailWorkerLimits, AWorkerEndedBetweenPicturesIsReplacedWithoutLosingOne) {
  ScratchDir dir;
  ASSERT_TRUE(RunQuietly("convert -size 64x48 xc:red PNG:'" + (dir / "red.png") + "'"));
  const std::string text = ReadWholeFile(dir / "red.png");
  const Bytes png(text.begin(), text.end());
  ThumbnailWorker worker;
  ASSERT_EQ(worker.Make(ContentPng, ThumbnailOutput::Png, ByteSpan(png)).outcome, ThumbnailOutcome::Made);
  const pid_t first = worker.pid();
  // The kill lands while the worker is idle, and the pause after it gives the process time to die
  // before the next picture is sent.
  ASSERT_EQ(::kill(first, SIGKILL), 0);
  ::usleep(100000);
  const WorkerThumbnail again = worker.Make(ContentPng, ThumbnailOutput::Pixels, ByteSpan(png));
  EXPECT_EQ(again.outcome, ThumbnailOutcome::Made);
  EXPECT_NE(worker.pid(), first);
  // No picture was in the worker's hands when it died, so the replacement is not counted as a
  // failure.
  EXPECT_EQ(worker.failures(), 0);
  // 64 x 48 is enlarged by 2.5 on both sides to fill the box; small pictures are scaled up too.
  EXPECT_EQ(again.thumbWidth, 160u);
  EXPECT_EQ(again.thumbHeight, 120u);
  EXPECT_EQ(again.bytes[0], 255);  // red
  EXPECT_EQ(again.bytes[1], 0);
}
#endif

}  // namespace
