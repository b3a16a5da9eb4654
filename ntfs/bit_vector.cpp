#include "ntfs/bit_vector.h"

#include <bit>
#include <utility>

#include "volume/raw_io.h"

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

BitVector::BitVector(BitVector&& other) noexcept
    : bitCount(std::exchange(other.bitCount, 0)), words(std::exchange(other.words, nullptr)) {}

BitVector& BitVector::operator=(BitVector&& other) noexcept {
  if (this != &other) {
    Release();
    bitCount = std::exchange(other.bitCount, 0);
    words = std::exchange(other.words, nullptr);
  }
  return *this;
}

BitVector::~BitVector() { Release(); }

void BitVector::Release() {
  FreeBuffer(words);
  words = nullptr;
  bitCount = 0;
}

bool BitVector::Test(uint64_t i) const {
  if (i >= bitCount || !words) return false;
  return (words[i / 32] >> (i % 32)) & 1u;
}

uint64_t BitVector::CountSet() const {
  if (!words) return 0;
  // Whole bytes by table, then the bits of the last partial byte one by one.
  // With little-endian words byte k holds bits 8k to 8k + 7.
  static_assert(std::endian::native == std::endian::little);
  const auto* bytes = reinterpret_cast<const uint8_t*>(words);
  uint64_t n = 0;
  const uint32_t wholeBytes = bitCount / 8;
  for (uint32_t k = 0; k < wholeBytes; ++k) n += kByteCounts.count[bytes[k]];
  for (uint64_t i = static_cast<uint64_t>(wholeBytes) * 8; i < bitCount; ++i) n += Test(i);
  return n;
}
