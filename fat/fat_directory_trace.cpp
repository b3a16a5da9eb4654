/*
 * Gathers from one cluster of directory entries the marks that help join it to the clusters before
 * and after it. TraceDirectoryCluster walks the entries once, tracking whether a short entry has
 * been seen and whether long-name entries are still waiting for theirs; the first state decides
 * the head marks, the second the tail marks. Along the way it collects the range of entry times
 * and the furthest cluster claimed. HeadNameUnits and TailNameUnits separately extract the text of
 * a name cut at either edge.
 */
#include "fat/fat_directory_trace.h"

#include <algorithm>

#include "fat/fat_layout.h"

using namespace fat;

namespace {

constexpr uint32_t kLongNameChecksum = 0x0D;
constexpr uint8_t kLastLongNamePart = 0x40;

bool IsDotEntry(ByteSpan entry) {
  return le8(entry, kEntryBaseName) == '.' && (le8(entry, kEntryAttributes) & kAttrDirectory) != 0;
}

uint32_t EntryTime(ByteSpan entry) {
  uint32_t date = le16(entry, kEntryCreateDate);
  uint32_t time = le16(entry, kEntryCreateTime);
  if (date == 0) {
    date = le16(entry, kEntryDate);
    time = le16(entry, kEntryTime);
  }
  // The date sits in the high half, so plain integer comparison orders these values by time; date
  // 0x5A21 with time 0x6000 gives 0x5A216000.
  return date == 0 ? 0 : date << 16 | time;
}

// Whether the long-name entry `entry` holds its name's end: a 0x0000 unit
// (and the 0xFFFF padding after it).
bool HoldsNameEnd(ByteSpan entry) {
  for (const auto& part : kLongNameParts)
    for (uint32_t u = 0; u < part[1]; ++u) {
      const uint16_t unit = le16(entry, part[0] + 2 * u);
      if (unit == 0 || unit == 0xFFFF) return true;
    }
  return false;
}


}  // namespace

