// Fuzzes the continuation test of deleted FAT directories: the input's first
// four bytes choose the volume's last cluster and whether high cluster words
// count, the rest is one cluster. The verdict must agree with the end mark
// (only zeros from it on), and a cluster that is no directory must say why.
#include <cstddef>
#include <cstdint>

#include "fat/fat_directory_cluster.h"
#include "fat/fat_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  FatClusterLimits limits;
  limits.lastCluster = static_cast<uint32_t>(data[0] | (data[1] << 8) | (data[2] << 16)) + 2;
  limits.fat32 = data[3] & 1;
  const ByteSpan cluster(data + 4, size - 4);
  const DirectoryClusterVerdict verdict = ClassifyDirectoryCluster(cluster, limits);
  const bool ends = HoldsEndOfDirectory(cluster);
  switch (verdict.kind) {
    case DirectoryClusterKind::Continuation:
      if (ends) __builtin_trap();  // goes on: no end mark in it
      break;
    case DirectoryClusterKind::LastContinuation:
    case DirectoryClusterKind::OtherDirectory: {
      if (!ends) __builtin_trap();  // ends in it
      // From the end mark on, nothing but zeros.
      size_t at = 0;
      while (cluster[at] != 0) at += 32;
      for (size_t i = at; i < cluster.size() / 32 * 32; ++i)
        if (cluster[i] != 0) __builtin_trap();
      break;
    }
    case DirectoryClusterKind::NotDirectory:
      if (*verdict.why == '\0') __builtin_trap();
      break;
  }
  if (verdict.kind != DirectoryClusterKind::NotDirectory && cluster.size() < 32) __builtin_trap();
  CanOpenDirectory(data[3]);
  return 0;
}
