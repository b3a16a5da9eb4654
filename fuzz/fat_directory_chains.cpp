// Fuzzes the marks read from FAT directory clusters and the linking of
// directories' later clusters: the input's first four bytes choose the
// volume's last cluster and whether high cluster words count, the rest is cut
// into 512-byte clusters numbered 2, 3, ... . Those that open a directory
// ("." and "..") are directories, the others candidates. No candidate may be
// taken twice, every cluster taken must be a candidate after its directory's
// last, and a cut name's units stay within a long name's length.
#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "fat/fat_directory_chains.h"
#include "fat/fat_directory_cluster.h"
#include "fat/fat_directory_trace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kCluster = 512;
  if (size < 4) return 0;
  FatClusterLimits limits;
  limits.lastCluster = static_cast<uint32_t>(data[0] | (data[1] << 8) | (data[2] << 16)) + 2;
  limits.fat32 = data[3] & 1;
  const ByteSpan rest(data + 4, size - 4);
  DirectoryChains chains(1 + (data[3] >> 1));
  std::vector<DirectoryTail> tails;
  std::set<uint32_t> candidates;
  for (size_t at = 0, n = 2; at < rest.size(); at += kCluster, ++n) {
    const ByteSpan bytes = rest.subspan(at, std::min(kCluster, rest.size() - at));
    const auto number = static_cast<uint32_t>(n);
    const DirectoryClusterTrace trace = TraceDirectoryCluster(bytes, number, kCluster, limits);
    if (HeadNameUnits(bytes).size() > 255 || TailNameUnits(bytes).size() > 255) __builtin_trap();
    if (trace.claimedEnd > uint64_t{limits.lastCluster} + 1) __builtin_trap();
    if (trace.opensDirectory) {
      tails.emplace_back().Add(trace);
      continue;
    }
    const DirectoryClusterKind kind = ClassifyDirectoryCluster(bytes, limits).kind;
    if (kind == DirectoryClusterKind::Continuation || kind == DirectoryClusterKind::LastContinuation) {
      chains.AddCandidate(trace);
      candidates.insert(number);
    }
  }
  std::vector<std::vector<uint32_t>> linked;
  chains.Link(tails, linked, 8);
  std::set<uint32_t> taken;
  for (size_t i = 0; i < linked.size(); ++i) {
    uint32_t last = tails[i].last;
    for (uint32_t c : linked[i]) {
      if (!candidates.count(c) || !taken.insert(c).second || c <= last) __builtin_trap();
      last = c;
    }
  }
  for (const std::vector<uint32_t>& orphan : chains.OrphanChains(8))
    for (uint32_t c : orphan)
      if (!candidates.count(c) || !taken.insert(c).second) __builtin_trap();
  if (taken.size() > candidates.size()) __builtin_trap();
  return 0;
}
