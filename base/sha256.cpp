/*
 * Bytes are gathered into 64-byte blocks, and each block is folded into state_ by either the
 * processor's instructions or the portable rounds. Between calls buffer_ holds just the 0 to 63
 * bytes that do not yet fill a block. Finishing sends the padding through Add as ordinary data, so
 * it changes the state it reads the digest from.
 */
#include "base/sha256.h"

#include <algorithm>
#include <cstring>

#include "base/sha256_rounds.h"
#include "base/sha256_x86.h"

namespace {

constexpr uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

}  // namespace

Sha256::Sha256(Engine engine)
    : state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19},
      accelerated_(engine == Engine::Best && Accelerated()) {}

bool Sha256::Accelerated() {
  // The processor is asked once; later calls reuse the answer.
  static const bool have = HaveX86ShaInstructions();
  return have;
}

void Sha256::Blocks(const uint8_t* data, size_t count) {
  if (accelerated_) {
    Sha256BlocksX86(state_, data, count);
    return;
  }
  for (; count > 0; --count, data += 64) Block(data);
}

void Sha256::Block(const uint8_t* p) {
  uint32_t w[64];
  for (int i = 0; i < 16; ++i)
    w[i] = uint32_t{p[4 * i]} << 24 | uint32_t{p[4 * i + 1]} << 16 | uint32_t{p[4 * i + 2]} << 8 | p[4 * i + 3];
  for (int i = 16; i < 64; ++i) {
    const uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  uint32_t e = state_[4], f = state_[5], g = state_[6], h = state_[7];
  for (int i = 0; i < 64; ++i) {
    const uint32_t t1 = h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + kSha256Round[i] + w[i];
    const uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    // Shifted from h down to a, so each variable is read before it is overwritten.
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
  state_[4] += e;
  state_[5] += f;
  state_[6] += g;
  state_[7] += h;
}

void Sha256::Add(const void* data, size_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  totalBytes_ += length;
  if (buffered_ > 0) {
    // With 60 bytes buffered and 10 added, 4 complete the block and 6 start the next.
    const size_t take = std::min(length, sizeof buffer_ - buffered_);
    std::memcpy(buffer_ + buffered_, p, take);
    buffered_ += take;
    p += take;
    length -= take;
    // Going on would set buffered_ to 0 and lose the partial block.
    if (buffered_ < sizeof buffer_) return;
    Blocks(buffer_, 1);
    buffered_ = 0;
  }
  const size_t blocks = length / 64;
  Blocks(p, blocks);
  p += blocks * 64;
  length -= blocks * 64;
  std::memcpy(buffer_, p, length);
  buffered_ = length;
}

std::array<uint8_t, 32> Sha256::Finish() {
  // Taken before padding, because Add counts the padding bytes too.
  const uint64_t bits = totalBytes_ * 8;
  const uint8_t pad = 0x80;
  Add(&pad, 1);
  // Zeros run up to byte 56, leaving 8 for the length. From 60 buffered bytes, the 0x80 and three
  // zeros end that block, and 56 zeros follow in another.
  const uint8_t zero = 0;
  while (buffered_ != 56) Add(&zero, 1);
  uint8_t length[8];
  for (int i = 0; i < 8; ++i) length[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
  Add(length, 8);
  std::array<uint8_t, 32> digest;
  for (int i = 0; i < 8; ++i)
    for (int k = 0; k < 4; ++k) digest[4 * i + k] = static_cast<uint8_t>(state_[i] >> (24 - 8 * k));
  return digest;
}

std::string Sha256::FinishHex() {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (uint8_t byte : Finish()) {
    text += kHex[byte >> 4];
    text += kHex[byte & 0x0F];
  }
  return text;
}
