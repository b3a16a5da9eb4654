// The clusters of a volume as the search for a picture's pieces sees them:
// read by number, and whether another picture found already holds them. The
// scan makes the one of its volume (scan/picture_volume_source.h); tests
// make them over bytes in memory.
#pragma once

#include <cstdint>

class VolumeClusters {
 public:
  virtual ~VolumeClusters() = default;

  virtual uint32_t ClusterBytes() const = 0;
  // The clusters there are: FirstCluster() up to, not including, EndCluster().
  virtual int64_t FirstCluster() const = 0;
  virtual int64_t EndCluster() const = 0;
  // Reads `count` clusters from `cluster` (all inside the volume) into `out`;
  // false when they cannot all be read.
  virtual bool Read(int64_t cluster, uint32_t count, uint8_t* out) = 0;
  // True when `cluster` belongs to a picture found before (it cannot be a
  // piece of another).
  virtual bool Claimed(int64_t cluster) const = 0;
  // The first cluster from `cluster` on that Claimed() holds, EndCluster() when none.
  virtual int64_t NextClaimed(int64_t cluster) const = 0;
};
