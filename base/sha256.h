// SHA-256 (FIPS 180-4), for the hashes the recovery manifest gives of what
// was written. Data goes in by pieces; Finish gives the digest once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

class Sha256 {
 public:
  Sha256();
  void Add(const void* data, size_t length);
  // The digest of everything added; the object is then spent (Add no more).
  std::array<uint8_t, 32> Finish();
  // Finish as 64 lower-case hex digits.
  std::string FinishHex();

 private:
  void Block(const uint8_t* block);

  uint32_t state_[8];
  uint8_t buffer_[64];
  size_t buffered_ = 0;
  uint64_t totalBytes_ = 0;
};
