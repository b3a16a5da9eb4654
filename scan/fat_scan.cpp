#include "scan/fat_scan.h"

#include <algorithm>
#include <exception>
#include <unordered_set>

#include "ntfs/volume_load.h"
#include "resources/strings.h"
#include "scan/condition.h"
#include "scan/content_kind.h"
#include "scan/name_filter.h"
#include "scan/orvane_doc.h"
#include "scan/picture_names.h"
#include "scan/scan_state.h"
#include "scan/utf16_text.h"
#include "scan/utf8_chars.h"
#include "ui/user_interface.h"
#include "volume/checks.h"
#include "volume/fat_table.h"
#include "volume/filetime.h"
#include "volume/raw_io.h"
#include "volume/vcb.h"

namespace {

// Directory entry (offsets from the entry's start).
constexpr uint32_t kEntrySize = 32;
constexpr uint32_t kEntryBaseName = 0x00;   // 8 bytes, space-padded
constexpr uint32_t kEntryExtension = 0x08;  // 3 bytes, space-padded
constexpr uint32_t kEntryAttributes = 0x0B;
constexpr uint32_t kEntryCaseFlags = 0x0C;
constexpr uint32_t kEntryClusterHigh = 0x14;
constexpr uint32_t kEntryTime = 0x16;
constexpr uint32_t kEntryDate = 0x18;
constexpr uint32_t kEntryClusterLow = 0x1A;
constexpr uint32_t kEntrySize32 = 0x1C;

constexpr uint8_t kDeletedMark = 0xE5;
constexpr uint8_t kEscapedE5 = 0x05;
constexpr uint8_t kAttrLongName = 0x0F;
constexpr uint8_t kAttrVolumeLabel = 0x08;
constexpr uint8_t kAttrDirectory = 0x10;
constexpr uint8_t kAttrKeptOnRecovery = 0x27;  // read-only, hidden, system, archive
constexpr uint8_t kCaseLowerBase = 0x08;
constexpr uint8_t kCaseLowerExtension = 0x10;

// Long-name entry: 13 UTF-16 units at these offsets.
constexpr uint32_t kLongNameParts[][2] = {{0x01, 5}, {0x0E, 6}, {0x1C, 2}};
constexpr size_t kMaxLongName = 255;

// Directories listed with a size of more clusters than this are not read.
constexpr uint64_t kMaxDirectoryClustersBySize = 200;
// A FAT directory holds at most 65536 entries.
constexpr uint64_t kMaxDirectoryBytes = 65536u * kEntrySize;
constexpr uint32_t kBand = 65536;

// Work shared by one scan of a directory tree.
struct Walk {
  COrvaneDoc& doc;
  ListObserver* view;
  std::vector<uint32_t> ancestors;      // clusters of the directories on the current path
  std::unordered_set<uint32_t> scanned;  // first clusters of every directory scanned so far
};

bool IsFat32() { return Vcb->pBpb && Vcb->pBpb->SectorsPerFat == 0; }
uint32_t LastCluster() { return static_cast<uint32_t>(std::min<int64_t>(Vcb->TotalClusters + 1, UINT32_MAX)); }

// The volume bitmap's bit i stands for cluster i + 2.
bool InBitmap(uint64_t cluster) { return cluster >= 2 && cluster - 2 < VolumeBitmap.bitCount; }
bool IsFreeCluster(uint64_t cluster) { return InBitmap(cluster) && !VolumeBitmap.Test(cluster - 2); }
bool HaveBitmap() { return VolumeBitmap.words != nullptr && VolumeBitmap.bitCount > 0; }
uint64_t BandCount() { return (static_cast<uint64_t>(Vcb->TotalClusters) + kBand - 1) / kBand; }

ContentKind ClusterContent(uint32_t cluster) {
  uint8_t* buffer = EnsureClusterBuffer();
  if (!buffer) return ContentOther;
  Read_Cluster(Vcb->hVolume, cluster, buffer, 1);
  return ClassifyContent(ByteSpan(buffer, Vcb->BytesPerCluster));
}

// A character of a short name: the byte's own value as a character.
void AppendShortChar(std::string& out, uint8_t byte, bool lower) {
  if (lower && ((byte >= 'A' && byte <= 'Z') || (byte >= 0xC0 && byte <= 0xDE && byte != 0xD7))) byte += 0x20;
  AppendUtf8(out, byte);
}

std::string ShortPart(ByteSpan entry, uint32_t offset, uint32_t length, bool lower, bool first) {
  std::string bytes;
  for (uint32_t i = 0; i < length; ++i) {
    uint8_t b = le8(entry, offset + i);
    if (first && i == 0 && b == kDeletedMark) b = '?';
    else if (first && i == 0 && b == kEscapedE5) b = kDeletedMark;
    bytes += static_cast<char>(b);
  }
  while (!bytes.empty() && (bytes.back() == ' ' || (bytes.back() >= '\t' && bytes.back() <= '\r'))) bytes.pop_back();
  std::string out;
  for (char c : bytes) AppendShortChar(out, static_cast<uint8_t>(c), lower);
  return out;
}

// A short name with a control character (below 0x20, the 0x05 escape in the
// first place aside) is no name: such an entry is debris, such as a deleted
// long-name entry whose attribute byte was cleared.
bool HasValidShortName(ByteSpan entry) {
  for (uint32_t i = 0; i < 11; ++i) {
    uint8_t b = le8(entry, kEntryBaseName + i);
    if (b < 0x20 && !(i == 0 && b == kEscapedE5)) return false;
  }
  return true;
}

bool IsDotEntry(ByteSpan entry) {
  static constexpr uint8_t kDot[8] = {'.', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  static constexpr uint8_t kDotDot[8] = {'.', '.', ' ', ' ', ' ', ' ', ' ', ' '};
  return std::equal(kDot, kDot + 8, entry.begin()) || std::equal(kDotDot, kDotDot + 8, entry.begin());
}

// The lost-start search for a deleted file on a large FAT32 volume whose entry
// lost the high word of its first cluster: a free cluster next to its directory
// (high word `directoryHigh`), else the first free candidate of the 65536-cluster
// bands, unless a free candidate holds the content its extension promises.
uint32_t FindLostFileStart(uint16_t low, uint16_t directoryHigh, const std::string& name) {
  const ContentKind expected = ContentKindFromExtension(name);
  uint32_t first = low;
  bool found = false;
  uint64_t near = static_cast<uint64_t>(directoryHigh) * kBand + low;
  if (near < static_cast<uint64_t>(Vcb->TotalClusters) && IsFreeCluster(near)) {
    first = static_cast<uint32_t>(near);
    found = true;
  }
  const bool isDoc = Utf8Length(name) >= 3 && EqualsIgnoringAsciiCase(Utf8Tail(name, 3), "doc");
  for (uint64_t k = 0; k < BandCount(); ++k) {
    uint64_t candidate = low + k * kBand;
    if (candidate >= 2 && !InBitmap(candidate)) break;
    if (!IsFreeCluster(candidate)) continue;
    if (!found) {
      first = static_cast<uint32_t>(candidate);
      found = true;
    }
    if (expected == ContentOther) break;
    ContentKind kind = ClusterContent(static_cast<uint32_t>(candidate));
    if (kind == expected || (kind == ContentOther && expected == ContentText)) {
      first = static_cast<uint32_t>(candidate);
      break;
    }
    if (expected == ContentOleDocument && kind == ContentText && isDoc) first = static_cast<uint32_t>(candidate);
  }
  return first;
}

// The same search for a deleted directory: the first free candidate that holds
// a directory cluster ("." and ".." entries); the low word when none does.
uint32_t FindLostDirectoryStart(uint16_t low) {
  for (uint64_t k = 0; k < BandCount(); ++k) {
    uint64_t candidate = low + k * kBand;
    if (candidate >= 2 && !InBitmap(candidate)) break;
    if (IsFreeCluster(candidate) && ClusterContent(static_cast<uint32_t>(candidate)) == ContentFatDirectory)
      return static_cast<uint32_t>(candidate);
  }
  return low;
}

// The clusters of a deleted directory whose size field names `count` clusters:
// the chain the FAT may still hold, else the first cluster alone.
std::vector<uint32_t> DeletedDirectoryClusters(uint32_t first, uint64_t count) {
  std::vector<uint32_t> clusters{first};
  uint32_t current = first;
  while (clusters.size() < count && fatImage) {
    if (ClassifyFatEntry(Vcb, current) == FAT_ENTRY_END_OF_CHAIN || current == 0) break;
    QCHECK_TEXT(current >= 2, "(newdircluster) >= 2");
    QCHECK_TEXT(current <= Vcb->AllocationSupport.NumberOfClusters + 1,
                "(newdircluster) <= ((Vcb)->AllocationSupport.NumberOfClusters + 1)");
    if (current < 2 || current > Vcb->AllocationSupport.NumberOfClusters + 1) break;
    uint32_t next = ReadFatEntry(current);
    uint32_t kind = ClassifyFatEntry(Vcb, next);
    if (kind != FAT_ENTRY_NEXT || next < 2 || next > LastCluster()) break;
    if (std::find(clusters.begin(), clusters.end(), next) != clusters.end()) break;
    clusters.push_back(next);
    current = next;
  }
  return clusters;
}

// Reads `clusters` into one buffer, consecutive ones in one read.
std::vector<uint8_t> ReadClusters(const std::vector<uint32_t>& clusters) {
  const uint32_t bytesPerCluster = Vcb->BytesPerCluster;
  std::vector<uint8_t> out(clusters.size() * static_cast<size_t>(bytesPerCluster));
  size_t i = 0;
  while (i < clusters.size()) {
    size_t n = 1;
    while (i + n < clusters.size() && clusters[i + n] == clusters[i] + n && n < 256) ++n;
    uint8_t* buffer = AllocBuffer(n * bytesPerCluster);
    try {
      Read_Cluster(Vcb->hVolume, clusters[i], buffer, static_cast<uint32_t>(n));
    } catch (...) {
      FreeBuffer(buffer);
      throw;
    }
    std::copy(buffer, buffer + n * bytesPerCluster, out.begin() + static_cast<std::ptrdiff_t>(i * bytesPerCluster));
    FreeBuffer(buffer);
    i += n;
  }
  return out;
}

void ScanDirectory(Walk& walk, ByteSpan directory, const std::string& path, uint32_t entryCount, bool inDeleted);

// Follows the subdirectory entry `entry` of the directory at `path`.
void FollowDirectory(Walk& walk, ByteSpan entry, const std::string& name, const std::string& path, bool inDeleted) {
  const bool deleted = le8(entry, kEntryBaseName) == kDeletedMark;
  const uint16_t low = le16(entry, kEntryClusterLow);
  const uint16_t high = le16(entry, kEntryClusterHigh);
  uint32_t start = low;
  if (IsFat32() && high != 0) start = static_cast<uint32_t>(high) << 16 | low;
  else if (IsFat32() && Vcb->TotalClusters > 65535 && deleted && HaveBitmap()) start = FindLostDirectoryStart(low);
  if (start < 2 || start > LastCluster()) return;

  std::vector<uint32_t> clusters;
  if (!deleted && !inDeleted && fatImage) {
    // A live directory: its whole chain.
    clusters = FatChainClusters(start, std::max<uint64_t>(1, kMaxDirectoryBytes / Vcb->BytesPerCluster));
  } else {
    uint64_t count = (static_cast<uint64_t>(le32(entry, kEntrySize32)) + Vcb->BytesPerCluster - 1) / Vcb->BytesPerCluster;
    if (count == 0) count = 1;
    if (count > kMaxDirectoryClustersBySize) return;
    clusters = DeletedDirectoryClusters(start, count);
  }

  // A directory already on the path above (a damaged or hostile entry) would
  // be scanned without end; so would a chain deeper than any real one.
  if (std::find(walk.ancestors.begin(), walk.ancestors.end(), start) != walk.ancestors.end()) return;
  if (walk.ancestors.size() >= static_cast<size_t>(kMaxFatDirectoryDepth)) return;
  // A directory cluster holds one directory: once its entries are listed, a
  // second entry that leads to it (an older deleted directory whose cluster was
  // taken by this one, or a hostile entry) would list them again under a
  // wrong path. The same holds for a deleted directory whose first cluster is
  // in use again: it belongs to another file or directory now.
  if (walk.scanned.count(start)) return;
  if (deleted && HaveBitmap() && InBitmap(start) && !IsFreeCluster(start)) return;
  walk.scanned.insert(start);

  std::string childPath = path;
  if (childPath.empty() || childPath.back() != '\\') childPath += '\\';
  childPath += name;
  const bool childInDeleted = inDeleted || deleted;

  walk.ancestors.push_back(start);
  try {
    std::vector<uint8_t> buffer = ReadClusters(clusters);
    ScanDirectory(walk, ByteSpan(buffer.data(), buffer.size()), childPath,
                  static_cast<uint32_t>(buffer.size() / kEntrySize), childInDeleted);
  } catch (...) {
    // A subdirectory that cannot be read or scanned is abandoned; its parent goes on.
  }
  walk.ancestors.pop_back();
}

void ScanDirectory(Walk& walk, ByteSpan directory, const std::string& path, uint32_t entryCount, bool inDeleted) {
  // Keep the window alive; a quit request ends the whole scan.
  try {
    if (UI().PumpMessages()) {
      if (Vcb) FreeVolume(Vcb->hVolume);
      scanCancelled = true;
      return;
    }
  } catch (...) {
    AppMessageBox("Caught exception in idle loop", MB_OK);
  }
  if (scanCancelled || !Vcb) return;

  // Only a buffer that looks like a directory is scanned.
  if (directory.size() < kEntrySize) return;
  ByteSpan first = directory.subspan(0, kEntrySize);
  if (Utf8Length(path) >= 5) {
    if (le8(first, kEntryBaseName) != '.') return;
    if (!IsFat32() && le16(first, kEntryClusterHigh) != 0) return;
  }
  if ((le8(first, kEntryAttributes) & 0xF0) > 0x20) return;
  const uint16_t directoryHigh = le16(first, kEntryClusterHigh);

  const size_t count = std::min<size_t>(entryCount, directory.size() / kEntrySize);
  bool longName = false;
  for (size_t i = 0; i < count; ++i) {
    ByteSpan entry = directory.subspan(i * kEntrySize, kEntrySize);
    const uint8_t firstByte = le8(entry, kEntryBaseName);
    if (firstByte == 0x00) continue;
    if (firstByte == 0xFF && le8(entry, 1) == 0xFF) break;
    if (IsDotEntry(entry)) continue;
    const uint8_t attributes = le8(entry, kEntryAttributes);
    if (attributes == 0xDD || attributes == 0xFF || attributes == 0xFE || attributes == kAttrVolumeLabel) continue;
    if (attributes == kAttrLongName) {
      longName = true;
      continue;
    }
    UI().WaitStepIt();
    if (!HasValidShortName(entry)) {
      longName = false;
      continue;
    }

    std::string name;
    if (longName) name = FatLongName(directory, i);
    if (name.empty()) name = FatShortName(entry);
    longName = false;

    if (attributes & kAttrDirectory) {
      FollowDirectory(walk, entry, name, path, inDeleted);
      if (scanCancelled || !Vcb) return;
      continue;
    }
    const bool deleted = firstByte == kDeletedMark;
    if (!deleted && !inDeleted) continue;

    // A file to list.
    const COrvaneDoc& doc = walk.doc;
    if (doc.scanMethod == 2 && !HasPictureExtension(name)) continue;
    if (!PatternMatchesAll(doc.filePattern) && !MatchNamePattern(name, doc.namePattern)) continue;
    if (doc.skipTempFiles && IsTemporaryLocation(path, name)) continue;

    FILETIME time;
    if (!DosDateTimeToFileTime(le16(entry, kEntryDate), le16(entry, kEntryTime), time)) time = FILETIME{};

    const uint16_t low = le16(entry, kEntryClusterLow);
    const uint16_t high = le16(entry, kEntryClusterHigh);
    const uint32_t size = le32(entry, kEntrySize32);
    uint32_t firstCluster = low;
    if (IsFat32() && high != 0) firstCluster = static_cast<uint32_t>(high) << 16 | low;
    // An empty file has no clusters to look for.
    else if (IsFat32() && Vcb->TotalClusters > 65535 && deleted && HaveBitmap() && size != 0)
      firstCluster = FindLostFileStart(low, directoryHigh, name);

    const unsigned condition = RateFatFile(firstCluster, size);
    AddFoundFile(walk.view, name, path, size, attributes & kAttrKeptOnRecovery, time, ConditionText(condition), -1,
                 -1, static_cast<int32_t>(firstCluster), doc.listStyle, doc.scanMethod);
  }
}

}  // namespace

std::string FatShortName(ByteSpan entry) {
  const uint8_t caseFlags = le8(entry, kEntryCaseFlags);
  std::string name = ShortPart(entry, kEntryBaseName, 8, caseFlags & kCaseLowerBase, true);
  bool hasExtension = false;
  for (uint32_t i = 0; i < 3; ++i) hasExtension |= le8(entry, kEntryExtension + i) != ' ';
  if (hasExtension) name += "." + ShortPart(entry, kEntryExtension, 3, caseFlags & kCaseLowerExtension, false);
  return name;
}

std::string FatLongName(ByteSpan directory, size_t index) {
  std::u16string units;
  bool done = false;
  for (size_t j = index; j > 0 && !done; --j) {
    if (!Fits(directory, (j - 1) * kEntrySize, kEntrySize)) break;
    ByteSpan entry = directory.subspan((j - 1) * kEntrySize, kEntrySize);
    if (le8(entry, kEntryBaseName) == 0 || le8(entry, kEntryAttributes) != kAttrLongName) break;
    for (const auto& part : kLongNameParts) {
      for (uint32_t u = 0; u < part[1] && !done; ++u) {
        char16_t c = static_cast<char16_t>(le16(entry, part[0] + 2 * u));
        if (c == 0 || units.size() >= kMaxLongName) done = true;
        else units.push_back(c);
      }
    }
  }
  while (units.size() > 1 && units.back() == u' ') units.pop_back();
  return Utf16ToUtf8(units);
}

std::vector<uint32_t> FatChainClusters(uint32_t first, size_t limit) {
  std::vector<uint32_t> clusters;
  if (!fatImage || first < 2 || first > LastCluster()) return clusters;
  std::unordered_set<uint32_t> seen;
  uint32_t current = first;
  while (clusters.size() < limit) {
    clusters.push_back(current);
    seen.insert(current);
    uint32_t next = ReadFatEntry(current);
    if (ClassifyFatEntry(Vcb, next) != FAT_ENTRY_NEXT) break;
    if (next < 2 || next > LastCluster() || seen.count(next)) break;
    current = next;
  }
  return clusters;
}

void ScanFatDirectory(COrvaneDoc& doc, ListObserver* view, ByteSpan directory, const std::string& path,
                      uint32_t entryCount, bool inDeletedDirectory, uint32_t directoryCluster) {
  if (!Vcb || Vcb->BytesPerCluster == 0) return;
  EnsureClusterBuffer();
  Walk walk{doc, view, {directoryCluster}, {}};
  if (directoryCluster != 0) walk.scanned.insert(directoryCluster);
  ScanDirectory(walk, directory, path, entryCount, inDeletedDirectory);
}
