/*
 * Decodes directory entries by index from bytes already read. A file set is checked from the
 * outside in: the File entry's type and secondary count, then the stream extension, then the name
 * entries, and its fields are filled only once enough of it is present. A set that loses its tail
 * after at least one name entry is still returned as a File with nameCut set, while earlier breaks
 * give Damaged. The checksum result is reported but does not reject a set.
 */
#include "exfat/exfat_entry_set.h"

#include "base/utf16_text.h"
#include "exfat/exfat_layout.h"
#include "exfat/exfat_time.h"

using namespace exfat;

namespace {

uint8_t TypeAt(ByteSpan directory, size_t index) { return le8(directory, index * kEntrySize + kEntryType); }

// Leaves entries at 1, so stepping by it passes over the File entry alone and the entries behind
// it are still looked at.
ExfatEntrySet Damaged(const char* why) {
  ExfatEntrySet set;
  set.kind = ExfatEntryKind::Damaged;
  set.why = why;
  return set;
}

}  // namespace

uint16_t ExfatSetChecksum(ByteSpan set) {
  uint16_t sum = 0;
  for (size_t i = 0; i < set.size(); ++i) {
    // The stored checksum cannot cover itself, so its two bytes are skipped without rotating the
    // sum.
    if (i == kFileSetChecksum || i == kFileSetChecksum + 1) continue;
    uint8_t byte = set[i];
    if (i % kEntrySize == kEntryType) byte |= kTypeInUse;
    // Rotates the 16-bit sum right by one, then adds the byte. For a set starting 05 02, the type
    // counts as 0x85 and gives 0x0085; its low bit then moves to the top, and 0x8000 + 0x42 + 2
    // gives 0x8044.
    sum = static_cast<uint16_t>(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + byte);
  }
  return sum;
}

