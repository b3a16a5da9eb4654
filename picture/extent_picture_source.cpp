/*
 * Presents scattered stretches of clusters as one continuous picture. The constructor fixes the
 * list and its size, tail included; each read then walks the list from its start.
 */
#include "picture/extent_picture_source.h"

#include <algorithm>

ExtentPictureSource::ExtentPictureSource(VolumeClusters& clusters, VolumeExtents extents, int64_t tail)
    : clusters_(clusters), extents_(std::move(extents)) {
  if (tail >= 0 && tail < clusters_.EndCluster()) {
    const int64_t end = std::clamp(clusters_.NextClaimed(tail), tail, clusters_.EndCluster());
    if (end > tail) extents_.push_back({tail, static_cast<uint64_t>(end - tail)});
  }
  size_ = ExtentClusters(extents_) * clusters_.ClusterBytes();
}

bool ExtentPictureSource::Read(uint64_t offset, MutableByteSpan out) {
  const uint32_t bytesPerCluster = clusters_.ClusterBytes();
  if (offset % bytesPerCluster != 0 || out.size() % bytesPerCluster != 0 || !Fits(size_, offset, out.size()))
    return false;
  uint64_t skip = offset / bytesPerCluster;  // clusters of the picture before the read
  uint64_t wanted = out.size() / bytesPerCluster;
  uint8_t* at = out.data();
  // With stretches of 3 and 5 clusters, a read of 4 from cluster 2 takes the last of the first
  // stretch and three of the second.
  for (const VolumeExtent& extent : extents_) {
    if (wanted == 0) break;
    if (skip >= extent.count) {
      skip -= extent.count;
      continue;
    }
    while (wanted > 0 && skip < extent.count) {
      // Capped because the volume read takes a 32-bit count; the loop fetches the rest.
      const uint64_t count = std::min<uint64_t>({extent.count - skip, wanted, UINT32_MAX});
      if (!clusters_.Read(extent.first + static_cast<int64_t>(skip), static_cast<uint32_t>(count), at)) return false;
      at += count * bytesPerCluster;
      wanted -= count;
      skip += count;
    }
    skip = 0;
  }
  return wanted == 0;
}
