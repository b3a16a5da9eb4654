// The FAT deleted-file scan on volumes made by mkfs.fat and mtools, patched by
// hand where a case needs what no tool writes (a deleted directory whose
// entries stayed live, a loop in the directory tree, a cleared high word).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

#include <unistd.h>

#include "fat/fat_entry.h"
#include "scan/fat_scan.h"
#include "volume/raw_io.h"
#include "tests/scan_test_support.h"

namespace {

// The layout of a FAT12/16/32 volume, read from its boot sector.
struct FatLayout {
  uint32_t bytesPerSector = 0, sectorsPerCluster = 0, reserved = 0, fats = 0, rootEntries = 0, sectorsPerFat = 0;
  uint32_t rootCluster = 0;
  int bits = 16;
  uint64_t fatOffset() const { return uint64_t{reserved} * bytesPerSector; }
  uint64_t rootOffset() const { return fatOffset() + uint64_t{fats} * sectorsPerFat * bytesPerSector; }
  uint64_t dataOffset() const { return rootOffset() + uint64_t{rootEntries} * 32; }
  uint32_t clusterBytes() const { return bytesPerSector * sectorsPerCluster; }
  uint64_t clusterOffset(uint32_t c) const { return dataOffset() + uint64_t{c - 2} * clusterBytes(); }
};

uint32_t Le(const std::vector<uint8_t>& b, size_t off, int width) {
  uint32_t v = 0;
  for (int i = 0; i < width; ++i) v |= uint32_t{b[off + i]} << (8 * i);
  return v;
}

FatLayout ReadLayout(const std::string& image) {
  std::vector<uint8_t> boot = ReadBytes(image, 0, 512);
  FatLayout l;
  l.bytesPerSector = Le(boot, 0x0B, 2);
  l.sectorsPerCluster = boot[0x0D];
  l.reserved = Le(boot, 0x0E, 2);
  l.fats = boot[0x10];
  l.rootEntries = Le(boot, 0x11, 2);
  l.sectorsPerFat = Le(boot, 0x16, 2);
  if (l.sectorsPerFat == 0) {
    l.sectorsPerFat = Le(boot, 0x24, 4);
    l.rootCluster = Le(boot, 0x2C, 4);
    l.bits = 32;
  }
  return l;
}

// Writes FAT entry `cluster` of every FAT copy (FAT16 and FAT32 only).
void SetFatEntry(const std::string& image, const FatLayout& l, uint32_t cluster, uint32_t value) {
  const int width = l.bits / 8;
  for (uint32_t f = 0; f < l.fats; ++f) {
    uint64_t at = l.fatOffset() + uint64_t{f} * l.sectorsPerFat * l.bytesPerSector + uint64_t{cluster} * width;
    std::vector<uint8_t> bytes(width);
    for (int i = 0; i < width; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    WriteBytes(image, at, bytes);
  }
}

// The byte offset of the short entry named `name11` (8 + 3 characters, space
// padded; its first byte is matched as given) in the directory at `offset`.
uint64_t EntryOffset(const std::string& image, uint64_t offset, size_t bytes, const char* name11) {
  std::vector<uint8_t> dir = ReadBytes(image, offset, bytes);
  for (size_t i = 0; i + 32 <= dir.size(); i += 32)
    if (std::memcmp(dir.data() + i, name11, 11) == 0) return offset + i;
  ADD_FAILURE() << "no entry " << name11;
  return 0;
}

uint32_t EntryCluster(const std::string& image, uint64_t entry) {
  std::vector<uint8_t> e = ReadBytes(image, entry, 32);
  return Le(e, 0x1A, 2) | (Le(e, 0x14, 2) << 16);
}

// A mtools command on `image` (`args` holds the ::/ paths).
void Mtools(const std::string& image, const std::string& command, const std::string& args) {
  ASSERT_TRUE(RunQuietly("MTOOLS_SKIP_CHECK=1 " + command + " -i '" + image + "' " + args)) << command << " " << args;
}

void MakeFile(const ScratchDir& dir, const std::string& name, size_t size, char fill) {
  WriteWholeFile(dir / name, std::string(size, fill));
}

// Marks the root entry `name11` of a FAT16 image deleted and frees its first
// cluster, the way a deletion that left the directory's own entries alone would.
void DeleteDirectoryByHand(const std::string& image, const FatLayout& l, const char* name11) {
  uint64_t entry = EntryOffset(image, l.rootOffset(), l.rootEntries * 32, name11);
  uint32_t cluster = EntryCluster(image, entry);
  WriteBytes(image, entry, {0xE5});
  SetFatEntry(image, l, cluster, 0);
}

TEST(FatShortName, Cases) {
  struct Case {
    const char* name11;
    uint8_t caseFlags;
    const char* expected;
  };
  const Case cases[] = {
      {"\xE5" "EPORT  DOC", 0x00, "?EPORT.DOC"},
      {"\xE5" "EPORT  DOC", 0x10, "?EPORT.doc"},
      {"\xE5" "EPORT  DOC", 0x18, "?eport.doc"},
      {"README  TXT", 0x00, "README.TXT"},
      {"MAKEFILE   ", 0x00, "MAKEFILE"},
      {"\x05" "BC     TXT", 0x00, "\xC3\xA5" "BC.TXT"},  // 0x05 stands for a real 0xE5 (Latin-1 a-ring)
      {"A       B  ", 0x00, "A.B"},
  };
  for (const Case& c : cases) {
    uint8_t entry[32] = {};
    std::memcpy(entry, c.name11, 11);
    entry[0x0C] = c.caseFlags;
    EXPECT_EQ(FatShortName(ByteSpan(entry, 32)), c.expected) << c.name11;
  }
}

// Long-name entries for `name` (ASCII), in disk order, before a short entry.
std::vector<uint8_t> LongNameEntries(const std::string& name, uint8_t firstByte) {
  std::u16string units(name.begin(), name.end());
  size_t parts = (units.size() + 12) / 13;
  std::vector<uint8_t> out;
  static const uint32_t kOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
  for (size_t p = parts; p-- > 0;) {
    uint8_t e[32];
    std::memset(e, 0xFF, 32);
    e[0] = firstByte;
    e[0x0B] = 0x0F;
    e[0x0C] = 0;
    e[0x1A] = e[0x1B] = 0;
    for (size_t u = 0; u < 13; ++u) {
      size_t i = p * 13 + u;
      uint16_t c = i < units.size() ? units[i] : (i == units.size() ? 0 : 0xFFFF);
      e[kOffsets[u]] = static_cast<uint8_t>(c);
      e[kOffsets[u] + 1] = static_cast<uint8_t>(c >> 8);
    }
    out.insert(out.end(), e, e + 32);
  }
  return out;
}

TEST(FatLongName, GathersEveryPartAlsoFromTheFirstSlots) {
  struct Case {
    std::string name;
    uint8_t firstByte;  // 0xE5 for a deleted name: the entries are used all the same
  };
  const Case cases[] = {{"A file name longer than thirty characters.txt", 0xE5},
                        {"Exactly thirteen", 0x41},
                        {"x", 0xE5},
                        {"Trailing spaces   ", 0x41}};
  for (const Case& c : cases) {
    std::vector<uint8_t> dir = LongNameEntries(c.name, c.firstByte);
    std::vector<uint8_t> shortEntry(32, ' ');
    shortEntry[0x0B] = 0x20;
    dir.insert(dir.end(), shortEntry.begin(), shortEntry.end());
    std::string expected = c.name;
    while (expected.size() > 1 && expected.back() == ' ') expected.pop_back();
    EXPECT_EQ(FatLongName(ByteSpan(dir.data(), dir.size()), dir.size() / 32 - 1), expected);
  }
}

// A short entry: name (8 + 3), attributes, first cluster words, size, date and time.
std::vector<uint8_t> ShortEntry(const char* name11, uint8_t attributes, uint16_t high, uint16_t low, uint32_t size,
                                uint16_t date = 0x3A21, uint16_t time = 0x5000) {
  std::vector<uint8_t> e(32, 0);
  std::memcpy(e.data(), name11, 11);
  e[0x0B] = attributes;
  e[0x14] = static_cast<uint8_t>(high);
  e[0x15] = static_cast<uint8_t>(high >> 8);
  e[0x16] = static_cast<uint8_t>(time);
  e[0x17] = static_cast<uint8_t>(time >> 8);
  e[0x18] = static_cast<uint8_t>(date);
  e[0x19] = static_cast<uint8_t>(date >> 8);
  e[0x1A] = static_cast<uint8_t>(low);
  e[0x1B] = static_cast<uint8_t>(low >> 8);
  for (int i = 0; i < 4; ++i) e[0x1C + i] = static_cast<uint8_t>(size >> (8 * i));
  return e;
}

// The decoder alone, entry by entry: the kinds, the facts of files and
// directories, and damaged entries, without a volume or a user interface.
TEST(FatDirectoryEntry, KindsAndFacts) {
  std::vector<uint8_t> dir;
  auto add = [&](const std::vector<uint8_t>& e) { dir.insert(dir.end(), e.begin(), e.end()); };
  add(ShortEntry(".          ", 0x10, 0, 5, 0));                       // 0 dot
  add(ShortEntry("..         ", 0x10, 0, 0, 0));                       // 1 dot dot
  add(ShortEntry("LABEL      ", 0x08, 0, 0, 0));                       // 2 volume label
  add(LongNameEntries("Report for May.doc", 0xE5));                     // 3, 4 long name
  add(ShortEntry("\xE5" "EPORT~1DOC", 0x20, 0x0001, 0x0203, 4000));    // 5 deleted file with long name
  add(ShortEntry("SUBDIR     ", 0x10, 0, 9, 0));                       // 6 live directory
  add(ShortEntry("AB\x01" "     TXT", 0x20, 0, 12, 10));              // 7 control character: debris
  add(ShortEntry("ODD        ", 0xDD, 0, 0, 0));                       // 8 attribute no entry has
  std::vector<uint8_t> unused(32, 0);
  add(unused);                                                          // 9 never used
  add(ShortEntry("LATE    TXT", 0x21, 0, 14, 5));                      // 10 after the unused one
  std::vector<uint8_t> end(32, 0);
  end[0] = end[1] = 0xFF;
  add(end);                                                             // 11 end of the directory
  const ByteSpan d(dir.data(), dir.size());

  const FatEntryKind kinds[] = {FatEntryKind::Dot,      FatEntryKind::Dot,       FatEntryKind::Skipped,
                                FatEntryKind::LongName, FatEntryKind::LongName,  FatEntryKind::File,
                                FatEntryKind::Directory, FatEntryKind::Damaged,  FatEntryKind::Skipped,
                                FatEntryKind::Unused,   FatEntryKind::File,      FatEntryKind::EndOfDirectory,
                                FatEntryKind::EndOfDirectory};
  for (size_t i = 0; i < std::size(kinds); ++i) EXPECT_EQ(DecodeFatDirectoryEntry(d, i, false).kind, kinds[i]) << i;

  const FatEntry file = DecodeFatDirectoryEntry(d, 5, true);
  EXPECT_TRUE(file.deleted);
  EXPECT_EQ(file.name, "Report for May.doc");
  EXPECT_EQ(file.attributes, 0x20);
  EXPECT_EQ(file.clusterHigh, 0x0001);
  EXPECT_EQ(file.clusterLow, 0x0203);
  EXPECT_EQ(file.size, 4000u);
  FILETIME expected;
  ASSERT_TRUE(DosDateTimeToFileTime(0x3A21, 0x5000, expected));
  EXPECT_EQ(file.lastWrite.dwHighDateTime, expected.dwHighDateTime);
  EXPECT_EQ(file.lastWrite.dwLowDateTime, expected.dwLowDateTime);
  // Without a long name before it, the short name.
  EXPECT_EQ(DecodeFatDirectoryEntry(d, 5, false).name, "?EPORT~1.DOC");

  const FatEntry subdir = DecodeFatDirectoryEntry(d, 6, false);
  EXPECT_FALSE(subdir.deleted);
  EXPECT_EQ(subdir.name, "SUBDIR");
  EXPECT_EQ(subdir.clusterLow, 9);

  const FatEntry debris = DecodeFatDirectoryEntry(d, 7, false);
  EXPECT_STREQ(debris.why, "control character in the short name");
  EXPECT_TRUE(debris.name.empty());

  // A date that is no date leaves the time at 0.
  std::vector<uint8_t> noDate = ShortEntry("A       TXT", 0x20, 0, 3, 1, 0x0000, 0x0000);
  const FatEntry undated = DecodeFatDirectoryEntry(ByteSpan(noDate.data(), noDate.size()), 0, false);
  EXPECT_EQ(undated.kind, FatEntryKind::File);
  EXPECT_EQ(undated.lastWrite.dwHighDateTime, 0u);
  EXPECT_EQ(undated.lastWrite.dwLowDateTime, 0u);

  // A buffer cut inside an entry: that entry is past the end.
  EXPECT_EQ(DecodeFatDirectoryEntry(ByteSpan(dir.data(), 5 * 32 + 31), 5, true).kind, FatEntryKind::EndOfDirectory);
  EXPECT_EQ(DecodeFatDirectoryEntry(ByteSpan(), 0, false).kind, FatEntryKind::EndOfDirectory);
  EXPECT_EQ(DecodeFatDirectoryEntry(d, SIZE_MAX, true).kind, FatEntryKind::EndOfDirectory);
}

class FatScanVolume : public ::testing::Test {
 protected:
  ScratchDir dir_;
  std::string image_ = dir_ / "fat.img";
};

TEST_F(FatScanVolume, LiveFilesOnlyInsideDeletedDirectories) {
  ASSERT_TRUE(MakeFatImage(image_, 16, 8192, "-s 2"));
  MakeFile(dir_, "inner.txt", 900, 'i');
  MakeFile(dir_, "after.txt", 700, 'a');
  MakeFile(dir_, "gone.txt", 1500, 'g');
  Mtools(image_, "mmd", "::/OLD");
  Mtools(image_, "mcopy", "'" + (dir_ / "inner.txt") + "' ::/OLD/INNER.TXT");
  Mtools(image_, "mcopy", "'" + (dir_ / "after.txt") + "' ::/AFTER.TXT");
  Mtools(image_, "mcopy", "'" + (dir_ / "gone.txt") + "' ::/GONE.TXT");
  Mtools(image_, "mdel", "::/GONE.TXT");
  FatLayout l = ReadLayout(image_);
  DeleteDirectoryByHand(image_, l, "OLD        ");

  ScanResult r = ScanImage(image_);
  EXPECT_EQ(r.outcome, ScanOutcome::Completed);
  EXPECT_TRUE(r.volumeFreed);
  ASSERT_EQ(r.files.size(), 2u) << r.savedList;
  EXPECT_EQ(Find(r, "C:\\?LD", "INNER.TXT").size(), 1u) << r.savedList;  // live, in a deleted directory
  ASSERT_EQ(Find(r, "C:\\", "?ONE.TXT").size(), 1u) << r.savedList;
  EXPECT_EQ(Find(r, "C:\\", "?ONE.TXT")[0].size, 1500u);
  EXPECT_TRUE(Find(r, "C:\\", "AFTER.TXT").empty());  // live, after the deleted directory
}

TEST_F(FatScanVolume, DirectoryLoopsAreNotFollowed) {
  // A/B/C where C's entry is patched to lead back to A, to B itself, or to
  // the root; a deleted file in B must be listed once and the scan must end.
  for (const char* target : {"A", "B", "root"}) {
    SCOPED_TRACE(target);
    ScratchDir dir;
    std::string image = dir / "loop.img";
    ASSERT_TRUE(MakeFatImage(image, 16, 8192, "-s 2"));
    WriteWholeFile(dir / "x.txt", std::string(3000, 'x'));
    Mtools(image, "mmd", "::/A ::/A/B ::/A/B/C");
    Mtools(image, "mcopy", "'" + (dir / "x.txt") + "' ::/A/B/GONE.TXT");
    Mtools(image, "mdel", "::/A/B/GONE.TXT");
    FatLayout l = ReadLayout(image);
    uint64_t a = EntryOffset(image, l.rootOffset(), l.rootEntries * 32, "A          ");
    uint64_t b = EntryOffset(image, l.clusterOffset(EntryCluster(image, a)), l.clusterBytes(), "B          ");
    uint64_t c = EntryOffset(image, l.clusterOffset(EntryCluster(image, b)), l.clusterBytes(), "C          ");
    uint32_t to = std::string(target) == "A" ? EntryCluster(image, a)
                  : std::string(target) == "B" ? EntryCluster(image, b)
                                               : 0;
    WriteBytes(image, c + 0x1A, {static_cast<uint8_t>(to), static_cast<uint8_t>(to >> 8)});

    ScanResult r = ScanImage(image);
    EXPECT_EQ(r.outcome, ScanOutcome::Completed);
    ASSERT_EQ(r.files.size(), 1u) << r.savedList;
    EXPECT_EQ(r.files[0].directory, "C:\\A\\B");
    EXPECT_EQ(r.files[0].name, "?ONE.TXT");
  }
}

TEST_F(FatScanVolume, DeepTreesStopAtTheDepthBound) {
  ASSERT_TRUE(MakeFatImage(image_, 16, 16384, "-s 1"));
  std::string path = "::";
  std::string dirs;
  const int depth = kMaxFatDirectoryDepth + 3;
  for (int i = 0; i < depth; ++i) {
    path += "/D";
    dirs += " " + path;
  }
  Mtools(image_, "mmd", dirs);
  WriteWholeFile(dir_ / "x.txt", "x");
  std::string shallow = "::";
  for (int i = 0; i < 10; ++i) shallow += "/D";
  Mtools(image_, "mcopy", "'" + (dir_ / "x.txt") + "' " + shallow + "/SHALLOW.TXT");
  Mtools(image_, "mcopy", "'" + (dir_ / "x.txt") + "' " + path + "/DEEP.TXT");
  Mtools(image_, "mdel", shallow + "/SHALLOW.TXT " + path + "/DEEP.TXT");

  ScanResult r = ScanImage(image_);
  EXPECT_EQ(r.outcome, ScanOutcome::Completed);
  ASSERT_EQ(r.files.size(), 1u) << r.savedList;
  EXPECT_EQ(r.files[0].name, "?HALLOW.TXT");
}

// A FAT32 volume of more than 65536 clusters: the deletion cleared the high
// word of the first cluster, and the scan finds the cluster again.
class FatScanBands : public FatScanVolume {
 protected:
  void SetUp() override {
    // 80 MiB, 512-byte clusters: about 160000 clusters, three bands.
    ASSERT_TRUE(MakeFatImage(image_, 32, 81920, "-s 1"));
    // A filler puts what follows into band 1 (clusters 65536 and up).
    WriteWholeFile(dir_ / "filler.bin", std::string(34u << 20, '\0'));
    Mtools(image_, "mcopy", "'" + (dir_ / "filler.bin") + "' ::/FILLER.BIN");
    Mtools(image_, "mmd", "::/DIR");
    layout_ = ReadLayout(image_);
  }
  // Writes `file` into DIR, deletes it, clears the entry's high word, and
  // returns the cluster it really started at.
  uint32_t PutAndDelete(const std::string& file, const std::string& content) {
    WriteWholeFile(dir_ / file, content);
    Mtools(image_, "mcopy", "'" + (dir_ / file) + "' ::/DIR/" + file);
    uint64_t dirEntry = EntryOffset(image_, layout_.clusterOffset(layout_.rootCluster), layout_.clusterBytes(),
                                    "DIR        ");
    uint32_t dirCluster = EntryCluster(image_, dirEntry);
    EXPECT_GE(dirCluster, 65536u);
    std::string base = file.substr(0, file.find('.'));
    std::string ext = file.substr(file.find('.') + 1);
    for (char& ch : base) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    for (char& ch : ext) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    std::string name11 = base + std::string(8 - base.size(), ' ') + ext + std::string(3 - ext.size(), ' ');
    uint64_t entry = EntryOffset(image_, layout_.clusterOffset(dirCluster), layout_.clusterBytes(), name11.c_str());
    uint32_t first = EntryCluster(image_, entry);
    Mtools(image_, "mdel", "::/DIR/" + file);
    WriteBytes(image_, entry + 0x14, {0, 0});
    return first;
  }
  FatLayout layout_;
};

TEST_F(FatScanBands, FileNextToItsDirectoryIsFoundAgain) {
  // No expected content: the free cluster at the same low word in the
  // directory's band is taken, although band 0's candidate is free too.
  uint32_t first = PutAndDelete("DATA.BIN", std::string(3000, 'd'));
  Mtools(image_, "mdel", "::/FILLER.BIN");
  ScanResult r = ScanImage(image_);
  auto found = Find(r, "C:\\DIR", "?ATA.BIN");
  ASSERT_EQ(found.size(), 1u) << r.savedList;
  EXPECT_EQ(static_cast<uint32_t>(found[0].firstCluster), first);
  EXPECT_EQ(found[0].condition, "Good");
}

TEST_F(FatScanBands, ContentTheExtensionPromisesWins) {
  // A JPEG whose own band is band 2: the directory's band holds a free
  // candidate without JPEG data, band 2's candidate holds the picture.
  WriteWholeFile(dir_ / "pad.bin", std::string(33u << 20, '\0'));
  Mtools(image_, "mcopy", "'" + (dir_ / "pad.bin") + "' ::/PAD.BIN");
  std::string jpeg = std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11) + std::string(5000, 'j');
  uint32_t first = PutAndDelete("PHOTO.JPG", jpeg);
  ASSERT_GE(first, 2u * 65536u);
  Mtools(image_, "mdel", "::/FILLER.BIN");  // band 0's candidate is free now, and holds no picture
  ScanResult r = ScanImage(image_);
  auto found = Find(r, "C:\\DIR", "?HOTO.JPG");
  ASSERT_EQ(found.size(), 1u) << r.savedList;
  EXPECT_EQ(static_cast<uint32_t>(found[0].firstCluster), first);
}

TEST_F(FatScanBands, DeletedDirectoryIsFoundWhereItsDotEntriesAre) {
  // A deleted folder in band 2 whose entry lost its high word: band 0's free
  // candidate holds no directory, band 2's holds its "." and ".." entries,
  // and the deleted file in it is listed under it.
  WriteWholeFile(dir_ / "pad.bin", std::string(33u << 20, '\0'));
  Mtools(image_, "mcopy", "'" + (dir_ / "pad.bin") + "' ::/PAD.BIN");
  Mtools(image_, "mmd", "::/DIR/SUB");
  WriteWholeFile(dir_ / "note.txt", "a note in a folder that is gone");
  Mtools(image_, "mcopy", "'" + (dir_ / "note.txt") + "' ::/DIR/SUB/NOTE.TXT");
  const uint64_t dirEntry =
      EntryOffset(image_, layout_.clusterOffset(layout_.rootCluster), layout_.clusterBytes(), "DIR        ");
  const uint32_t dirCluster = EntryCluster(image_, dirEntry);
  const uint64_t subEntry = EntryOffset(image_, layout_.clusterOffset(dirCluster), layout_.clusterBytes(), "SUB        ");
  const uint32_t subCluster = EntryCluster(image_, subEntry);
  ASSERT_GE(subCluster, 2u * 65536u);
  Mtools(image_, "mdel", "::/DIR/SUB/NOTE.TXT");
  Mtools(image_, "mrd", "::/DIR/SUB");
  Mtools(image_, "mdel", "::/FILLER.BIN");
  WriteBytes(image_, subEntry + 0x14, {0, 0});
  ScanResult r = ScanImage(image_);
  auto found = Find(r, "C:\\DIR\\?UB", "?OTE.TXT");
  ASSERT_EQ(found.size(), 1u) << r.savedList;
}

// Counts the system reads of the volume reader, for the test below.
int systemReads = 0;
long CountingRead(int fd, void* buffer, size_t length, int64_t offset) {
  ++systemReads;
  return ::pread(fd, buffer, length, offset);
}

TEST_F(FatScanBands, TheFilesOfADirectoryAreLookedForTogether) {
  // Sixty deleted JPEGs whose own band is band 2: for each, band 0's free
  // candidate (the deleted filler) is read and holds no picture, then band
  // 2's holds it. One read per candidate would be at least 120 reads; the
  // candidates of neighbouring files lie side by side and are read together.
  WriteWholeFile(dir_ / "pad.bin", std::string(33u << 20, '\0'));
  Mtools(image_, "mcopy", "'" + (dir_ / "pad.bin") + "' ::/PAD.BIN");
  const std::string jpeg = std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11);
  std::string names;
  for (int i = 0; i < 60; ++i) {
    const std::string name = "P" + std::to_string(100 + i) + ".JPG";
    WriteWholeFile(dir_ / name, jpeg + std::string(700 + 300 * (i % 4), static_cast<char>('a' + i % 26)));
    names += " '" + (dir_ / name) + "'";
  }
  Mtools(image_, "mcopy", names + " ::/DIR/");
  // Where each file starts, from its entry, before the deletion clears the high word.
  const uint64_t dirEntry =
      EntryOffset(image_, layout_.clusterOffset(layout_.rootCluster), layout_.clusterBytes(), "DIR        ");
  std::vector<uint32_t> dirClusters;
  for (uint32_t c = EntryCluster(image_, dirEntry); c >= 2 && c < 0x0FFFFFF8;) {
    dirClusters.push_back(c);
    c = Le(ReadBytes(image_, layout_.fatOffset() + uint64_t{c} * 4, 4), 0, 4) & 0x0FFFFFFF;
  }
  std::map<std::string, uint32_t> starts;  // by the name as listed (first letter lost)
  for (uint32_t c : dirClusters) {
    const std::vector<uint8_t> entries = ReadBytes(image_, layout_.clusterOffset(c), layout_.clusterBytes());
    for (size_t at = 0; at + 32 <= entries.size(); at += 32) {
      if (entries[at] != 'P' || entries[at + 11] != 0x20) continue;
      std::string base(reinterpret_cast<const char*>(&entries[at + 1]), 3);
      starts["?" + base + ".JPG"] = Le(entries, at + 0x1A, 2) | Le(entries, at + 0x14, 2) << 16;
    }
  }
  ASSERT_EQ(starts.size(), 60u);
  for (const auto& [name, first] : starts) ASSERT_GE(first, 2u * 65536u) << name;
  Mtools(image_, "mdel", "::/DIR/*.JPG ::/FILLER.BIN");
  for (uint32_t c : dirClusters) {
    const std::vector<uint8_t> entries = ReadBytes(image_, layout_.clusterOffset(c), layout_.clusterBytes());
    for (size_t at = 0; at + 32 <= entries.size(); at += 32)
      if (entries[at] == 0xE5 && entries[at + 11] == 0x20) WriteBytes(image_, layout_.clusterOffset(c) + at + 0x14, {0, 0});
  }

  systemReads = 0;
  const ReadPrimitive previous = SetReadPrimitive(&CountingRead);
  ScanResult r = ScanImage(image_);
  SetReadPrimitive(previous);
  for (const auto& [name, first] : starts) {
    auto found = Find(r, "C:\\DIR", name);
    ASSERT_EQ(found.size(), 1u) << name << "\n" << r.savedList;
    EXPECT_EQ(static_cast<uint32_t>(found[0].firstCluster), first) << name;
  }
  EXPECT_LT(systemReads, 60) << "the candidates are read one by one";
}

}  // namespace
