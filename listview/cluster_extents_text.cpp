/*
 * Converts a file's cluster stretches to compact text and back. Writing is a plain walk over the
 * stretches. Reading goes through the text once, checking each stretch as it is parsed, and looks
 * for overlaps only after all of them are known. The first fault ends the reading with a message,
 * and no partial result is returned.
 */
#include "listview/cluster_extents_text.h"

#include <algorithm>
#include <charconv>
#include <vector>

void AppendExtentsText(std::string& out, const VolumeExtents& extents) {
  bool first = true;
  for (const VolumeExtent& e : extents) {
    if (!first) out += ',';
    first = false;
    out += std::to_string(e.first);
    // The last cluster is inclusive: first 1200 with count 4 gives "1200-1203", and a count of 1
    // gives the number alone.
    if (e.count > 1) {
      out += '-';
      out += std::to_string(e.first + static_cast<int64_t>(e.count) - 1);
    }
  }
}

namespace {

// A cluster number at `at`: digits only, no sign, no leading zero of a
// longer number. Advances `at`.
std::optional<int64_t> Number(std::string_view text, size_t& at) {
  const size_t start = at;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
  // The largest int64_t has 19 digits. A 19-digit number can still be too large, which from_chars
  // then reports as an error.
  if (at == start || at - start > 19 || (text[start] == '0' && at - start > 1)) return std::nullopt;
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data() + start, text.data() + at, value);
  if (ec != std::errc() || end != text.data() + at) return std::nullopt;
  return value;
}

}  // namespace

std::optional<VolumeExtents> ParseExtentsText(std::string_view text, int64_t minCluster, int64_t maxCluster,
                                               std::string* error) {
  auto fail = [&](std::string what) {
    *error = std::move(what);
    return std::nullopt;
  };
  if (text.empty()) return fail("no cluster");
  VolumeExtents extents;
  size_t at = 0;
  while (true) {
    // Checked before a stretch is parsed, so exactly kMaxSavedExtents stretches pass and one more
    // is refused.
    if (extents.size() == kMaxSavedExtents) return fail("more than " + std::to_string(kMaxSavedExtents) + " stretches");
    const std::optional<int64_t> first = Number(text, at);
    if (!first) return fail("not a cluster number at character " + std::to_string(at + 1));
    int64_t last = *first;
    if (at < text.size() && text[at] == '-') {
      ++at;
      const std::optional<int64_t> end = Number(text, at);
      if (!end) return fail("not a cluster number at character " + std::to_string(at + 1));
      if (*end < *first) return fail("a stretch that goes backwards at character " + std::to_string(at));
      last = *end;
    }
    // The stretch is known to run forward here, so testing its two ends covers the clusters
    // between them. It also comes before the count is worked out from them.
    if (*first < minCluster || last > maxCluster)
      return fail("cluster outside the volume (" + std::to_string(minCluster) + " to " + std::to_string(maxCluster) +
                  ")");
    extents.push_back({*first, static_cast<uint64_t>(last - *first) + 1});
    if (at == text.size()) break;
    if (text[at] != ',') return fail("not ',' at character " + std::to_string(at + 1));
    // A number must follow the comma: "1200," is refused at character 6.
    ++at;
  }
  // No cluster belongs to two stretches: sorted by first cluster, each ends
  // before the next begins.
  std::vector<VolumeExtent> sorted(extents);
  // A copy is sorted because the order of the stretches is the order of the file's data and has to
  // be returned as written.
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // "10-12,12" is refused, since 10 + 3 = 13 is above 12, while "10-12,13" passes because the
  // stretches only touch. Comparing neighbours is enough once they are sorted.
  for (size_t i = 1; i < sorted.size(); ++i)
    if (sorted[i - 1].first + static_cast<int64_t>(sorted[i - 1].count) > sorted[i].first)
      return fail("cluster " + std::to_string(sorted[i].first) + " in two stretches");
  return extents;
}
