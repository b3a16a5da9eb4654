/*
 * Words the reasons and damage of a recovery for its report, and reduces raw unreadable stretches
 * to sorted, separate, non-empty ranges within the file.
 */
#include "recover/recovery_outcome.h"

#include <algorithm>

const char* NotRecoveredText(NotRecoveredReason reason) {
  switch (reason) {
    case NotRecoveredReason::Hopeless: return "rated Hopeless, not tried";
    case NotRecoveredReason::NothingLocatesData: return "nothing locates its data";
    case NotRecoveredReason::NoLength: return "no length was found for the picture; nothing was written";
    case NotRecoveredReason::DriveNotLoaded: return "its drive could not be loaded";
    case NotRecoveredReason::NoDestination: return "no destination was chosen";
    case NotRecoveredReason::DestinationOnScannedVolume: return "destination is on the scanned volume";
    case NotRecoveredReason::Failed: return "the recovery failed";
    case NotRecoveredReason::Unreadable: return "none of its bytes could be read";
    case NotRecoveredReason::Stopped: return "the recovery was stopped";
  }
  // Reached only by a value outside the enumerators, as each has its case above.
  return "not recovered";
}

std::string UnreadableRangesText(const std::vector<ByteRange>& ranges) {
  std::string text = "bytes ";
  for (size_t i = 0; i < ranges.size(); ++i) {
    if (i > 0) text += ", ";
    // The printed end is inclusive, hence the - 1: first 204800 with length 4096 ends at 208895.
    // Lengths must be at least 1.
    text += std::to_string(ranges[i].first) + "\u2013" + std::to_string(ranges[i].first + ranges[i].length - 1);
  }
  return text + " could not be read";
}

std::vector<ByteRange> NormalizedRanges(std::vector<ByteRange> ranges, uint64_t size) {
  std::sort(ranges.begin(), ranges.end(), [](const ByteRange& a, const ByteRange& b) { return a.first < b.first; });
  std::vector<ByteRange> out;
  for (const ByteRange& r : ranges) {
    if (r.first >= size || r.length == 0) continue;
    // Limiting the length to size - first before adding keeps a huge length from wrapping past 64
    // bits.
    const uint64_t end = std::min(size, r.first + std::min(r.length, size - r.first));
    // Sorting by start means only the last kept range can meet this one; >= also joins neighbours,
    // so {0, 512} and {512, 512} become {0, 1024}.
    if (!out.empty() && out.back().first + out.back().length >= r.first) {
      // The max keeps the longer end when this range lies inside the previous one.
      out.back().length = std::max(out.back().first + out.back().length, end) - out.back().first;
      continue;
    }
    out.push_back({r.first, end - r.first});
  }
  return out;
}
