// Fuzzes the exFAT boot region: the test, the checksum and the choice between
// the main and backup regions, on the bytes of a volume's start.
#include <cstddef>
#include <cstdint>

#include "exfat/exfat_boot_region.h"
#include "exfat/exfat_geometry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ByteSpan start(data, size);
  const ExfatBootChoice choice = ChooseExfatBootRegion(start);
  if (choice.verdict == ExfatBootChoice::Verdict::NotExfat) return 0;
  const EXFAT_GEOMETRY& g = choice.geometry;
  // What the test promises every reader of the geometry.
  if (g.BytesPerSectorShift < 9 || g.BytesPerSectorShift > 12) __builtin_trap();
  if (g.BytesPerSectorShift + g.SectorsPerClusterShift > 25) __builtin_trap();
  if (g.ClusterCount == 0 || g.RootCluster < 2 || g.RootCluster > uint64_t{g.ClusterCount} + 1) __builtin_trap();
  if (uint64_t{g.FatLength} * (uint64_t{1} << g.BytesPerSectorShift) < (uint64_t{g.ClusterCount} + 2) * 4)
    __builtin_trap();
  if (choice.verdict == ExfatBootChoice::Verdict::Main &&
      !ExfatBootChecksumMatches(start, 1u << g.BytesPerSectorShift))
    __builtin_trap();
  VCB vcb;
  FillExfatVcb(vcb, g);
  if (vcb.BytesPerCluster == 0 || vcb.TotalClusters != g.ClusterCount) __builtin_trap();
  if (vcb.AllocationSupport.FileAreaLbo != (uint64_t{g.ClusterHeapOffset} << g.BytesPerSectorShift)) __builtin_trap();
  return 0;
}
