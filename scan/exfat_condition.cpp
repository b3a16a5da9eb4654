#include "scan/exfat_condition.h"

#include <algorithm>

#include "exfat/exfat_chain.h"
#include "ntfs/volume_session.h"

namespace {

// The worse of two conditions, for the ones rated here (Hopeless < Poor < Good).
Condition Worse(Condition a, Condition b) {
  auto rank = [](Condition c) { return c == Condition::Hopeless ? 0 : c == Condition::Poor ? 1 : 2; };
  return rank(a) <= rank(b) ? a : b;
}

// The clusters against the bitmap: bit i stands for cluster i + 2.
Condition RateClusters(const VolumeSession& session, const std::vector<uint32_t>& clusters) {
  const BitVector& bitmap = session.VolumeBitmap;
  if (!bitmap.loaded()) return Condition::Good;
  for (uint32_t cluster : clusters) {
    if (cluster < 2 || cluster - 2 >= bitmap.bitCount) return Condition::Hopeless;
    if (bitmap.Test(cluster - 2)) return Condition::Poor;
  }
  return Condition::Good;
}

}  // namespace

Condition RateExfatFile(const VolumeSession& session, const ExfatFileFacts& file) {
  const VCB& vcb = *session.Vcb;
  if (file.size == 0) return Condition::Poor;
  if (vcb.BytesPerCluster == 0 || vcb.TotalClusters <= 0) return Condition::Hopeless;
  const uint64_t clusters = ExfatClustersFor(vcb, file.size);
  const uint64_t last = uint64_t{vcb.Exfat.ClusterCount} + 1;
  if (file.firstCluster < 2 || file.firstCluster > last) return Condition::Hopeless;
  if (clusters > static_cast<uint64_t>(vcb.TotalClusters)) return Condition::Hopeless;

  Condition condition = file.checksumMatches ? Condition::Good : Condition::Poor;
  if (file.noFatChain || !session.fatImage.loaded()) {
    if (file.firstCluster + clusters - 1 > last) return Condition::Hopeless;
    const ExfatClusters run = ExfatStreamClusters(vcb, session.fatImage.table(), file.firstCluster, file.size, true,
                                                  clusters);
    return Worse(condition, RateClusters(session, run.clusters));
  }
  const ExfatClusters chain =
      ExfatStreamClusters(vcb, session.fatImage.table(), file.firstCluster, file.size, false, clusters);
  if (chain.clusters.size() == clusters) return Worse(condition, RateClusters(session, chain.clusters));
  // The chain no longer links: the data is read as consecutive clusters.
  if (file.firstCluster + clusters - 1 > last) return Condition::Hopeless;
  const ExfatClusters run =
      ExfatStreamClusters(vcb, session.fatImage.table(), file.firstCluster, file.size, true, clusters);
  return Worse(Worse(condition, Condition::Poor), RateClusters(session, run.clusters));
}
