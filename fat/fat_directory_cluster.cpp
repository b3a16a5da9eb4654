#include "fat/fat_directory_cluster.h"

#include <algorithm>

#include "fat/fat_layout.h"

using namespace fat;

namespace {

// Bytes a short name never holds (besides control characters): a short name
// is stored in capitals (lower case is a flag of the entry, or a long name).
bool IsForbiddenNameByte(uint8_t b) {
  switch (b) {
    case '"': case '*': case '+': case ',': case '.': case '/': case ':': case ';':
    case '<': case '=': case '>': case '?': case '[': case '\\': case ']': case '|': case 0x7F:
      return true;
    default:
      return b < 0x20 || (b >= 'a' && b <= 'z');
  }
}

// A byte that can stand first in a stored short name: 0x05 for a name that
// begins with 0xE5, else any name byte but a blank and the deleted mark.
bool IsFirstNameByte(uint8_t b) { return b == kEscapedE5 || (b != ' ' && b != kDeletedMark && !IsForbiddenNameByte(b)); }

bool IsDotName(ByteSpan entry, bool twoDots) {
  for (uint32_t i = 0; i < kShortNameLength; ++i) {
    const uint8_t want = (i == 0 || (twoDots && i == 1)) ? '.' : ' ';
    if (le8(entry, kEntryBaseName + i) != want) return false;
  }
  return true;
}

// A DOS date or time of 0 means none; otherwise its fields must be in range.
bool IsSaneDate(uint16_t date) {
  if (date == 0) return true;
  const unsigned month = (date >> 5) & 0x0F;
  const unsigned day = date & 0x1F;
  return month >= 1 && month <= 12 && day >= 1;
}

bool IsSaneTime(uint16_t time) {
  return (time >> 11) <= 23 && ((time >> 5) & 0x3F) <= 59 && (time & 0x1F) <= 29;
}

// The checksum of the 11 stored name bytes of a short entry, its first byte
// replaced by `first`.
uint8_t ChecksumWithFirst(ByteSpan entry, uint8_t first) {
  uint8_t name[kShortNameLength];
  for (uint32_t i = 0; i < kShortNameLength; ++i) name[i] = le8(entry, kEntryBaseName + i);
  name[0] = first;
  return ShortNameChecksum(name);
}

// Whether the long-name entries directly before the short entry `entry`
// could belong to it: for a live pair the checksum must be the short name's;
// for a deleted pair (both first bytes lost) some first byte a name can begin
// with must give it. A live and a deleted entry side by side are not compared
// (a slot reused by a newer, shorter name).
bool ChecksumFits(ByteSpan entry, uint8_t checksum, bool longNameDeleted) {
  const bool shortDeleted = le8(entry, kEntryBaseName) == kDeletedMark;
  if (shortDeleted != longNameDeleted) return true;
  if (!shortDeleted) return ChecksumWithFirst(entry, le8(entry, kEntryBaseName)) == checksum;
  for (unsigned b = 0; b < 256; ++b)
    if (IsFirstNameByte(static_cast<uint8_t>(b)) && ChecksumWithFirst(entry, static_cast<uint8_t>(b)) == checksum)
      return true;
  return false;
}

// A short entry (not "." or ".."): its name, attributes, date, time and first cluster.
const char* ShortEntryFault(ByteSpan entry, const FatClusterLimits& limits) {
  const uint8_t first = le8(entry, kEntryBaseName);
  if (first != kDeletedMark && !IsFirstNameByte(first)) return "a short name that cannot begin so";
  for (uint32_t i = 1; i < kShortNameLength; ++i) {
    const uint8_t b = le8(entry, kEntryBaseName + i);
    if (b != ' ' && IsForbiddenNameByte(b)) return "a byte no short name holds";
  }
  const uint8_t attributes = le8(entry, kEntryAttributes);
  if (attributes & (0xC0 | kAttrVolumeLabel)) return "attributes no file or directory has";
  if (le8(entry, kEntryCaseFlags) & ~(kCaseLowerBase | kCaseLowerExtension)) return "case flags no system writes";
  if (!IsSaneDate(le16(entry, kEntryDate)) || !IsSaneTime(le16(entry, kEntryTime))) return "no date or time";
  if (le8(entry, kEntryCreateTenths) > 199 || !IsSaneDate(le16(entry, kEntryCreateDate)) ||
      !IsSaneTime(le16(entry, kEntryCreateTime)) || !IsSaneDate(le16(entry, kEntryAccessDate)))
    return "no creation or access date";
  uint64_t cluster = le16(entry, kEntryClusterLow);
  if (limits.fat32) cluster |= static_cast<uint64_t>(le16(entry, kEntryClusterHigh)) << 16;
  if (cluster == 1 || cluster > limits.lastCluster) return "a first cluster outside the volume";
  return nullptr;
}

// A long-name entry: its sequence byte, type, cluster word and the padding
// after its name's end.
const char* LongNameEntryFault(ByteSpan entry) {
  const uint8_t order = le8(entry, kEntryBaseName);
  if (order != kDeletedMark) {
    const unsigned sequence = order & 0x1F;
    if ((order & 0xA0) != 0 || sequence == 0 || sequence > 20) return "a long-name entry out of sequence";
  }
  if (le8(entry, kEntryCaseFlags) != 0 || le16(entry, kEntryClusterLow) != 0) return "a long-name entry with a cluster";
  bool ended = false;
  for (const auto& part : kLongNameParts) {
    for (uint32_t u = 0; u < part[1]; ++u) {
      const uint16_t unit = le16(entry, part[0] + 2 * u);
      if (ended && unit != 0xFFFF) return "a long name padded with something else";
      if (unit == 0) ended = true;
    }
  }
  return nullptr;
}

constexpr uint32_t kChecksumOffset = 0x0D;

}  // namespace

