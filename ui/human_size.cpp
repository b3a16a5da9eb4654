/*
 * Formats byte counts in units of 1024 and plain counts with comma groups for display.
 */
#include "ui/human_size.h"

#include <cstdio>
#include <iterator>

std::string HumanSizeText(uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " bytes";
  const char* units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
  double value = static_cast<double>(bytes) / 1024.0;
  size_t unit = 0;
  while (value >= 1024.0 && unit + 1 < std::size(units)) {
    value /= 1024.0;
    ++unit;
  }
  char text[32];
  const bool whole = value == static_cast<double>(static_cast<uint64_t>(value));
  // From 9.95 up one decimal would round to 10.0, so the decimal is dropped; 1536 gives "1.5 KB",
  // 2048 "2 KB".
  std::snprintf(text, sizeof text, value < 9.95 && !whole ? "%.1f %s" : "%.0f %s", value, units[unit]);
  return text;
}

std::string GroupedCount(uint64_t count) {
  std::string digits = std::to_string(count);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // For 1234567 the digits left are divisible by 3 at i = 1 and 4.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}
