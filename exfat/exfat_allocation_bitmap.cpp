/*
 * Finds the allocation bitmap through the root directory and copies it into the caller's buffer.
 * The entry found there gives a first cluster and a length, which are checked, noted in the VCB
 * and turned into a cluster list to read. The buffer is zeroed first, so whatever cannot be read
 * counts as free.
 */
#include "exfat/exfat_allocation_bitmap.h"

#include <algorithm>
#include <cstring>

#include "exfat/exfat_directory.h"
#include "exfat/exfat_layout.h"
#include "fat/fat_table.h"

ExfatBitmapEntry FindExfatAllocationBitmap(ByteSpan root, bool secondFat) {
  ExfatBitmapEntry first;
  const size_t count = root.size() / exfat::kEntrySize;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t type = root[i * exfat::kEntrySize];
    if (type == exfat::kTypeEndOfDirectory) break;
    const ExfatBitmapEntry entry = DecodeExfatBitmapEntry(root, i);
    if (!entry.found) continue;
    // Without an entry for the wanted FAT, the first one found is returned instead.
    if (entry.second == secondFat) return entry;
    if (!first.found) first = entry;
  }
  return first;
}

uint64_t ReadExfatAllocationBitmap(VCB& vcb, const FatTable& fat, uint8_t* bitmap, size_t capacity) {
  std::memset(bitmap, 0, capacity);
  const EXFAT_GEOMETRY& g = vcb.Exfat;
  const ExfatDirectoryRead root = ReadExfatRoot(vcb, &fat);
  const bool second = (g.VolumeFlags & exfat::kVolumeFlagActiveFat) && g.NumberOfFats == 2;
  const ExfatBitmapEntry entry = FindExfatAllocationBitmap(root.bytes, second);
  // Clusters are numbered from 2, so the last is ClusterCount + 1; the 64-bit sum cannot wrap.
  if (!entry.found || entry.firstCluster < 2 || entry.firstCluster > uint64_t{g.ClusterCount} + 1) return 0;
  vcb.Exfat.BitmapCluster = entry.firstCluster;
  vcb.Exfat.BitmapLength = entry.length;

  // No more than the clusters' bits and the buffer hold.
  const uint64_t needed = (uint64_t{g.ClusterCount} + 7) / 8;
  // With 1001 clusters `needed` is 126 bytes, whatever larger length the entry claims.
  const uint64_t length = std::min<uint64_t>({entry.length, needed, capacity});
  const uint64_t maxClusters = ExfatClustersFor(vcb, length);
  ExfatClusters where = ExfatStreamClusters(vcb, &fat, entry.firstCluster, length, false, maxClusters);
  // A bitmap whose chain the FAT does not hold lies in consecutive clusters.
  if (where.clusters.size() < maxClusters && where.end == ExfatChainEnd::Broken)
    where = ExfatStreamClusters(vcb, &fat, entry.firstCluster, length, true, maxClusters);
  const std::vector<uint8_t> bytes = ReadExfatClusters(vcb, where.clusters);
  // The read may give fewer bytes than asked for, or whole clusters beyond `length`.
  const size_t copied = static_cast<size_t>(std::min<uint64_t>(length, bytes.size()));
  std::memcpy(bitmap, bytes.data(), copied);
  // Leaves out the padding bits of the last byte: 126 bytes hold 1008 bits, but 1001 clusters give
  // 1001.
  return std::min<uint64_t>(uint64_t{copied} * 8, g.ClusterCount);
}
