// The clusters that the pictures a picture rescue has found so far hold: a
// piece of another picture is never looked for in them.
#pragma once

#include <cstdint>
#include <map>

#include "base/volume_extents.h"

class PictureClaims {
 public:
  // `count` clusters from `first` are a found picture's.
  void Claim(int64_t first, uint64_t count);
  void Claim(const VolumeExtents& extents) {
    for (const VolumeExtent& e : extents) Claim(e.first, e.count);
  }
  bool Holds(int64_t cluster) const;
  // The first cluster from `cluster` on that a picture holds, `none` when there is none.
  int64_t NextHeld(int64_t cluster, int64_t none) const;
  void Clear() { runs_.clear(); }

 private:
  std::map<int64_t, int64_t> runs_;  // first cluster -> one past the last, none overlapping or touching
};
