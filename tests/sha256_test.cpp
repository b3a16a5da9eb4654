// SHA-256 against the NIST example vectors (FIPS 180-4's examples and the
// long messages of the SHA test suite), and the same digest whatever pieces
// the data comes in.
#include <gtest/gtest.h>

#include <string>

#include "base/sha256.h"
#include "tests/sample_support.h"

namespace {

std::string Digest(const std::string& data) {
  Sha256 hash;
  hash.Add(data.data(), data.size());
  return hash.FinishHex();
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