DirectoryClusterTrace TraceDirectoryCluster(ByteSpan bytes, uint32_t cluster, uint32_t bytesPerCluster,
                                            const FatClusterLimits& limits) {
  DirectoryClusterTrace trace;
  trace.cluster = cluster;
  const size_t count = bytes.size() / kEntrySize;
  bool seenShort = false;  // a short entry (or "." / "..") came before
  bool pending = false;    // long-name entries since the last short entry
  uint8_t pendingChecksum = 0;
  uint16_t pendingStart = 0;
  for (size_t i = 0; i < count; ++i) {
    const ByteSpan entry = bytes.subspan(i * kEntrySize, kEntrySize);
    const uint8_t first = le8(entry, kEntryBaseName);
    if (first == kEntryUnused) {
      trace.ends = true;
      // Long-name entries followed by the end mark are not cut by the cluster boundary, so they
      // must not be reported as a tail.
      pending = false;
      break;
    }
    const uint8_t attributes = le8(entry, kEntryAttributes);
    if (attributes == kAttrLongName) {
      // Only the first long-name entry of the cluster sets the head marks; later parts of the same
      // run find pending already set.
      if (!seenShort && !pending) {
        trace.headLongName = true;
        trace.headChecksum = le8(entry, kLongNameChecksum);
        // Long-name parts are stored last part first, so a live run whose first entry lacks the
        // 0x40 bit started earlier. In a deleted entry the mark 0xE5 has replaced that byte, and
        // 0xE5 itself has the 0x40 bit set, so the terminator or padding is looked for instead.
        trace.headGoesBack = first != kDeletedMark ? (first & kLastLongNamePart) == 0 : !HoldsNameEnd(entry);
        trace.headMayBeWhole = trace.headGoesBack && first == kDeletedMark;
      }
      pending = true;
      pendingChecksum = le8(entry, kLongNameChecksum);
      // Overwritten by each part, so the value left at the end comes from the entry nearest the
      // boundary.
      pendingStart = le16(entry, kLongNameParts[0][0]);
      continue;
    }
    if (i < 2 && IsDotEntry(entry)) {
      if (i == 0) trace.opensDirectory = true;
      seenShort = true;
      pending = false;
      if (i == 0) {
        // Only the "." entry's time is taken; ".." adds none to the range.
        const uint32_t t = EntryTime(entry);
        if (t != 0) trace.earliestTime = trace.latestTime = t;
      }
      continue;
    }
    if (!seenShort && !trace.headLongName) {
      trace.headShort = true;
      trace.headShortLive = first != kDeletedMark;
      for (uint32_t k = 0; k < kShortNameLength; ++k) trace.headShortName[k] = le8(entry, kEntryBaseName + k);
    }
    seenShort = true;
    pending = false;
    // A label claims no data and its time is not counted, but it has already ended the head run
    // above.
    if (attributes & kAttrVolumeLabel) continue;
    const uint32_t t = EntryTime(entry);
    if (t != 0) {
      // Zero stands for no time yet, so it must not take part in the minimum.
      trace.earliestTime = trace.earliestTime == 0 ? t : std::min(trace.earliestTime, t);
      trace.latestTime = std::max(trace.latestTime, t);
    }
    uint64_t start = le16(entry, kEntryClusterLow);
    if (limits.fat32) start |= static_cast<uint64_t>(le16(entry, kEntryClusterHigh)) << 16;
    // Cluster numbers below 2 or past the volume's last claim nothing, and a zero cluster size
    // would divide by zero below.
    if (start < 2 || start > limits.lastCluster || bytesPerCluster == 0) continue;
    const uint64_t size = le32(entry, kEntryFileSize);
    // A directory entry's size does not tell its length, so one cluster is assumed. For a file,
    // 10000 bytes in 4096-byte clusters round up to 3, so a start of 100 gives an end of 103; the
    // 64-bit sum cannot overflow for sizes near 4 GB.
    const uint64_t clusters =
        (attributes & kAttrDirectory) ? 1 : std::max<uint64_t>(1, (size + bytesPerCluster - 1) / bytesPerCluster);
    const uint64_t end = std::min<uint64_t>(start + clusters, uint64_t{limits.lastCluster} + 1);
    trace.claimedEnd = std::max(trace.claimedEnd, static_cast<uint32_t>(end));
  }
  if (pending) {
    trace.tailLongName = true;
    trace.tailChecksum = pendingChecksum;
    trace.tailNameStart = pendingStart;
  }
  return trace;
}

namespace {

// The units of the long-name entries [first, end) of `bytes`, from the last
// (the name's first part) back to the first, up to the name's 0x0000.
std::u16string RunUnits(ByteSpan bytes, size_t first, size_t end) {
  std::u16string units;
  // Walking backwards restores reading order, since the part nearest the short entry holds the
  // name's first 13 units.
  for (size_t j = end; j > first; --j) {
    const ByteSpan entry = bytes.subspan((j - 1) * kEntrySize, kEntrySize);
    for (const auto& part : kLongNameParts)
      for (uint32_t u = 0; u < part[1]; ++u) {
        const auto c = static_cast<char16_t>(le16(entry, part[0] + 2 * u));
        if (c == 0 || units.size() >= kMaxLongName) return units;
        units.push_back(c);
      }
  }
  return units;
}

bool IsLongNameEntry(ByteSpan bytes, size_t i) {
  return le8(bytes, i * kEntrySize + kEntryBaseName) != kEntryUnused &&
         le8(bytes, i * kEntrySize + kEntryAttributes) == kAttrLongName;
}

}  // namespace

std::u16string HeadNameUnits(ByteSpan bytes) {
  const size_t count = bytes.size() / kEntrySize;
  size_t end = 0;
  while (end < count && IsLongNameEntry(bytes, end)) ++end;
  return RunUnits(bytes, 0, end);
}

std::u16string TailNameUnits(ByteSpan bytes) {
  const size_t count = bytes.size() / kEntrySize;
  // Entries are tested from the cluster's end, so a final short or unused entry leaves an empty
  // range and an empty string.
  size_t first = count;
  while (first > 0 && IsLongNameEntry(bytes, first - 1)) --first;
  return RunUnits(bytes, first, count);
}
