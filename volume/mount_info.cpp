/*
 * Parses the mount table's text into entries that own their strings. Each line is split into views
 * first and unescaped afterwards, because an escaped space must not end a field. The type and
 * source are found from the "-" separator, as the number of optional fields before it varies.
 */
#include "volume/mount_info.h"

#include <sys/sysmacros.h>

#include <fstream>
#include <sstream>

namespace {

// Field positions before the optional fields (0-based).
constexpr size_t kDeviceField = 2;
constexpr size_t kMountPointField = 4;
constexpr size_t kFirstOptionalField = 6;

bool IsOctal(char c) { return c >= '0' && c <= '7'; }

std::vector<std::string_view> SplitOnSpaces(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t at = 0;
  while (at < line.size()) {
    size_t end = line.find(' ', at);
    if (end == std::string_view::npos) end = line.size();
    // Runs of spaces give no empty fields, which would shift the positions counted on later.
    if (end > at) fields.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  return fields;
}

// "major:minor" in decimal as a device number.
bool ParseDevice(std::string_view text, uint64_t& device) {
  size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size()) return false;
  uint64_t parts[2] = {0, 0};
  std::string_view digits[2] = {text.substr(0, colon), text.substr(colon + 1)};
  for (int i = 0; i < 2; ++i) {
    // Nine digits at most keep each part below 2^32, so the casts to unsigned lose nothing.
    if (digits[i].size() > 9) return false;
    for (char c : digits[i]) {
      if (c < '0' || c > '9') return false;
      parts[i] = parts[i] * 10 + static_cast<uint64_t>(c - '0');
    }
  }
  device = makedev(static_cast<unsigned>(parts[0]), static_cast<unsigned>(parts[1]));
  return true;
}

}  // namespace

std::string UnescapeMountField(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (size_t i = 0; i < field.size(); ++i) {
    // The length is tested before the digits are read, so a backslash near the end is copied as it
    // stands.
    if (field[i] == '\\' && i + 3 < field.size() && IsOctal(field[i + 1]) && IsOctal(field[i + 2]) &&
        IsOctal(field[i + 3])) {
      int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
      // "\040" gives 4 * 8 = 32, a space; values above 255 keep their low byte.
      out += static_cast<char>(value & 0xFF);
      // Decoded text is not scanned again: "\134040" becomes a backslash and "040", not a space.
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

std::vector<MountEntry> ParseMountInfo(std::string_view text) {
  std::vector<MountEntry> entries;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::vector<std::string_view> fields = SplitOnSpaces(text.substr(at, end - at));
    at = end + 1;

    // Starting after the fixed fields keeps a "-" among them from passing for the separator.
    size_t separator = kFirstOptionalField;
    while (separator < fields.size() && fields[separator] != "-") ++separator;
    // The separator, the type and the source must follow the six fixed fields.
    if (separator + 2 >= fields.size()) continue;
    MountEntry entry;
    if (!ParseDevice(fields[kDeviceField], entry.device)) continue;
    entry.mountPoint = UnescapeMountField(fields[kMountPointField]);
    entry.fileSystemType = UnescapeMountField(fields[separator + 1]);
    entry.source = UnescapeMountField(fields[separator + 2]);
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<MountEntry> ReadMountInfo(const std::string& path) {
  std::ifstream in(path);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  // The temporary text outlives the call, and the entries keep no views into it.
  return ParseMountInfo(text.str());
}
