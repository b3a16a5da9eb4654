// The bitmap bits in their on-disk order: bit i is bit i mod 8 of byte i / 8,
// whatever the machine's byte order, and nothing past the bit count counts.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ntfs/bit_vector.h"

namespace {

BitVector FromBytes(uint32_t bits, const std::vector<uint8_t>& bytes) {
  PageBuffer buffer(BitVector::BytesFor(bits));
  std::memcpy(buffer.get(), bytes.data(), std::min(bytes.size(), BitVector::BytesFor(bits)));
  return BitVector(bits, std::move(buffer));
}

TEST(BitVector, BitsInOnDiskOrder) {
  struct Case {
    uint32_t bits;
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> set;  // the bits Test finds set, in order
  };
  const Case cases[] = {
      {16, {0x01, 0x80}, {0, 15}},
      {32, {0x00, 0x00, 0x00, 0x80}, {31}},              // the high bit of the last byte of a 32-bit group
      {40, {0x00, 0x00, 0x00, 0x00, 0x02}, {33}},        // the next group begins at byte 4
      {12, {0xFF, 0xFF}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},  // bits past the count do not count
      {3, {0x0A}, {1}},                                 // bit 3 is past a count of 3
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    const BitVector v = FromBytes(c.bits, c.bytes);
    std::vector<uint32_t> found;
    for (uint32_t i = 0; i < c.bits + 8; ++i)
      if (v.Test(i)) found.push_back(i);
    EXPECT_EQ(found, c.set);
    EXPECT_EQ(v.CountSet(), c.set.size());
  }
}

TEST(BitVector, MovingHandsTheBytesOverAndReleaseEmpties) {
  BitVector a = FromBytes(8, {0x10});
  ASSERT_TRUE(a.loaded());
  const uint8_t* bytes = a.bytes().data();
  BitVector b(std::move(a));
  EXPECT_FALSE(a.loaded());
  EXPECT_EQ(a.bitCount, 0u);
  EXPECT_EQ(b.bytes().data(), bytes);
  EXPECT_TRUE(b.Test(4));
  b.Release();
  EXPECT_FALSE(b.loaded());
  EXPECT_FALSE(b.Test(4));
  EXPECT_EQ(b.CountSet(), 0u);
}

}  // namespace
