// A file's extents (base/volume_extents.h) as the JSON list writes them:
// the stretches in order, separated by commas, each its first and last
// cluster ("1200-1203") or one cluster alone ("1205"): "1200-1203,1205,1210-1250".
//
// The text read back is outside input (a saved list may have been edited or
// made to harm): the reader takes digits, '-' and ',' only, each stretch
// forward and inside the volume's clusters, no cluster twice, a bounded
// number of stretches, and refuses anything else with what was wrong.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/volume_extents.h"

// The most stretches a list's entry may have.
constexpr size_t kMaxSavedExtents = 16384;

// Appends the text of `extents` to `out`.
void AppendExtentsText(std::string& out, const VolumeExtents& extents);

// Reads the text of at least one extent whose clusters lie in [minCluster,
// maxCluster]. On a fault returns nothing and sets *error to what is wrong.
std::optional<VolumeExtents> ParseExtentsText(std::string_view text, int64_t minCluster, int64_t maxCluster,
                                               std::string* error);
