/*
 * Turns one 32-byte directory slot into a FatEntry, deciding its kind first and filling the other
 * fields only for files and directories. DecodeFatDirectoryEntry runs its tests from the most
 * decisive byte onwards and returns at the first match. Names come from FatLongName when the
 * caller says a long-name entry came just before, with FatShortName as the fallback. Nothing is
 * kept between calls, so the caller must track that flag and pass a buffer that still holds the
 * preceding entries.
 */
#include "fat/fat_entry.h"

#include <algorithm>

#include "base/utf16_text.h"
#include "base/utf8_chars.h"
#include "fat/fat_layout.h"

using namespace fat;

namespace {

// A character of a short name: the byte's own value as a character.
void AppendShortChar(std::string& out, uint8_t byte, bool lower) {
  // Besides A to Z this lowers the Latin-1 capitals, which also lie 0x20 below their small forms:
  // 0xC9 becomes 0xE9. 0xD7 is the multiplication sign and has no small form.
  if (lower && ((byte >= 'A' && byte <= 'Z') || (byte >= 0xC0 && byte <= 0xDE && byte != 0xD7))) byte += 0x20;
  AppendUtf8(out, byte);
}

std::string ShortPart(ByteSpan entry, uint32_t offset, uint32_t length, bool lower, bool first) {
  std::string bytes;
  for (uint32_t i = 0; i < length; ++i) {
    uint8_t b = le8(entry, offset + i);
    // The deleted mark is tested before the escape is undone, so a 0x05 turned into 0xE5 is not
    // shown as '?'. Both apply only to the first byte of the base name, not to the extension.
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
  for (uint32_t i = 0; i < kShortNameLength; ++i) {
    uint8_t b = le8(entry, kEntryBaseName + i);
    if (b < 0x20 && !(i == 0 && b == kEscapedE5)) return false;
  }
  return true;
}

bool IsDotEntry(ByteSpan entry) {
  static constexpr uint8_t kDot[8] = {'.', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  static constexpr uint8_t kDotDot[8] = {'.', '.', ' ', ' ', ' ', ' ', ' ', ' '};
  // Only the eight base-name bytes are compared; attributes and extension play no part.
  return std::equal(kDot, kDot + 8, entry.begin()) || std::equal(kDotDot, kDotDot + 8, entry.begin());
}

}  // namespace

FatEntry DecodeFatDirectoryEntry(ByteSpan directory, size_t index, bool afterLongName) {
  FatEntry decoded;
  // Dividing the buffer size, rather than multiplying the index, avoids overflow and also rejects
  // a partial entry at the end.
  if (index >= directory.size() / kEntrySize) {
    decoded.kind = FatEntryKind::EndOfDirectory;
    return decoded;
  }
  const ByteSpan entry = directory.subspan(index * kEntrySize, kEntrySize);
  const uint8_t firstByte = le8(entry, kEntryBaseName);
  // The kind is still its default, Unused, so the caller can go on to the next slot.
  if (firstByte == kEntryUnused) return decoded;
  if (firstByte == 0xFF && le8(entry, 1) == 0xFF) {
    decoded.kind = FatEntryKind::EndOfDirectory;
    return decoded;
  }
  if (IsDotEntry(entry)) {
    decoded.kind = FatEntryKind::Dot;
    return decoded;
  }
  const uint8_t attributes = le8(entry, kEntryAttributes);
  // The whole attribute byte is compared, so a long-name entry, whose 0x0F includes the label bit,
  // passes on to its own test below.
  if (attributes == 0xDD || attributes == 0xFF || attributes == 0xFE || attributes == kAttrVolumeLabel) {
    decoded.kind = FatEntryKind::Skipped;
    return decoded;
  }
  if (attributes == kAttrLongName) {
    decoded.kind = FatEntryKind::LongName;
    return decoded;
  }
  // Must follow the long-name test: a live long-name entry starts with a small order number, which
  // would count as a control character here.
  if (!HasValidShortName(entry)) {
    decoded.kind = FatEntryKind::Damaged;
    decoded.why = "control character in the short name";
    return decoded;
  }

  // Deletion overwrites only the first name byte, so the attribute byte still tells a deleted
  // directory from a deleted file.
  decoded.kind = (attributes & kAttrDirectory) ? FatEntryKind::Directory : FatEntryKind::File;
  decoded.deleted = firstByte == kDeletedMark;
  if (afterLongName) decoded.name = FatLongName(directory, index);
  // Also reached when the long-name entries yield no units, for example when the first unit is
  // already 0.
  if (decoded.name.empty()) decoded.name = FatShortName(entry);
  decoded.attributes = attributes;
  decoded.clusterLow = le16(entry, kEntryClusterLow);
  decoded.clusterHigh = le16(entry, kEntryClusterHigh);
  decoded.size = le32(entry, kEntryFileSize);
  if (!DosDateTimeToFileTime(le16(entry, kEntryDate), le16(entry, kEntryTime), decoded.lastWrite))
    decoded.lastWrite = FILETIME{};
  // The creation time counts two-second steps, its tenths byte the 10 ms
  // units after them (0 to 199); the access date has no time at all.
  FILETIME created;
  const uint8_t hundredths = le8(entry, kEntryCreateTenths);
  // FILETIME counts 100 ns units, so each 10 ms step is 100000 of them; a byte of 150 adds
  // 15000000, or 1.5 seconds.
  if (DosDateTimeToFileTime(le16(entry, kEntryCreateDate), le16(entry, kEntryCreateTime), created) && hundredths < 200)
    decoded.created = U64ToFileTime(FileTimeToU64(created) + uint64_t{hundredths} * 100000);
  if (!DosDateTimeToFileTime(le16(entry, kEntryAccessDate), 0, decoded.accessed)) decoded.accessed = FILETIME{};
  return decoded;
}

std::string FatShortName(ByteSpan entry) {
  const uint8_t caseFlags = le8(entry, kEntryCaseFlags);
  // Each part has its own case flag: README.TXT with only kCaseLowerBase set becomes readme.TXT.
  std::string name = ShortPart(entry, kEntryBaseName, 8, caseFlags & kCaseLowerBase, true);
  bool hasExtension = false;
  // The dot is added only when some extension byte is not a space, so a name without extension
  // gets no trailing dot.
  for (uint32_t i = 0; i < 3; ++i) hasExtension |= le8(entry, kEntryExtension + i) != ' ';
  if (hasExtension) name += "." + ShortPart(entry, kEntryExtension, 3, caseFlags & kCaseLowerExtension, false);
  return name;
}

// Steps back from the short entry, adding up to 13 units per part, until a zero unit, kMaxLongName
// units or an entry that is no long-name part. A 20-unit name takes 13 units from the nearest
// entry and 7 from the one before it, where the zero stops the walk. Order bytes are not used,
// since deletion overwrites them. Trailing blanks are then cut, but one unit is always left.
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
        // Setting done ends all three loops, so the 0xFFFF padding after the terminator never
        // enters the name.
        if (c == 0 || units.size() >= kMaxLongName) done = true;
        else units.push_back(c);
      }
    }
  }
  while (units.size() > 1 && units.back() == u' ') units.pop_back();
  return Utf16ToUtf8(units);
}

bool CanOpenDirectory(uint8_t attributes) {
  if (attributes & 0xC0) return false;
  // The upper four bits are compared as a number: 0x10 and 0x20 pass here, while 0x32 gives 0x30
  // and is left to the test below, which accepts it.
  if ((attributes & 0xF0) <= kAttrArchive) return true;
  // 0x30 to 0x3F: a directory with the archive bit; the label bit cannot be there.
  return (attributes & kAttrDirectory) && !(attributes & kAttrVolumeLabel);
}
