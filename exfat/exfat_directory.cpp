#include "exfat/exfat_directory.h"

#include <algorithm>
#include <cstring>

#include "fat/fat_table.h"
#include "volume/page_buffer.h"
#include "volume/raw_io.h"
#include "volume/read_report.h"

std::vector<uint8_t> ReadExfatClusters(VCB& vcb, const std::vector<uint32_t>& clusters) {
  const size_t bytesPerCluster = vcb.BytesPerCluster;
  std::vector<uint8_t> out(clusters.size() * bytesPerCluster);
  size_t i = 0;
  while (i < clusters.size()) {
    size_t n = 1;
    while (i + n < clusters.size() && clusters[i + n] == clusters[i] + n && n * bytesPerCluster < (1u << 20)) ++n;
    PageBuffer buffer(n * bytesPerCluster);
    const ReadOutcome outcome = ReadClusters(vcb, clusters[i], buffer.get(), static_cast<uint32_t>(n));
    Report(outcome, ReadSite::Cluster(vcb));
    if (outcome.ok()) std::memcpy(out.data() + i * bytesPerCluster, buffer.get(), n * bytesPerCluster);
    i += n;
  }
  return out;
}

ExfatDirectoryRead ReadExfatDirectory(VCB& vcb, const FatTable* fat, uint32_t first, uint64_t length,
                                      bool noFatChain) {
  ExfatDirectoryRead read;
  if (vcb.BytesPerCluster == 0) return read;
  const uint64_t maxClusters = std::max<uint64_t>(1, kMaxExfatDirectoryBytes / vcb.BytesPerCluster);
  read.where = ExfatStreamClusters(vcb, fat, first, std::min(length, kMaxExfatDirectoryBytes), noFatChain, maxClusters);
  read.bytes = ReadExfatClusters(vcb, read.where.clusters);
  return read;
}

ExfatDirectoryRead ReadExfatRoot(VCB& vcb, const FatTable* fat) {
  return ReadExfatDirectory(vcb, fat, vcb.Exfat.RootCluster, kMaxExfatDirectoryBytes, false);
}