ExfatEntrySet DecodeExfatEntrySet(ByteSpan directory, size_t index) {
  ExfatEntrySet set;
  // Only whole entries count; trailing bytes short of 32 are ignored.
  const size_t count = directory.size() / kEntrySize;
  if (index >= count) {
    set.kind = ExfatEntryKind::EndOfDirectory;
    return set;
  }
  const uint8_t type = TypeAt(directory, index);
  if (type == kTypeEndOfDirectory) {
    set.kind = ExfatEntryKind::EndOfDirectory;
    return set;
  }
  if (type == kTypeAllocationBitmap) {
    set.kind = ExfatEntryKind::AllocationBitmap;
    set.inUse = true;
    return set;
  }
  // Comparing without the in-use bit accepts both 0x85 and a deleted 0x05. Stray secondary entries
  // also leave here as Unused, with entries at 1.
  if ((type & ~kTypeInUse) != (kTypeFile & ~kTypeInUse)) return set;  // Unused

  const bool inUse = type & kTypeInUse;
  ByteSpan file = directory.subspan(index * kEntrySize, kEntrySize);
  const uint8_t secondaries = le8(file, kFileSecondaryCount);
  if (secondaries < kMinSecondaryCount || secondaries > kMaxSecondaryCount)
    return Damaged("secondary count outside 2 to 18");
  if (index + 1 >= count) return Damaged("entry set runs past the directory");
  // Every entry of the set is in use, or every one deleted; another in-use
  // bit is an entry of a set written over this one.
  const uint8_t streamType = TypeAt(directory, index + 1);
  if ((streamType & ~kTypeInUse) != (kTypeStreamExtension & ~kTypeInUse) || (streamType & kTypeInUse) != (type & kTypeInUse))
    return Damaged("no stream extension after the file entry");
  ByteSpan stream = directory.subspan((index + 1) * kEntrySize, kEntrySize);
  const uint8_t nameLength = le8(stream, kStreamNameLength);
  // Rounds up: 15 units need one name entry, 16 need two and 255 need 17.
  const size_t nameEntries = (nameLength + kNameUnitsPerEntry - 1) / kNameUnitsPerEntry;
  if (nameLength == 0) return Damaged("name length 0");
  // One secondary is the stream extension, so only the rest can hold the name.
  if (nameEntries > static_cast<size_t>(secondaries) - 1) return Damaged("name longer than its entries");
  // The set's entries as far as they are there: a set cut by the
  // directory's end or by an entry of another set (a deleted folder whose
  // next cluster is not its own) keeps its file and stream entries and the
  // name entries before the cut.
  size_t present = 2;
  // The first nameEntries positions must hold file name entries; those after them may be any
  // secondary type. A mismatched in-use bit also stops the count, and present then includes the
  // File and stream entries.
  for (size_t k = 2; k <= secondaries; ++k, ++present) {
    if (index + k >= count) break;
    const uint8_t t = TypeAt(directory, index + k);
    const bool isName = (t & ~kTypeInUse) == (kTypeFileName & ~kTypeInUse);
    if ((t & kTypeInUse) != (type & kTypeInUse) || (k < 2 + nameEntries ? !isName : !(t & kTypeSecondary))) break;
  }
  // A full set is the File entry plus its secondaries. With 4 secondaries, present must reach 5; a
  // stop at 3 keeps one name entry, up to 15 units.
  const bool cut = present < static_cast<size_t>(secondaries) + 1;
  if (cut && present == 2)
    return Damaged(index + present >= count ? "entry set runs past the directory" : "file name entries missing");

  set.kind = ExfatEntryKind::File;
  set.entries = present;
  set.inUse = inUse;
  set.nameCut = cut;
  const ByteSpan whole = directory.subspan(index * kEntrySize, set.entries * kEntrySize);
  // A cut set is never summed, since the stored checksum covers entries that are not there.
  set.checksumMatches = !cut && ExfatSetChecksum(whole) == le16(file, kFileSetChecksum);

  std::u16string units;
  units.reserve(nameLength);
  for (size_t u = 0; u < nameLength; ++u) {
    // Unit 17 lies in entry 3 as its third unit, at byte 3 * 32 + 2 + 4 = 102 of the set. The
    // check on present keeps this read inside a cut set.
    const size_t entry = 2 + u / kNameUnitsPerEntry;
    if (entry >= present) break;
    const char16_t c = static_cast<char16_t>(le16(whole, entry * kEntrySize + kNameUnits + 2 * (u % kNameUnitsPerEntry)));
    if (c == 0) break;
    units += c;
  }
  set.name = Utf16ToUtf8(units);
  // Reached when the very first unit is 0, even though the name length was not.
  if (set.name.empty()) return Damaged("empty name");

  set.attributes = le16(file, kFileAttributes);
  set.isDirectory = set.attributes & kAttrDirectory;
  set.modified = le32(file, kFileModifiedTimestamp);
  set.modified10ms = le8(file, kFileModified10ms);
  set.modifiedUtcOffset = le8(file, kFileModifiedUtcOffset);
  // An impossible timestamp costs only the converted time; the set stays a File and keeps its raw
  // stamp.
  if (!ExfatTimestampToFileTime(set.modified, set.modified10ms, set.modifiedUtcOffset, set.lastWrite))
    set.lastWrite = FILETIME{};
  set.streamFlags = le8(stream, kStreamFlags);
  set.noFatChain = set.streamFlags & kStreamNoFatChain;
  set.firstCluster = le32(stream, kStreamFirstCluster);
  set.dataLength = le64(stream, kStreamDataLength);
  set.validDataLength = le64(stream, kStreamValidDataLength);
  return set;
}

ExfatBitmapEntry DecodeExfatBitmapEntry(ByteSpan directory, size_t index) {
  ExfatBitmapEntry entry;
  // An index past the end, or an entry of another type, returns with found still false.
  if (!Fits(directory, index * kEntrySize, kEntrySize)) return entry;
  ByteSpan e = directory.subspan(index * kEntrySize, kEntrySize);
  if (le8(e, kEntryType) != kTypeAllocationBitmap) return entry;
  entry.found = true;
  entry.second = le8(e, kBitmapFlags) & 1;
  entry.firstCluster = le32(e, kBitmapFirstCluster);
  entry.length = le64(e, kBitmapDataLength);
  return entry;
}
