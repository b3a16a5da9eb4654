// Fuzzes the search for a JPEG's pieces: the input is a volume of 512-byte
// clusters whose cluster 0 starts a JPEG (the first byte picks which of the
// next clusters other pictures hold). A join it keeps must name clusters
// inside the volume, each once, from cluster 0, and the bytes they give must
// decode whole to the length it found.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "picture/jpeg_data_check.h"
#include "picture/jpeg_join.h"
#include "picture/picture_bytes.h"

namespace {

constexpr uint32_t kCluster = 512;

class FuzzClusters : public VolumeClusters {
 public:
  FuzzClusters(const uint8_t* data, size_t size, uint8_t claims) : bytes_(data, data + size), claims_(claims) {
    bytes_.resize((size + kCluster - 1) / kCluster * kCluster, 0);
  }
  uint32_t ClusterBytes() const override { return kCluster; }
  int64_t FirstCluster() const override { return 0; }
  int64_t EndCluster() const override { return static_cast<int64_t>(bytes_.size() / kCluster); }
  bool Read(int64_t cluster, uint32_t count, uint8_t* out) override {
    if (cluster < 0 || count > EndCluster() - cluster) __builtin_trap();  // never outside the volume
    std::memcpy(out, bytes_.data() + cluster * kCluster, size_t{count} * kCluster);
    return true;
  }
  bool Claimed(int64_t cluster) const override { return cluster > 0 && cluster < 9 && (claims_ >> (cluster - 1) & 1); }
  int64_t NextClaimed(int64_t cluster) const override {
    for (int64_t c = std::max<int64_t>(cluster, 1); c < 9 && c < EndCluster(); ++c)
      if (Claimed(c)) return c;
    return EndCluster();
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  uint8_t claims_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  FuzzClusters clusters(data + 1, size - 1, data[0]);
  JpegJoinLimits limits;
  limits.tries = 40;
  limits.gapClusters = 16;
  PictureBytes window(64u << 10);
  const JpegJoin join = FindJpegJoin(clusters, window, 0, 1, limits);
  if (join.tries > limits.tries) __builtin_trap();
  if (!join.found) return 0;
  std::set<int64_t> seen;
  std::vector<uint8_t> joined;
  if (join.extents.empty() || join.extents.front().first != 0) __builtin_trap();
  for (const VolumeExtent& e : join.extents) {
    for (uint64_t k = 0; k < e.count; ++k) {
      const int64_t c = e.first + static_cast<int64_t>(k);
      if (c >= clusters.EndCluster() || !seen.insert(c).second || clusters.Claimed(c)) __builtin_trap();
      joined.insert(joined.end(), clusters.bytes().begin() + c * kCluster, clusters.bytes().begin() + (c + 1) * kCluster);
    }
  }
  if (join.length > joined.size() || joined.size() - join.length >= kCluster) __builtin_trap();
  joined.resize(join.length);
  MemoryPictureSource source(joined, kCluster);
  window.Start(&source);
  const JpegDataCheck check = CheckJpegData(window);
  window.Start(nullptr);
  if (check.verdict != JpegDataCheck::Verdict::Whole || check.end != join.length) __builtin_trap();
  return 0;
}
