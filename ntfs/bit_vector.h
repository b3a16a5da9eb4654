// A bit vector over an array of 32-bit words: the MFT bitmap (one bit per MFT
// record) and the volume bitmap (one bit per cluster).
#pragma once

#include <cstddef>
#include <cstdint>

// Bit i is bit i mod 32 of word i / 32, least significant bit first. The vector
// owns its words (an AllocBuffer region); moving it hands them over, so a
// temporary built by the loader gives its words to the global it is moved into.
class BitVector {
 public:
  BitVector() = default;
  // Takes ownership of `words`, which must hold at least BytesFor(bitCount) bytes.
  BitVector(uint32_t bitCount, uint32_t* words) : bitCount(bitCount), words(words) {}
  BitVector(BitVector&& other) noexcept;
  BitVector& operator=(BitVector&& other) noexcept;
  BitVector(const BitVector&) = delete;
  BitVector& operator=(const BitVector&) = delete;
  ~BitVector();

  // False when i is not below the bit count (or there are no words).
  bool Test(uint64_t i) const;
  // The number of set bits among the first bitCount.
  uint64_t CountSet() const;
  // Releases the words; the vector is empty afterwards.
  void Release();

  // The bytes of whole words that `bits` bits occupy.
  static size_t BytesFor(uint32_t bits) { return (static_cast<size_t>(bits) + 31) / 32 * 4; }

  uint32_t bitCount = 0;
  uint32_t* words = nullptr;
};
