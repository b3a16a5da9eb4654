// The continuation test of a deleted FAT directory's clusters, and the
// attributes a directory may open with: hex-built entries and corrupted copies
// of them, and real directories written by mtools.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fat/fat_directory_cluster.h"
#include "fat/fat_entry.h"
#include "tests/platform_support.h"
#include "tests/recover_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr FatClusterLimits kLimits{4000, false};

void Put16(Bytes& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// A short entry: 11 name bytes as stored, attributes, first cluster, size,
// 2021-03-04 05:06:08.
Bytes ShortEntry(const char (&name)[12], uint8_t attributes, uint16_t cluster, uint32_t size) {
  Bytes e(32, 0);
  std::memcpy(e.data(), name, 11);
  e[11] = attributes;
  Put16(e, 0x16, (5 << 11) | (6 << 5) | 4);
  Put16(e, 0x18, ((2021 - 1980) << 9) | (3 << 5) | 4);
  Put16(e, 0x1A, cluster);
  for (int i = 0; i < 4; ++i) e[0x1C + i] = static_cast<uint8_t>(size >> (8 * i));
  return e;
}

uint8_t Checksum(const Bytes& shortEntry) {
  uint8_t name[11];
  std::memcpy(name, shortEntry.data(), 11);
  return ShortNameChecksum(name);
}

// The long-name entries of `name` (13 units each) for the short entry
// `owner`, last part first as they are stored.
std::vector<Bytes> LongName(const std::u16string& name, const Bytes& owner) {
  const size_t parts = (name.size() + 12) / 13;
  std::vector<Bytes> entries;
  for (size_t p = parts; p-- > 0;) {
    Bytes e(32, 0);
    e[0] = static_cast<uint8_t>((p + 1) | (p + 1 == parts ? 0x40 : 0));
    e[11] = 0x0F;
    e[13] = Checksum(owner);
    const uint32_t offsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    for (size_t u = 0; u < 13; ++u) {
      const size_t at = p * 13 + u;
      const uint16_t unit = at < name.size() ? name[at] : at == name.size() ? 0 : 0xFFFF;
      Put16(e, offsets[u], unit);
    }
    entries.push_back(e);
  }
  return entries;
}

// A 512-byte cluster of the given entries, the rest never used.
Bytes Cluster(const std::vector<Bytes>& entries) {
  Bytes c(512, 0);
  size_t at = 0;
  for (const Bytes& e : entries) {
    std::memcpy(c.data() + at, e.data(), 32);
    at += 32;
  }
  return c;
}

// Sixteen entries: four files with long names, none of them the end mark.
std::vector<Bytes> FullOfFiles(bool deleted) {
  std::vector<Bytes> entries;
  for (int i = 0; i < 4; ++i) {
    char name[12] = "REPORT~1TXT";
    name[7] = static_cast<char>('1' + i);
    Bytes file = ShortEntry(name, 0x20, static_cast<uint16_t>(100 + i), 700);
    // 32 characters: three long-name entries, the last one padded after its end.
    for (Bytes& part : LongName(u"Quarterly report for March " + std::u16string(1, u'A' + i) + u".txt", file)) {
      if (deleted) part[0] = 0xE5;
      entries.push_back(part);
    }
    if (deleted) file[0] = 0xE5;
    entries.push_back(file);
  }
  return entries;
}

DirectoryClusterKind Kind(const Bytes& cluster, FatClusterLimits limits = kLimits) {
  return ClassifyDirectoryCluster(ByteSpan(cluster.data(), cluster.size()), limits).kind;
}

TEST(FatDirectoryCluster, EntriesThatGoOnOrEnd) {
  EXPECT_EQ(Kind(Cluster(FullOfFiles(false))), DirectoryClusterKind::Continuation);
  EXPECT_EQ(Kind(Cluster(FullOfFiles(true))), DirectoryClusterKind::Continuation);

  std::vector<Bytes> some = FullOfFiles(true);
  some.resize(8);  // two files, then the end mark
  EXPECT_EQ(Kind(Cluster(some)), DirectoryClusterKind::LastContinuation);

  // A long name cut by the cluster's end: its short entry is in the next cluster.
  std::vector<Bytes> cut = FullOfFiles(false);
  cut.pop_back();
  cut.insert(cut.begin(), ShortEntry("README  TXT", 0x21, 7, 10));
  EXPECT_EQ(Kind(Cluster(cut)), DirectoryClusterKind::Continuation);
}

TEST(FatDirectoryCluster, AnotherDirectorysFirstCluster) {
  std::vector<Bytes> dir = {ShortEntry(".          ", 0x10, 50, 0), ShortEntry("..         ", 0x10, 0, 0),
                            ShortEntry("NOTES   TXT", 0x20, 51, 100)};
  EXPECT_EQ(Kind(Cluster(dir)), DirectoryClusterKind::OtherDirectory);
  // macOS writes 0x32 on ".": still a directory.
  dir[0][11] = 0x32;
  EXPECT_EQ(Kind(Cluster(dir)), DirectoryClusterKind::OtherDirectory);
  // One that goes on past this cluster might own the clusters after it.
  std::vector<Bytes> full = FullOfFiles(false);
  full[0] = ShortEntry(".          ", 0x10, 50, 0);
  full[1] = ShortEntry("..         ", 0x10, 0, 0);
  full[2] = ShortEntry("NOTES   TXT", 0x20, 51, 100);  // no long name any more before entry 3's short entry
  full[3] = ShortEntry("ONE     TXT", 0x20, 52, 100);
  EXPECT_EQ(Kind(Cluster(full)), DirectoryClusterKind::NotDirectory);
}

TEST(FatDirectoryCluster, WhatNoDirectoryHolds) {
  const Bytes good = Cluster(FullOfFiles(false));
  struct Case {
    const char* what;
    size_t at;
    uint8_t value;
  } cases[] = {
      {"a '?' in a short name", 3 * 32 + 2, '?'},
      {"a control character in a short name", 3 * 32 + 5, 0x01},
      {"a blank first byte", 3 * 32, ' '},
      {"the volume-label bit on a file", 3 * 32 + 11, 0x28},
      {"the device bit", 3 * 32 + 11, 0x60},
      {"a month 0", 3 * 32 + 0x18, 4},
      {"an hour 25 (high byte of the time)", 3 * 32 + 0x17, 25 << 3},
      {"a first cluster past the volume (high byte)", 3 * 32 + 0x1B, 0x7F},
      {"a first cluster of 1", 3 * 32 + 0x1A, 1},
      {"a long-name entry numbered 0", 2 * 32, 0x40},
      {"a long-name entry numbered 31", 2 * 32, 0x1F},
      {"a long-name entry with a cluster", 2 * 32 + 0x1A, 9},
      {"a long-name checksum of another name", 2 * 32 + 13, 0},  // the right one plus 1, below
      {"a long name padded with zeros instead of 0xFFFF", 0 * 32 + 30, 0x00},
      {"a lower-case letter in a short name", 3 * 32 + 2, 'e'},
      {"a lower-case letter in an extension", 3 * 32 + 9, 'x'},
      {"case flags no system writes", 3 * 32 + 0x0C, 0x41},
      {"creation tenths past two seconds", 3 * 32 + 0x0D, 200},
      {"a creation hour 31", 3 * 32 + 0x0F, 31 << 3},
      {"an access date of day 0", 3 * 32 + 0x13, 0x01},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bad = good;
    bad[c.at] = c.at == 2 * 32 + 13 ? static_cast<uint8_t>(good[c.at] + 1) : c.value;
    if (c.at == 3 * 32 + 0x1A) bad[c.at + 1] = 0;
    EXPECT_EQ(Kind(bad), DirectoryClusterKind::NotDirectory);
  }

  Bytes afterEnd = Cluster({ShortEntry("ONE     TXT", 0x20, 52, 100)});
  afterEnd[5 * 32] = 'X';  // an entry after the end mark
  EXPECT_EQ(Kind(afterEnd), DirectoryClusterKind::NotDirectory);
  Bytes afterEndInside = Cluster({ShortEntry("ONE     TXT", 0x20, 52, 100)});
  afterEndInside[6 * 32 + 17] = 1;  // a byte inside a slot after the end mark
  EXPECT_EQ(Kind(afterEndInside), DirectoryClusterKind::NotDirectory);
  Bytes endMarkWithBytes = Cluster({ShortEntry("ONE     TXT", 0x20, 52, 100)});
  endMarkWithBytes[1 * 32 + 11] = 0x20;  // the end mark's own slot is not zeros
  EXPECT_EQ(Kind(endMarkWithBytes), DirectoryClusterKind::NotDirectory);
  EXPECT_EQ(Kind(Bytes(512, 0)), DirectoryClusterKind::NotDirectory);
  // The tail of a text file: a few words, then zeros (its first 32 bytes
  // read as a short entry with the archive bit, then an end mark).
  const std::string tail = "ok ready to go   \r\nfin.";
  Bytes textTail(512, 0);
  std::memcpy(textTail.data(), tail.data(), tail.size());
  ASSERT_EQ(textTail[11], ' ');
  EXPECT_EQ(Kind(textTail), DirectoryClusterKind::NotDirectory);
  std::string text;
  while (text.size() < 512) text += "Dear reader, this cluster holds a letter.\r\n";
  EXPECT_EQ(Kind(Bytes(text.begin(), text.begin() + 512)), DirectoryClusterKind::NotDirectory);
  Bytes random(512);
  for (size_t i = 0; i < random.size(); ++i) random[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
  EXPECT_EQ(Kind(random), DirectoryClusterKind::NotDirectory);
}

TEST(FatDirectoryCluster, DeletedNamesMatchTheirLongNamesWithTheFirstByteLost) {
  // Both deleted: some first byte must give the checksum.
  Bytes deleted = Cluster(FullOfFiles(true));
  EXPECT_EQ(Kind(deleted), DirectoryClusterKind::Continuation);
  // A deleted short entry after live long-name entries (a reused slot) is not compared.
  std::vector<Bytes> mixed = FullOfFiles(false);
  mixed[3][0] = 0xE5;
  EXPECT_EQ(Kind(Cluster(mixed)), DirectoryClusterKind::Continuation);
  // First-cluster limits: the high word counts on FAT32 only.
  std::vector<Bytes> high = FullOfFiles(false);
  Put16(high[3], 0x14, 1);
  EXPECT_EQ(Kind(Cluster(high), {4000, false}), DirectoryClusterKind::Continuation);
  EXPECT_EQ(Kind(Cluster(high), {4000, true}), DirectoryClusterKind::NotDirectory);
  EXPECT_EQ(Kind(Cluster(high), {70000, true}), DirectoryClusterKind::Continuation);
}

TEST(FatDirectoryCluster, EndOfDirectoryMark) {
  const Bytes full = Cluster(FullOfFiles(false));
  EXPECT_FALSE(HoldsEndOfDirectory(ByteSpan(full.data(), full.size())));
  const Bytes some = Cluster({ShortEntry("ONE     TXT", 0x20, 52, 100)});
  EXPECT_TRUE(HoldsEndOfDirectory(ByteSpan(some.data(), some.size())));
}

TEST(FatDirectoryStart, AttributesADirectoryMayOpenWith) {
  struct Case {
    uint8_t attributes;
    bool accepted;
  } cases[] = {
      {0x10, true},  {0x11, true},  {0x12, true},  {0x14, true},  {0x16, true},
      {0x30, true},  {0x32, true},  {0x33, true},  {0x37, true},  // directory + archive, as macOS writes
      {0x20, true},  {0x08, true},  {0x0F, true},  {0x00, true},  // a root's first entry: file, label, long name
      {0x38, false}, {0x3F, false},                             // directory with the label bit
      {0x40, false}, {0x50, false}, {0x80, false}, {0xFF, false},  // device and unused bits
  };
  for (const Case& c : cases) EXPECT_EQ(CanOpenDirectory(c.attributes), c.accepted) << std::hex << int(c.attributes);
}

// ---- Real directories written by mtools ----

TEST(FatDirectoryCluster, EveryClusterOfARealDirectoryAfterItsFirstGoesOn) {
  using namespace recover_test;
  if (!HaveTool("mcopy") || !HaveTool("mkfs.fat")) GTEST_SKIP() << "mtools or mkfs.fat missing";
  ScratchDir dir;
  for (int bits : {12, 16, 32}) {
    SCOPED_TRACE(bits);
    const std::string image = dir / ("v" + std::to_string(bits) + ".img");
    FatImage fat(image, bits, bits == 12 ? 2000 : bits == 16 ? 8192 : 40000);
    // One mcopy of 30 long-named files: the directory grows between their data.
    std::string files;
    for (int i = 0; i < 30; ++i) {
      const std::string name = dir / ("Long file name number " + std::to_string(100 + i) + ".txt");
      WriteWholeFile(name, std::string(40 + i, 'a' + i % 26));
      files += " " + Quote(name);
    }
    ASSERT_EQ(RunShell("MTOOLS_SKIP_CHECK=1 mmd -i " + Quote(image) + " ::/D && MTOOLS_SKIP_CHECK=1 mcopy -i " +
                       Quote(image) + files + " ::/D/").status,
              0);
    // The directory's clusters, as The Sleuth Kit lists them.
    const std::string inode = RunShell("fls " + Quote(image) + " | awk '$NF==\"D\" {print $2+0}' | tr -d '\\n'").output;
    const std::string sectors = RunShell("istat " + Quote(image) + " " + inode + " | sed -n '/^Sectors:/,$p' | tail -n +2").output;
    const std::string bytes = ReadWholeFile(image);
    std::vector<uint32_t> clusters;
    size_t at = 0;
    while (at < sectors.size()) {
      size_t end = sectors.find_first_of(" \n", at);
      if (end == std::string::npos) end = sectors.size();
      if (end > at) {
        const uint64_t sector = std::stoull(sectors.substr(at, end - at));
        clusters.push_back(static_cast<uint32_t>((sector * 512 - fat.fileArea) / fat.bytesPerCluster + 2));
      }
      at = end + 1;
    }
    ASSERT_GE(clusters.size(), 8u) << sectors;
    const FatClusterLimits limits{fat.lastCluster, bits == 32};
    for (size_t i = 0; i < clusters.size(); ++i) {
      const ByteSpan cluster(reinterpret_cast<const uint8_t*>(bytes.data()) + fat.Offset(clusters[i]),
                             fat.bytesPerCluster);
      const DirectoryClusterKind kind = ClassifyDirectoryCluster(cluster, limits).kind;
      if (i == 0)
        EXPECT_EQ(kind, DirectoryClusterKind::NotDirectory) << "a first cluster that goes on";
      else if (i + 1 < clusters.size())
        EXPECT_EQ(kind, DirectoryClusterKind::Continuation) << "cluster " << clusters[i];
      else
        EXPECT_EQ(kind, DirectoryClusterKind::LastContinuation) << "cluster " << clusters[i];
    }
  }
}

}  // namespace
