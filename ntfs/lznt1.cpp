#include "ntfs/lznt1.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "ntfs/ntfs_layout.h"

namespace {

constexpr size_t kChunk = ntfs::kLznt1ChunkSize;

// Decodes one compressed chunk into `out` (kChunk bytes). Returns the bytes
// produced, or -1 when the chunk is malformed.
long DecodeCompressedChunk(const uint8_t* in, size_t inSize, uint8_t* out) {
  size_t ip = 0;
  size_t op = 0;
  while (ip < inSize) {
    const unsigned flags = in[ip++];
    for (unsigned bit = 0; bit < 8 && ip < inSize; ++bit) {
      if ((flags & (1u << bit)) == 0) {
        if (op >= kChunk) return -1;
        out[op++] = in[ip++];
        continue;
      }
      if (inSize - ip < 2) return -1;
      const unsigned token = in[ip] | (in[ip + 1] << 8);
      ip += 2;
      if (op == 0) return -1;
      // The split between offset and length bits moves as the chunk fills:
      // 4 offset bits for the first 16 bytes, one more each time the
      // position doubles.
      const int lengthBits = 16 - std::max(std::bit_width(op - 1), size_t{4});
      const size_t offset = (token >> lengthBits) + 1;
      const size_t length = (token & ((1u << lengthBits) - 1)) + 3;
      if (offset > op || length > kChunk - op) return -1;
      uint8_t* dst = out + op;
      const uint8_t* src = dst - offset;
      if (offset >= length) {
        std::memcpy(dst, src, length);
      } else {
        for (size_t i = 0; i < length; ++i) dst[i] = src[i];
      }
      op += length;
    }
  }
  return static_cast<long>(op);
}

}  // namespace

Lznt1Result DecompressLznt1(MutableByteSpan output, ByteSpan input) {
  if (output.empty()) return {Lznt1Status::InvalidParameter, 0};
  uint8_t chunk[kChunk];
  size_t ip = 0;
  size_t chunkStart = 0;  // where the next chunk's output begins
  size_t written = 0;     // bytes of output produced so far
  while (input.size() - ip >= 2 && chunkStart < output.size()) {
    const unsigned header = input[ip] | (input[ip + 1] << 8);
    if (header == 0) break;
    const size_t dataSize = (header & 0x0FFF) + 1;
    ip += 2;
    if (input.size() - ip < dataSize) return {Lznt1Status::BadCompressionBuffer, 0};
    const uint8_t* data = input.data() + ip;
    ip += dataSize;

    const size_t room = std::min(kChunk, output.size() - chunkStart);
    size_t produced;
    if (header & 0x8000) {
      // A whole chunk of room: decode in place; else through the scratch chunk.
      uint8_t* target = room == kChunk ? output.data() + chunkStart : chunk;
      long n = DecodeCompressedChunk(data, dataSize, target);
      if (n < 0) return {Lznt1Status::BadCompressionBuffer, 0};
      produced = std::min(static_cast<size_t>(n), room);
      std::memset(output.data() + written, 0, chunkStart - written);
      if (target == chunk) std::memcpy(output.data() + chunkStart, chunk, produced);
    } else {
      produced = std::min(dataSize, room);
      std::memset(output.data() + written, 0, chunkStart - written);
      std::memcpy(output.data() + chunkStart, data, produced);
    }
    written = chunkStart + produced;
    chunkStart += kChunk;
  }
  return {Lznt1Status::Ok, written};
}
