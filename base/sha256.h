// SHA-256 (FIPS 180-4), for the hashes the recovery manifest gives of what
// was written. Data goes in by pieces; Finish gives the digest once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

class Sha256 {
 public:
  // How the blocks are computed: on the processor's SHA instructions where it
  // has them (Best), or always by the portable code.
  enum class Engine { Best, Portable };
  explicit Sha256(Engine engine = Engine::Best);
  // True when Best uses the processor's SHA instructions.
  static bool Accelerated();
  void Add(const void* data, size_t length);
  // The digest of everything added; the object is then spent (Add no more).
  std::array<uint8_t, 32> Finish();
  // Finish as 64 lower-case hex digits.
  std::string FinishHex();

 private:
  // Runs the compression function over `count` 64-byte blocks.
  void Blocks(const uint8_t* data, size_t count);
  void Block(const uint8_t* block);

  uint32_t state_[8];
  uint8_t buffer_[64];
  size_t buffered_ = 0;
  uint64_t totalBytes_ = 0;
  bool accelerated_ = false;
};
