/*
 * Checks the LZNT1 decompressor with small hand-built streams. Chunk puts a two-byte header in
 * front of the data, Compressed and Stored choose the kind of chunk, and Decode runs the stream
 * into a prefilled buffer that the tests compare. The cases cover token decoding, the placement of
 * chunks in the output, buffers that fill up early and damaged input.
 */
#include <gtest/gtest.h>

#include <string>

#include "ntfs/lznt1.h"
#include "ntfs_test_support.h"

using namespace ntfs_test;

namespace {

// The low 12 bits of the header hold the data size minus one, so `data` must have 1 to 4096 bytes;
// an empty one would wrap to 0xFFFF and swamp the flags. The four data bytes of kRunOfA give
// 0xB003.
Bytes Chunk(uint16_t flagsAndSignature, const Bytes& data) {
  Bytes c;
  Put16(c, 0, flagsAndSignature | static_cast<uint16_t>(data.size() - 1));
  c.insert(c.end(), data.begin(), data.end());
  return c;
}
Bytes Compressed(const Bytes& data) { return Chunk(0xB000, data); }
Bytes Stored(const Bytes& data) { return Chunk(0x3000, data); }

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

struct Output {
  Lznt1Result result;
  Bytes bytes;
};

Output Decode(const Bytes& input, size_t outputSize = 16384) {
  Output o;
  // The 0xEE fill tells bytes the decoder never wrote from zeros it wrote.
  o.bytes.assign(outputSize, 0xEE);
  o.result = DecompressLznt1(o.bytes, input);
  if (o.result.status == Lznt1Status::Ok) o.bytes.resize(o.result.outputSize);
  return o;
}

// "a" then a copy of 20 from one back: 21 'a's.
const Bytes kRunOfA = Compressed({0x02, 'a', 0x11, 0x00});

}  // namespace

// In "copy of three", flag byte 0x08 makes the fourth item a copy: token 0x2006 means offset 2 + 1
// = 3 and length 6 + 3 = 9, so "abc" grows to 12 letters.
TEST(DecompressLznt1, DecodesLiteralsAndBackReferences) {
  struct Case {
    const char* what;
    Bytes input;
    Bytes expected;
  } cases[] = {
      {"overlapping copy", kRunOfA, Bytes(21, 'a')},
      {"copy of three", Compressed({0x08, 'a', 'b', 'c', 0x06, 0x20, 'X', 'Y', 'Z'}), Text("abcabcabcabcXYZ")},
      // Past 16 bytes of output the split moves to 11 length bits: 0x8000
      // is offset 17, length 3 (with 12 length bits it would be offset 9).
      {"split after 16 bytes",
       Compressed({0x00, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 0x00, 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P', 0x02,
                   'Q', 0x00, 0x80}),
       Text("ABCDEFGHIJKLMNOPQABC")},
      {"flag byte at the very end", Compressed({0x00, 's', 't', 'u', 'v', 'w', 'x', 'y', 'z', 0x00}), Text("stuvwxyz")},
      {"stored chunk", Stored(Text("plain bytes")), Text("plain bytes")},
      {"end marker stops", Concat({kRunOfA, {0x00, 0x00, 0x41, 0xB0, 0x00}}), Bytes(21, 'a')},
      {"no input", {}, {}},
  };
  for (const Case& c : cases) {
    Output o = Decode(c.input);
    ASSERT_EQ(o.result.status, Lznt1Status::Ok) << c.what;
    EXPECT_EQ(o.bytes, c.expected) << c.what;
  }
}

TEST(DecompressLznt1, ChunksStartAtEvery4096Bytes) {
  Bytes full(4096);
  for (size_t i = 0; i < full.size(); ++i) full[i] = static_cast<uint8_t>(i * 7 + 3);
  Output o = Decode(Concat({kRunOfA, Stored(full), kRunOfA}));
  ASSERT_EQ(o.result.status, Lznt1Status::Ok);
  // Two full slots of 4096 plus 21: a short chunk is padded only when another follows it.
  ASSERT_EQ(o.bytes.size(), 8192u + 21);
  EXPECT_EQ(Bytes(o.bytes.begin(), o.bytes.begin() + 21), Bytes(21, 'a'));
  EXPECT_EQ(Bytes(o.bytes.begin() + 21, o.bytes.begin() + 4096), Bytes(4096 - 21, 0));  // the short chunk's gap
  EXPECT_EQ(Bytes(o.bytes.begin() + 4096, o.bytes.begin() + 8192), full);
  EXPECT_EQ(Bytes(o.bytes.begin() + 8192, o.bytes.end()), Bytes(21, 'a'));
}

TEST(DecompressLznt1, StopsWhenOutputIsFull) {
  // The copy of 20 is cut after nine bytes, and a full buffer still counts as success.
  Output shortOut = Decode(kRunOfA, 10);
  ASSERT_EQ(shortOut.result.status, Lznt1Status::Ok);
  EXPECT_EQ(shortOut.bytes, Bytes(10, 'a'));

  Bytes full(4096, 0x5A);
  Output partSecond = Decode(Concat({Stored(full), kRunOfA}), 4100);
  ASSERT_EQ(partSecond.result.status, Lznt1Status::Ok);
  ASSERT_EQ(partSecond.bytes.size(), 4100u);
  EXPECT_EQ(Bytes(partSecond.bytes.begin() + 4096, partSecond.bytes.end()), Bytes(4, 'a'));

  Bytes none;
  EXPECT_EQ(DecompressLznt1(none, kRunOfA).status, Lznt1Status::InvalidParameter);
}

// Header 0xB003 promises four bytes where three follow; token 0x1000 reaches back two bytes when
// one has been written; token 0x0FFF asks for 4098 bytes, more than a chunk can hold.
TEST(DecompressLznt1, DamagedInputIsBadCompressionBuffer) {
  struct Case {
    const char* what;
    Bytes input;
  } cases[] = {
      {"chunk longer than the input", Bytes{0x03, 0xB0, 0x02, 'a', 0x11}},
      {"back reference with no history", Compressed({0x01, 0x00, 0x00})},
      {"back reference before the chunk", Compressed({0x02, 'a', 0x00, 0x10})},
      {"copy past 4096 bytes", Compressed({0x02, 'a', 0xFF, 0x0F})},
      {"literal past 4096 bytes", Compressed({0x06, 'a', 0xFC, 0x0F, 0x00, 0x00})},
      {"token cut off", Compressed({0x02, 'a', 0x11})},
      {"good chunk then a damaged one", Concat({kRunOfA, Compressed({0x01, 0x00, 0x00})})},
  };
  for (const Case& c : cases) {
    Output o = Decode(c.input);
    EXPECT_EQ(o.result.status, Lznt1Status::BadCompressionBuffer) << c.what;
  }
}
