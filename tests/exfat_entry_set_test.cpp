// The exFAT entry-set decoder on hex fixtures: a sound set, deleted and in
// use, and corrupted copies of it (checksum, truncation, missing or mixed
// entries, names); the timestamps with their 10 ms and UTC-offset fields.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "exfat/exfat_entry_set.h"
#include "exfat/exfat_layout.h"
#include "exfat/exfat_time.h"

using namespace exfat;

namespace {

// Splits the value into two 32-bit halves and stores the low half first, which makes the eight
// bytes little endian. 5000 fills the low half and leaves the high half zero.
void PutLe64(MutableByteSpan s, size_t offset, uint64_t v) {
  put_le32(s, offset, static_cast<uint32_t>(v));
  put_le32(s, offset + 4, static_cast<uint32_t>(v >> 32));
}

// A file entry set for `name` (UTF-16), its checksum sealed, followed by an
// end-of-directory entry.
std::vector<uint8_t> MakeSet(const std::u16string& name, bool inUse = true, uint8_t streamFlags = kStreamNoFatChain |
                                                                                                 kStreamAllocationPossible) {
  // Rounds up to whole name entries of 15 units: 34 units give 48 / 15 = 3 entries, 255 give 269 /
  // 15 = 17.
  const size_t nameEntries = (name.size() + 14) / 15;
  // File entry, stream extension, the names and one more entry that stays zero, which is the end
  // of the directory. A name of 34 units makes 6 entries, 192 bytes.
  std::vector<uint8_t> d((2 + nameEntries + 1) * kEntrySize, 0);
  MutableByteSpan s(d);
  d[0] = kTypeFile;
  // Counts the entries after the file entry, so the stream extension and the names: 1 + 3 = 4 for
  // a set of five entries.
  d[kFileSecondaryCount] = static_cast<uint8_t>(1 + nameEntries);
  put_le16(s, kFileAttributes, kAttrArchive);
  // The year counts from 1980 (43 is 2023) and the seconds are stored halved (21 is 42 s).
  put_le32(s, kFileModifiedTimestamp, (43u << 25) | (4u << 21) | (1u << 16) | (9u << 11) | (15u << 5) | 21u);
  d[kFileModified10ms] = 150;  // 1.5 s
  d[kFileModifiedUtcOffset] = 0;
  d[32] = kTypeStreamExtension;
  d[32 + kStreamFlags] = streamFlags;
  d[32 + kStreamNameLength] = static_cast<uint8_t>(name.size());
  // The two lengths differ, so a check on Size() can tell which of them it returns.
  PutLe64(s, 32 + kStreamValidDataLength, 5000);
  put_le32(s, 32 + kStreamFirstCluster, 77);
  PutLe64(s, 32 + kStreamDataLength, 9000);
  for (size_t k = 0; k < nameEntries; ++k) d[(2 + k) * kEntrySize] = kTypeFileName;
  // Unit u lands in slot u % 15 of name entry u / 15; unit 33 goes to slot 3 of the third name
  // entry, which is entry 4 of the set. Slots after the last unit stay 0.
  for (size_t u = 0; u < name.size(); ++u)
    put_le16(s, (2 + u / 15) * kEntrySize + kNameUnits + 2 * (u % 15), name[u]);
  // Sealed after the fields are filled in, since a later change of a covered byte would break the
  // match. The span stops before the end-of-directory entry, which is no part of the set.
  put_le16(s, kFileSetChecksum, ExfatSetChecksum(ByteSpan(d).subspan(0, (2 + nameEntries) * kEntrySize)));
  // Clears the in-use bits after sealing, so the stored checksum still belongs to the in-use type
  // bytes, as on a volume where a file was deleted.
  if (!inUse)
    for (size_t k = 0; k < 2 + nameEntries; ++k) d[k * kEntrySize] &= static_cast<uint8_t>(~kTypeInUse);
  return d;
}

TEST(ExfatEntrySet, SoundSetInUseAndDeleted) {
  for (bool inUse : {true, false}) {
    SCOPED_TRACE(inUse ? "in use" : "deleted");
    const std::u16string name = u"Quarterly report for the board.txt";  // 34 units: three name entries
    const std::vector<uint8_t> d = MakeSet(name, inUse);
    const ExfatEntrySet set = DecodeExfatEntrySet(d, 0);
    ASSERT_EQ(set.kind, ExfatEntryKind::File) << set.why;
    EXPECT_EQ(set.entries, 5u);
    EXPECT_EQ(set.inUse, inUse);
    EXPECT_TRUE(set.checksumMatches);  // the deleted set checks with its in-use bits restored
    EXPECT_EQ(set.name, "Quarterly report for the board.txt");
    EXPECT_TRUE(set.noFatChain);
    EXPECT_EQ(set.firstCluster, 77u);
    EXPECT_EQ(set.dataLength, 9000u);
    EXPECT_EQ(set.Size(), 5000u);  // ValidDataLength, the smaller
    // Entry 5 is the one after the set: adding entries to the index of a set leads to whatever
    // follows it.
    EXPECT_EQ(DecodeExfatEntrySet(d, set.entries).kind, ExfatEntryKind::EndOfDirectory);
  }
}

// A set still decodes as a file while its file entry, its stream extension and its first name
// entry hold together; damage to one of these makes it Damaged. The copies are not resealed, so a
// set that decodes has a checksum that fails.
TEST(ExfatEntrySet, DamagedSets) {
  struct Case {
    const char* what;
    void (*damage)(std::vector<uint8_t>&);
    ExfatEntryKind kind;
    bool checksumMatches;
  };
  // The changed size stays plausible: 9000 is 0x2328, and a low byte of 1 makes it 0x2301 = 8961,
  // still above the valid length of 5000. A name length of 50 would need four name entries where
  // the set has three.
  const Case cases[] = {
      {"a name letter changed", [](std::vector<uint8_t>& d) { d[2 * 32 + 2] = 'X'; }, ExfatEntryKind::File, false},
      {"size changed", [](std::vector<uint8_t>& d) { d[32 + kStreamDataLength] = 1; }, ExfatEntryKind::File, false},
      {"cut after the stream", [](std::vector<uint8_t>& d) { d.resize(2 * 32); }, ExfatEntryKind::Damaged, false},
      {"cut inside the names", [](std::vector<uint8_t>& d) { d.resize(3 * 32 + 5); }, ExfatEntryKind::File, false},
      {"secondary count 1", [](std::vector<uint8_t>& d) { d[1] = 1; }, ExfatEntryKind::Damaged, false},
      {"secondary count 19", [](std::vector<uint8_t>& d) { d[1] = 19; }, ExfatEntryKind::Damaged, false},
      {"no stream extension", [](std::vector<uint8_t>& d) { d[32] = kTypeFileName; }, ExfatEntryKind::Damaged, false},
      {"stream deleted, file in use", [](std::vector<uint8_t>& d) { d[32] &= 0x7F; }, ExfatEntryKind::Damaged, false},
      {"name entry of a newer set", [](std::vector<uint8_t>& d) { d[3 * 32] = kTypeFile; }, ExfatEntryKind::File, false},
      {"first name entry of a newer set", [](std::vector<uint8_t>& d) { d[2 * 32] = kTypeFile; },
       ExfatEntryKind::Damaged, false},
      {"name length 0", [](std::vector<uint8_t>& d) { d[32 + kStreamNameLength] = 0; }, ExfatEntryKind::Damaged, false},
      {"name longer than its entries", [](std::vector<uint8_t>& d) { d[32 + kStreamNameLength] = 50; },
       ExfatEntryKind::Damaged, false},
      {"first name unit 0", [](std::vector<uint8_t>& d) { d[2 * 32 + 2] = d[2 * 32 + 3] = 0; }, ExfatEntryKind::Damaged,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh set for each case, so that damage does not add up.
    std::vector<uint8_t> d = MakeSet(u"Quarterly report for the board.txt");
    c.damage(d);
    const ExfatEntrySet set = DecodeExfatEntrySet(d, 0);
    EXPECT_EQ(set.kind, c.kind) << set.why;
    // The checksum column counts for rows expected to decode as a file; for Damaged rows it is not
    // compared.
    if (set.kind == ExfatEntryKind::File) {
      EXPECT_EQ(set.checksumMatches, c.checksumMatches);
      // A set cut after its first name entry keeps that entry's 15 units.
      if (set.nameCut) {
        EXPECT_EQ(set.name, "Quarterly repor");
        // File entry, stream extension and the one name entry left.
        EXPECT_EQ(set.entries, 3u);
      }
    }
    if (set.kind == ExfatEntryKind::Damaged) {
      // Reads through the pointer, so a damaged set must carry a reason that is neither null nor
      // empty.
      EXPECT_NE(*set.why, '\0');
      EXPECT_EQ(set.entries, 1u);  // the scan goes on with the next entry
    }
  }
}

TEST(ExfatEntrySet, NamesKeepEveryCharacter) {
  struct Case {
    // The length field is one byte and counts UTF-16 units: a surrogate pair takes two, and 255 is
    // the largest count MakeSet can store without wrapping.
    std::u16string name;
    std::string utf8;
  };
  const Case cases[] = {
      {u"a", "a"},
      {u"日本語のファイル名.txt", "日本語のファイル名.txt"},
      {u"Übersicht Straße", "Übersicht Straße"},
      {u"\U0001F600 smile.jpg", "\xF0\x9F\x98\x80 smile.jpg"},  // a surrogate pair
      {u"?*<>|.txt", "?*<>|.txt"},                              // no letter is replaced
      {std::u16string(255, u'x'), std::string(255, 'x')},       // the longest, over 17 entries
  };
  for (const Case& c : cases) {
    // The directory bytes are a temporary that ends with this statement, so the decoded set must
    // hold its name itself.
    const ExfatEntrySet set = DecodeExfatEntrySet(MakeSet(c.name, false), 0);
    ASSERT_EQ(set.kind, ExfatEntryKind::File) << set.why;
    EXPECT_EQ(set.name, c.utf8);
    EXPECT_TRUE(set.checksumMatches);
  }
}

TEST(ExfatEntrySet, OtherEntries) {
  std::vector<uint8_t> d(4 * 32, 0);
  d[0] = kTypeAllocationBitmap;
  put_le32(MutableByteSpan(d), kBitmapFirstCluster, 2);
  // 192 bytes are 1536 bits, one for each cluster.
  PutLe64(MutableByteSpan(d), kBitmapDataLength, 192);
  d[32] = kTypeUpcaseTable;
  d[64] = kTypeUpcaseTable & 0x7F;  // a deleted entry starting no file set
  EXPECT_EQ(DecodeExfatEntrySet(d, 0).kind, ExfatEntryKind::AllocationBitmap);
  // An up-case table in use is reported like a deleted entry: the decoder singles out file sets,
  // the bitmap and the end.
  EXPECT_EQ(DecodeExfatEntrySet(d, 1).kind, ExfatEntryKind::Unused);
  EXPECT_EQ(DecodeExfatEntrySet(d, 2).kind, ExfatEntryKind::Unused);
  EXPECT_EQ(DecodeExfatEntrySet(d, 3).kind, ExfatEntryKind::EndOfDirectory);
  EXPECT_EQ(DecodeExfatEntrySet(d, 4).kind, ExfatEntryKind::EndOfDirectory);  // past the end
  const ExfatBitmapEntry bitmap = DecodeExfatBitmapEntry(d, 0);
  EXPECT_TRUE(bitmap.found);
  EXPECT_EQ(bitmap.firstCluster, 2u);
  EXPECT_EQ(bitmap.length, 192u);
  // Entry 1 is of another type, and the bitmap decoder reports that through found.
  EXPECT_FALSE(DecodeExfatBitmapEntry(d, 1).found);
}

TEST(ExfatTime, TenMillisecondsAndUtcOffset) {
  // 2023-04-01 09:15:42 local, as DOS fields.
  const uint32_t stamp = (43u << 25) | (4u << 21) | (1u << 16) | (9u << 11) | (15u << 5) | 21u;
  FILETIME plain, base;
  // The upper 16 bits are the DOS date, the lower 16 the time; this gives the base without the
  // finer fields.
  ASSERT_TRUE(DosDateTimeToFileTime(static_cast<uint16_t>(stamp >> 16), static_cast<uint16_t>(stamp), base));
  ASSERT_TRUE(ExfatTimestampToFileTime(stamp, 150, 0, plain));
  EXPECT_EQ(FileTimeToU64(plain) - FileTimeToU64(base), 15000000u);  // 1.5 s in 100 ns
  FILETIME ignored;
  ASSERT_TRUE(ExfatTimestampToFileTime(stamp, 250, 0, ignored));  // beyond 1.99 s: not added
  EXPECT_EQ(FileTimeToU64(ignored), FileTimeToU64(base));

  // The top bit of the byte marks the offset as valid; the lower seven are a signed count of
  // quarter hours. 0x84 is 4 * 15 = 60 minutes, 0xFC holds 0x7C = -4 and gives -60, and 0x7F lacks
  // the top bit and counts as 0.
  struct Offset {
    uint8_t byte;
    int minutes;
  };
  for (const Offset o : {Offset{0x00, 0}, Offset{0x7F, 0}, Offset{0x84, 60}, Offset{0xFC, -60}, Offset{0xBF, 63 * 15},
                         Offset{0xC0, -64 * 15}}) {
    EXPECT_EQ(ExfatUtcOffsetMinutes(o.byte), o.minutes) << int(o.byte);
  }
  // With a valid offset the stamp is turned into UTC and then into the
  // machine's local time: in UTC the difference is the offset.
  const char* zone = std::getenv("TZ");
  // Copied before setenv, which may invalidate the text getenv returned. Afterwards the pointer
  // serves just to tell an unset TZ from an empty one.
  const std::string savedZone = zone ? zone : "";
  setenv("TZ", "UTC", 1);
  tzset();
  FILETIME east;
  // The result is kept and asserted after TZ is restored; a failing ASSERT here would return and
  // leave later tests in UTC.
  const bool converted = ExfatTimestampToFileTime(stamp, 0, 0x88, east);  // UTC+2
  if (zone) setenv("TZ", savedZone.c_str(), 1);
  else unsetenv("TZ");
  tzset();
  ASSERT_TRUE(converted);
  // 0x88 is 8 * 15 = 120 minutes, so 09:15:42 becomes 07:15:42 UTC, two hours before the base.
  EXPECT_EQ(FileTimeToU64(base) - FileTimeToU64(east), 2 * 3600 * kFileTimeTicksPerSecond);
  EXPECT_FALSE(ExfatTimestampToFileTime(0, 0, 0, east));  // day 0, month 0
}

}  // namespace
