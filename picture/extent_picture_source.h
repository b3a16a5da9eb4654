// A picture's bytes from stretches of a volume's clusters, in the picture's
// order: the pieces of a picture that another file's clusters cut apart.
#pragma once

#include <cstdint>

#include "base/volume_extents.h"
#include "picture/picture_source.h"
#include "picture/volume_clusters.h"

class ExtentPictureSource : public PictureSource {
 public:
  // The stretches `extents`, then the clusters from `tail` to the volume's
  // end or the first cluster of another picture (tail < 0: none). Each
  // stretch must lie inside the volume.
  ExtentPictureSource(VolumeClusters& clusters, VolumeExtents extents, int64_t tail);

  uint32_t ClusterBytes() const override { return clusters_.ClusterBytes(); }
  uint64_t Size() const override { return size_; }
  bool KnowsLength() const override { return false; }
  bool Read(uint64_t offset, MutableByteSpan out) override;

  const VolumeExtents& extents() const { return extents_; }

 private:
  VolumeClusters& clusters_;
  VolumeExtents extents_;  // the tail as the last stretch
  uint64_t size_ = 0;
};
