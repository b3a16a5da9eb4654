// What the picture fuzz targets share: the input read as a volume reads it,
// trapping on any read outside the bytes or not in whole clusters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "picture/picture_source.h"

class TrappingSource : public PictureSource {
 public:
  TrappingSource(ByteSpan bytes, uint32_t clusterBytes, bool knowsLength = false)
      : bytes_(bytes), clusterBytes_(clusterBytes), knowsLength_(knowsLength) {}
  uint32_t ClusterBytes() const override { return clusterBytes_; }
  uint64_t Size() const override { return bytes_.size(); }
  bool KnowsLength() const override { return knowsLength_; }
  bool Read(uint64_t offset, MutableByteSpan out) override {
    const bool wholeClusters = out.size() % clusterBytes_ == 0 || offset + out.size() == bytes_.size();
    if (offset % clusterBytes_ != 0 || !wholeClusters || !Fits(bytes_, offset, out.size())) __builtin_trap();
    if (!out.empty()) std::memcpy(out.data(), bytes_.data() + offset, out.size());
    return true;
  }

 private:
  ByteSpan bytes_;
  uint32_t clusterBytes_;
  bool knowsLength_;
};

// The cluster size the selector byte picks.
inline uint32_t FuzzClusterBytes(uint8_t selector) {
  static const uint32_t kSizes[] = {512, 1024, 4096, 512};
  return kSizes[selector & 3];
}
