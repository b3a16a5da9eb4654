/*
 * Keeps known sectors as a map from first sector to exclusive end and kind, so a lookup steps back
 * one entry from upper_bound. Add trusts that its sectors are new, counts them and joins touching
 * stretches of one kind. AddUnknown meets that condition by adding just the gaps between the
 * stretches In reports.
 */
#include "volume/unreadable_sectors.h"

#include <algorithm>
#include <iterator>

bool UnreadableSectors::Contains(int64_t sector) const {
  auto it = runs_.upper_bound(sector);
  if (it == runs_.begin()) return false;
  --it;
  return sector < it->second.end;
}

std::vector<SectorRun> UnreadableSectors::In(int64_t first, int64_t end) const {
  std::vector<SectorRun> found;
  if (first >= end || runs_.empty()) return found;
  auto it = runs_.upper_bound(first);
  if (it != runs_.begin()) --it;
  for (; it != runs_.end() && it->first < end; ++it) {
    const int64_t a = std::max(first, it->first);
    const int64_t b = std::min(end, it->second.end);
    // The stretch stepped back to may end at or before `first`; it is dropped here.
    if (a < b) found.push_back({a, b - a, it->second.skipped});
  }
  return found;
}

void UnreadableSectors::Add(int64_t first, int64_t count, bool skipped) {
  if (count <= 0) return;
  (skipped ? skipped_ : unreadable_) += count;
  int64_t end = first + count;
  // Joins a stretch of the same kind that ends where this one begins, or
  // begins where it ends.
  auto next = runs_.lower_bound(first);
  if (next != runs_.end() && next->first == end && next->second.skipped == skipped) {
    end = next->second.end;
    next = runs_.erase(next);
  }
  if (next != runs_.begin()) {
    auto before = std::prev(next);
    if (before->second.end == first && before->second.skipped == skipped) {
      before->second.end = end;
      return;
    }
  }
  runs_.emplace(first, Stretch{end, skipped});
}

void UnreadableSectors::AddUnknown(const UnreadableSectors& other) {
  for (const auto& [first, stretch] : other.runs_) {
    int64_t at = first;
    // In returns a copy, so Add may change runs_ meanwhile. With 12..14 known, a stretch 10..19
    // adds 10..11, then 15..19 after the loop; empty gaps fall out in Add.
    for (const SectorRun& known : In(first, stretch.end)) {
      Add(at, known.first - at, stretch.skipped);
      at = known.first + known.count;
    }
    Add(at, stretch.end - at, stretch.skipped);
  }
}
