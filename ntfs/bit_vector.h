// A bit vector over the bytes of an on-disk bitmap: the MFT bitmap (one bit per
// MFT record) and the volume bitmap (one bit per cluster).
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/le_reader.h"
#include "volume/page_buffer.h"

// Bit i is bit i mod 8 of byte i / 8, least significant bit first, as NTFS
// stores its bitmaps; the bytes are read through the little-endian reader,
// whatever the machine's own byte order. The vector owns its bytes; moving it
// hands them over, so a vector built by the loader gives its bytes to the
// volume session's member it is moved into.
class BitVector {
 public:
  BitVector() = default;
  // Takes `bytes`, which must hold at least BytesFor(bitCount) bytes (fewer
  // lower the bit count to what they hold).
  BitVector(uint32_t bitCount, PageBuffer bytes);
  BitVector(BitVector&& other) noexcept;
  BitVector& operator=(BitVector&& other) noexcept;
  BitVector(const BitVector&) = delete;
  BitVector& operator=(const BitVector&) = delete;
  ~BitVector() = default;

  // False when i is not below the bit count (or there are no bytes).
  bool Test(uint64_t i) const;
  // The number of set bits among the first bitCount.
  uint64_t CountSet() const;
  // Releases the bytes; the vector is empty afterwards.
  void Release();
  // Whether the bitmap was read (it has bytes, even if no bit).
  bool loaded() const { return static_cast<bool>(bytes_); }
  // The bitmap's bytes: BytesFor(bitCount) of them.
  ByteSpan bytes() const { return ByteSpan(bytes_.get(), loaded() ? BytesFor(bitCount) : 0); }

  // The bytes of whole 32-bit groups that `bits` bits occupy (what the loader reads).
  static size_t BytesFor(uint32_t bits) { return (static_cast<size_t>(bits) + 31) / 32 * 4; }

  uint32_t bitCount = 0;

 private:
  PageBuffer bytes_;
};
