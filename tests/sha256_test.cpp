// SHA-256 against the NIST example vectors (FIPS 180-4's examples and the
// long messages of the SHA test suite), and the same digest whatever pieces
// the data comes in.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "base/sha256.h"
#include "tests/platform_support.h"
#include "tests/sample_support.h"

namespace {

std::string Digest(const std::string& data, Sha256::Engine engine = Sha256::Engine::Best) {
  Sha256 hash(engine);
  hash.Add(data.data(), data.size());
  return hash.FinishHex();
}

// What coreutils' sha256sum gives for `data`.
std::string SystemDigest(const std::string& data, const std::string& dir) {
  const std::string path = dir + "/data.bin";
  WriteWholeFile(path, data);
  FILE* out = ::popen(("sha256sum '" + path + "'").c_str(), "r");
  if (!out) return "";
  char text[65] = {};
  const size_t n = std::fread(text, 1, 64, out);
  ::pclose(out);
  return std::string(text, n);
}

}  // namespace

TEST(Sha256, NistVectors) {
  struct Case {
    std::string message;
    const char* digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
       "nopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      // 55, 56 and 64 bytes: the padding's edges (one block, two blocks).
      {std::string(55, 'x'), nullptr},
      {std::string(56, 'x'), nullptr},
      {std::string(64, 'x'), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message.size());
    // The padding edges are checked against the tests' own SHA-256.
    const std::string expected = c.digest ? c.digest : Sha256Hex(c.message);
    EXPECT_EQ(Digest(c.message), expected);
    EXPECT_EQ(Digest(c.message, Sha256::Engine::Portable), expected);
  }
}

TEST(Sha256, PiecesGiveTheSameDigest) {
  std::string data;
  for (int i = 0; i < 5000; ++i) data += static_cast<char>(i * 7 + (i >> 5));
  const std::string whole = Digest(data);
  for (size_t piece : {1u, 3u, 63u, 64u, 65u, 1000u}) {
    Sha256 hash;
    for (size_t at = 0; at < data.size(); at += piece) hash.Add(data.data() + at, std::min(piece, data.size() - at));
    EXPECT_EQ(hash.FinishHex(), whole) << piece;
  }
}

TEST(Sha256, BothEnginesGiveWhatSha256sumGives) {
  // Lengths around the block and padding edges and some of many blocks, in
  // pieces that split blocks, against coreutils; the processor's SHA
  // instructions are checked where it has them (else both runs are portable).
  ScratchDir dir;
  ASSERT_FALSE(dir.path().empty());
  if (!Sha256::Accelerated()) std::printf("note: this processor has no SHA instructions; the portable code alone is checked\n");
  std::string data;
  uint32_t x = 12345;
  for (int i = 0; i < 70000; ++i) {
    x = x * 1103515245 + 12345;
    data += static_cast<char>(x >> 24);
  }
  for (size_t length : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 119u, 120u, 127u, 128u, 129u, 1000u, 4095u, 65543u}) {
    SCOPED_TRACE(length);
    const std::string message = data.substr(0, length);
    const std::string expected = SystemDigest(message, dir.path());
    ASSERT_EQ(expected.size(), 64u);
    for (Sha256::Engine engine : {Sha256::Engine::Best, Sha256::Engine::Portable}) {
      EXPECT_EQ(Digest(message, engine), expected);
      Sha256 pieces(engine);
      for (size_t at = 0; at < message.size(); at += 100) pieces.Add(message.data() + at, std::min<size_t>(100, message.size() - at));
      EXPECT_EQ(pieces.FinishHex(), expected);
    }
  }
}
