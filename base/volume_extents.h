// The clusters of a file that does not lie in one consecutive stretch: its
// stretches (extents) in the file's order. A picture whose data was found in
// two or more pieces (another file's clusters between them) is recovered
// from exactly these.
#pragma once

#include <cstdint>
#include <vector>

struct VolumeExtent {
  int64_t first = 0;   // the stretch's first cluster, in the volume's numbering
  uint64_t count = 0;  // its clusters, at least 1
  bool operator==(const VolumeExtent&) const = default;
};

using VolumeExtents = std::vector<VolumeExtent>;

// The clusters the extents hold together (saturating: never wraps).
inline uint64_t ExtentClusters(const VolumeExtents& extents) {
  uint64_t total = 0;
  for (const VolumeExtent& e : extents) total = e.count > UINT64_MAX - total ? UINT64_MAX : total + e.count;
  return total;
}