uint8_t ShortNameChecksum(const uint8_t (&shortName)[11]) {
  uint8_t sum = 0;
  for (uint8_t b : shortName) sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + b);
  return sum;
}

bool HoldsEndOfDirectory(ByteSpan entries) {
  for (size_t at = 0; at + kEntrySize <= entries.size(); at += kEntrySize)
    if (entries[at] == kEntryUnused) return true;
  return false;
}

DirectoryClusterVerdict ClassifyDirectoryCluster(ByteSpan cluster, const FatClusterLimits& limits) {
  DirectoryClusterVerdict verdict;
  const size_t count = cluster.size() / kEntrySize;
  if (count == 0) {
    verdict.why = "no entry fits";
    return verdict;
  }
  bool opensDirectory = false;
  bool ended = false;
  bool pendingLongName = false;  // the entry before is a long-name entry
  uint8_t pendingChecksum = 0;
  bool pendingDeleted = false;
  for (size_t i = 0; i < count; ++i) {
    const ByteSpan entry = cluster.subspan(i * kEntrySize, kEntrySize);
    const uint8_t first = le8(entry, kEntryBaseName);
    if (ended) {
      // Nothing was ever written after the end mark: those slots are zeros.
      if (std::any_of(entry.begin(), entry.end(), [](uint8_t b) { return b != 0; })) {
        verdict.why = "entries after the end-of-directory mark";
        return verdict;
      }
      continue;
    }
    if (first == kEntryUnused) {
      if (std::any_of(entry.begin(), entry.end(), [](uint8_t b) { return b != 0; })) {
        verdict.why = "an end-of-directory mark that is not zeros";
        return verdict;
      }
      if (i == 0) {
        verdict.why = "an empty cluster";
        return verdict;
      }
      if (pendingLongName) {
        verdict.why = "a long name without its short entry";
        return verdict;
      }
      ended = true;
      continue;
    }
    if (i < 2 && IsDotName(entry, i == 1)) {
      if (i == 0) opensDirectory = true;
      if (!(le8(entry, kEntryAttributes) & kAttrDirectory) || !opensDirectory) {
        verdict.why = "a misplaced \".\" or \"..\" entry";
        return verdict;
      }
      continue;
    }
    if (opensDirectory && i == 1) {
      verdict.why = "\".\" without \"..\"";
      return verdict;
    }
    if (le8(entry, kEntryAttributes) == kAttrLongName) {
      if (const char* fault = LongNameEntryFault(entry)) {
        verdict.why = fault;
        return verdict;
      }
      pendingLongName = true;
      pendingChecksum = le8(entry, kChecksumOffset);
      pendingDeleted = first == kDeletedMark;
      continue;
    }
    if (const char* fault = ShortEntryFault(entry, limits)) {
      verdict.why = fault;
      return verdict;
    }
    if (pendingLongName && !ChecksumFits(entry, pendingChecksum, pendingDeleted)) {
      verdict.why = "a long name whose checksum is not its short entry's";
      return verdict;
    }
    pendingLongName = false;
  }
  if (opensDirectory) {
    // Another directory's first cluster: passed over only when that directory
    // ends in it, so that the clusters after it cannot be its own.
    if (ended) verdict.kind = DirectoryClusterKind::OtherDirectory;
    else verdict.why = "the first cluster of a directory that goes on";
    return verdict;
  }
  verdict.kind = ended ? DirectoryClusterKind::LastContinuation : DirectoryClusterKind::Continuation;
  return verdict;
}
