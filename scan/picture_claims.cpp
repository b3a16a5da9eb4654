/*
 * Keeps claimed clusters as separate half-open runs and merges on every claim, so a lookup needs
 * to check just one neighbouring run.
 */
#include "scan/picture_claims.h"

#include <algorithm>
#include <limits>

void PictureClaims::Claim(int64_t first, uint64_t count) {
  if (count == 0) return;
  const int64_t room = std::numeric_limits<int64_t>::max() - first;
  int64_t end = count > static_cast<uint64_t>(room) ? std::numeric_limits<int64_t>::max()
                                                     : first + static_cast<int64_t>(count);
  // Runs that overlap or touch [first, end) become one.
  auto at = runs_.upper_bound(first);
  // With runs 10-20 and 30-40, claiming 10 clusters from 20 touches both: this step moves first
  // back to 10, and the loop extends end to 40, leaving one run 10-40.
  if (at != runs_.begin() && std::prev(at)->second >= first) {
    --at;
    first = at->first;
    end = std::max(end, at->second);
  }
  while (at != runs_.end() && at->first <= end) {
    end = std::max(end, at->second);
    at = runs_.erase(at);
  }
  runs_[first] = end;
}

bool PictureClaims::Holds(int64_t cluster) const {
  auto at = runs_.upper_bound(cluster);
  if (at == runs_.begin()) return false;
  return cluster < std::prev(at)->second;
}

int64_t PictureClaims::NextHeld(int64_t cluster, int64_t none) const {
  if (Holds(cluster)) return cluster;
  const auto at = runs_.upper_bound(cluster);
  return at == runs_.end() ? none : at->first;
}
