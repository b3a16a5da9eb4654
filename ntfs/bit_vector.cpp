/*
 * Keeps the bit count within the bytes owned, so that testing and counting stay inside the buffer,
 * and counts set bits a byte at a time through a table built at compile time.
 */
#include "ntfs/bit_vector.h"

#include <algorithm>
#include <utility>

namespace {

// Set bits of every byte value.
struct ByteCounts {
  uint8_t count[256];
  constexpr ByteCounts() : count{} {
    for (int i = 0; i < 256; ++i) {
      int n = 0;
      for (int v = i; v; v >>= 1) n += v & 1;
      count[i] = static_cast<uint8_t>(n);
    }
  }
};
constexpr ByteCounts kByteCounts;

}  // namespace

BitVector::BitVector(uint32_t bitCount, PageBuffer bytes) : bitCount(bitCount), bytes_(std::move(bytes)) {
  const size_t held = BufferCapacity(bytes_.get());
  // 100 bits need 16 bytes; if only 4 are held, the count drops to 32. The parameter hides the
  // member, hence this->.
  if (held < BytesFor(this->bitCount)) this->bitCount = static_cast<uint32_t>(std::min<uint64_t>(held * 8, UINT32_MAX));
}

BitVector::BitVector(BitVector&& other) noexcept
    : bitCount(std::exchange(other.bitCount, 0)), bytes_(std::move(other.bytes_)) {}

BitVector& BitVector::operator=(BitVector&& other) noexcept {
  if (this != &other) {
    bitCount = std::exchange(other.bitCount, 0);
    bytes_ = std::move(other.bytes_);
  }
  return *this;
}

void BitVector::Release() {
  bytes_ = PageBuffer();
  bitCount = 0;
}

bool BitVector::Test(uint64_t i) const {
  if (i >= bitCount || !bytes_) return false;
  return (le8(bytes(), i / 8) >> (i % 8)) & 1u;
}

uint64_t BitVector::CountSet() const {
  if (!bytes_) return 0;
  // Whole bytes by table, then the bits of the last partial byte one by one.
  const ByteSpan span = bytes();
  uint64_t n = 0;
  const uint32_t wholeBytes = bitCount / 8;
  for (uint32_t k = 0; k < wholeBytes; ++k) n += kByteCounts.count[le8(span, k)];
  // With 20 bits, two bytes go through the table and bits 16 to 19 are tested here, so padding
  // after them is not counted.
  for (uint64_t i = static_cast<uint64_t>(wholeBytes) * 8; i < bitCount; ++i) n += Test(i);
  return n;
}
