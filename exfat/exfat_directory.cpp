/*
 * Turns a cluster list into bytes: ExfatStreamClusters settles which clusters belong to the
 * stream, then ReadExfatClusters copies them into one buffer in that order. The chain's outcome
 * travels with the bytes, so a short result can be told from a complete one. The two checks on
 * cluster contents do no reading and work on bytes already in memory.
 */
#include "exfat/exfat_directory.h"

#include <algorithm>
#include <cstring>

#include "exfat/exfat_layout.h"
#include "fat/fat_table.h"
#include "volume/page_buffer.h"
#include "volume/raw_io.h"
#include "volume/read_report.h"

std::vector<uint8_t> ReadExfatClusters(VCB& vcb, const std::vector<uint32_t>& clusters) {
  const size_t bytesPerCluster = vcb.BytesPerCluster;
  std::vector<uint8_t> out(clusters.size() * bytesPerCluster);
  size_t i = 0;
  while (i < clusters.size()) {
    // A run grows while cluster numbers rise by one and it is still under 1 MiB: with 4 KiB
    // clusters, at most 256 per read.
    size_t n = 1;
    while (i + n < clusters.size() && clusters[i + n] == clusters[i] + n && n * bytesPerCluster < (1u << 20)) ++n;
    PageBuffer buffer(n * bytesPerCluster);
    const ReadOutcome outcome = ReadClusters(vcb, clusters[i], buffer.get(), static_cast<uint32_t>(n));
    Report(outcome, ReadSite::Cluster(vcb));
    // A failed run leaves its stretch of the zero-filled buffer untouched, so later clusters keep
    // their offsets.
    if (outcome.ok()) std::memcpy(out.data() + i * bytesPerCluster, buffer.get(), n * bytesPerCluster);
    i += n;
  }
  return out;
}

ExfatDirectoryRead ReadExfatDirectory(VCB& vcb, const FatTable* fat, uint32_t first, uint64_t length,
                                      bool noFatChain) {
  ExfatDirectoryRead read;
  if (vcb.BytesPerCluster == 0) return read;
  // At least one cluster is allowed even when a cluster is larger than the limit; 4 KiB clusters
  // give 16384.
  const uint64_t maxClusters = std::max<uint64_t>(1, kMaxExfatDirectoryBytes / vcb.BytesPerCluster);
  read.where = ExfatStreamClusters(vcb, fat, first, std::min(length, kMaxExfatDirectoryBytes), noFatChain, maxClusters);
  read.bytes = ReadExfatClusters(vcb, read.where.clusters);
  return read;
}

bool LooksLikeExfatDirectoryCluster(ByteSpan cluster) {
  for (size_t at = 0; at + exfat::kEntrySize <= cluster.size(); at += exfat::kEntrySize) {
    const uint8_t type = cluster[at];
    // Clearing the in-use bit lets a deleted file entry, 0x05, match 0x85. The bitmap, up-case and
    // label types are compared whole, so they count only in use.
    const uint8_t kind = type & static_cast<uint8_t>(~exfat::kTypeInUse);
    const bool known = type == exfat::kTypeEndOfDirectory || type == exfat::kTypeAllocationBitmap ||
                       type == exfat::kTypeUpcaseTable || type == exfat::kTypeVolumeLabel ||
                       kind == (exfat::kTypeFile & 0x7F) || kind == (exfat::kTypeStreamExtension & 0x7F) ||
                       kind == (exfat::kTypeFileName & 0x7F);
    if (!known) return false;
  }
  return true;
}

size_t ExfatDirectoryBytesThatFollow(ByteSpan bytes, uint32_t bytesPerCluster) {
  if (bytesPerCluster == 0 || bytes.size() <= bytesPerCluster) return bytes.size();
  // The first cluster is kept unchecked. With 4096-byte clusters and 16384 bytes, a third cluster
  // that fails gives 8192.
  size_t end = bytesPerCluster;
  while (end + bytesPerCluster <= bytes.size() && LooksLikeExfatDirectoryCluster(bytes.subspan(end, bytesPerCluster)))
    end += bytesPerCluster;
  return end;
}

ExfatDirectoryRead ReadExfatRoot(VCB& vcb, const FatTable* fat) {
  // The byte limit stands in for the unknown length, so a root smaller than that normally ends as
  // EndOfChain, not Complete.
  return ReadExfatDirectory(vcb, fat, vcb.Exfat.RootCluster, kMaxExfatDirectoryBytes, false);
}
