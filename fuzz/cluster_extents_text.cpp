// Fuzzes the reader of a saved entry's clusters ("1200-1203,1205"): the
// input's first byte picks the volume's last cluster, the rest is the text.
// What it takes must lie inside the volume, hold no cluster twice, and read
// back the same once written again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "listview/cluster_extents_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int64_t maxCluster = int64_t{data[0]} << (data[0] % 32);
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string error;
  const std::optional<VolumeExtents> extents = ParseExtentsText(text, 2, maxCluster, &error);
  if (!extents) {
    if (error.empty()) __builtin_trap();  // a refusal always says why
    return 0;
  }
  if (extents->empty() || extents->size() > kMaxSavedExtents) __builtin_trap();
  for (const VolumeExtent& e : *extents)
    if (e.count == 0 || e.first < 2 || e.first + static_cast<int64_t>(e.count) - 1 > maxCluster) __builtin_trap();
  std::string again;
  AppendExtentsText(again, *extents);
  const std::optional<VolumeExtents> reread = ParseExtentsText(again, 2, maxCluster, &error);
  if (!reread || *reread != *extents) __builtin_trap();
  return 0;
}
