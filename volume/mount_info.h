// The mount table of this process (/proc/self/mountinfo): which file system
// a path lies on and what it was mounted from. A FUSE mount (ntfs-3g of a
// partition or an image) has a device number of its own, so only its mount
// source tells which volume it shows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct MountEntry {
  uint64_t device = 0;         // the st_dev of the files on it (field 3, major:minor)
  std::string mountPoint;      // field 5
  std::string fileSystemType;  // first field after the " - " separator
  std::string source;          // mount source: a device or image path, or a word such as "tmpfs"
};

// The kernel's octal escapes in a mountinfo field undone: "\040" space,
// "\011" tab, "\012" line feed, "\134" backslash (any three octal digits). A
// backslash not followed by three octal digits stays as it is.
std::string UnescapeMountField(std::string_view field);

// The entries of mountinfo text, one per line; a line without the fields
// (or with a device number that is not major:minor) is skipped.
std::vector<MountEntry> ParseMountInfo(std::string_view text);

// The mount table of this process; empty when it cannot be read.
std::vector<MountEntry> ReadMountInfo(const std::string& path = "/proc/self/mountinfo");
