// The later clusters of FAT directories whose chains are gone: what one
// cluster's entries tell (TraceDirectoryCluster) and which candidate each
// directory takes (DirectoryChains), on hand-built 512-byte clusters of
// deleted entries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fat/fat_directory_chains.h"
#include "fat/fat_directory_cluster.h"
#include "fat/fat_directory_trace.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kClusterBytes = 512;
constexpr FatClusterLimits kLimits{60000, false};

void Put16(Bytes& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

uint16_t Date(int year) { return static_cast<uint16_t>(((year - 1980) << 9) | (6 << 5) | 15); }

struct File {
  std::u16string name;  // long name
  uint16_t cluster;     // first cluster
  uint32_t size;
  int year;             // of its creation and last write
};

// The entries of `files` as a deleted directory holds them: each long name's
// entries (last part first), then its short entry (the name's first letter,
// `tag` and the file's number), every first byte the deleted mark.
std::vector<Bytes> DeletedEntries(const std::vector<File>& files, char tag) {
  std::vector<Bytes> entries;
  for (size_t i = 0; i < files.size(); ++i) {
    const File& f = files[i];
    Bytes s(32, 0);
    char name[12];
    // As systems make short names: from the long name's first letter on.
    const char16_t initial = f.name.empty() ? u'X' : f.name[0];
    const char first = initial >= u'a' && initial <= u'z' ? static_cast<char>(initial - u'a' + 'A') : 'X';
    std::snprintf(name, sizeof name, "%c%c%05uTXT", first, tag, static_cast<unsigned>(i % 100000));
    std::memcpy(s.data(), name, 11);
    s[11] = 0x20;
    Put16(s, 0x0E, 0x6000);
    Put16(s, 0x10, Date(f.year));
    Put16(s, 0x16, 0x6000);
    Put16(s, 0x18, Date(f.year));
    Put16(s, 0x1A, f.cluster);
    for (int k = 0; k < 4; ++k) s[0x1C + k] = static_cast<uint8_t>(f.size >> (8 * k));
    uint8_t stored[11];
    std::memcpy(stored, name, 11);
    const uint8_t checksum = ShortNameChecksum(stored);
    const size_t parts = (f.name.size() + 12) / 13;
    for (size_t p = parts; p-- > 0;) {
      Bytes e(32, 0);
      e[0] = 0xE5;
      e[11] = 0x0F;
      e[13] = checksum;
      const uint32_t offsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
      for (size_t u = 0; u < 13; ++u) {
        const size_t at = p * 13 + u;
        Put16(e, offsets[u], at < f.name.size() ? f.name[at] : at == f.name.size() ? 0 : 0xFFFF);
      }
      entries.push_back(e);
    }
    s[0] = 0xE5;
    entries.push_back(s);
  }
  return entries;
}

// "." and ".." of a directory made in `year` at `cluster`.
std::vector<Bytes> DotEntries(uint16_t cluster, int year) {
  std::vector<Bytes> dots;
  for (const char* name : {".          ", "..         "}) {
    Bytes e(32, 0);
    std::memcpy(e.data(), name, 11);
    e[11] = 0x10;
    Put16(e, 0x10, Date(year));
    Put16(e, 0x18, Date(year));
    if (name[1] == ' ') Put16(e, 0x1A, cluster);
    dots.push_back(e);
  }
  return dots;
}

// Entries [first, first + 16) of `entries` as one cluster (never-used slots after the last).
Bytes ClusterOf(const std::vector<Bytes>& entries, size_t first) {
  Bytes c(kClusterBytes, 0);
  for (size_t i = first; i < entries.size() && i < first + 16; ++i) std::memcpy(c.data() + (i - first) * 32, entries[i].data(), 32);
  return c;
}

DirectoryClusterTrace Trace(const Bytes& cluster, uint32_t number) {
  return TraceDirectoryCluster(ByteSpan(cluster.data(), cluster.size()), number, kClusterBytes, kLimits);
}

// A directory's clusters placed at given cluster numbers: its first one
// ("." and "..") and the ones after it.
struct Folder {
  std::vector<Bytes> clusters;
  std::vector<uint32_t> at;
};

// `files` of a directory made in `year`, cut into clusters placed at `at`
// (the first with "." and ".."; so 14, 16, 16 ... entries a cluster).
Folder MakeFolder(const std::vector<File>& files, char tag, const std::vector<uint32_t>& at, int year = 2021) {
  std::vector<Bytes> entries = DotEntries(static_cast<uint16_t>(at[0]), year);
  for (Bytes& e : DeletedEntries(files, tag)) entries.push_back(e);
  Folder folder;
  folder.at = at;
  for (size_t first = 0, k = 0; k < at.size(); first += 16, ++k) folder.clusters.push_back(ClusterOf(entries, first));
  return folder;
}

std::u16string Name(int length, char16_t c) { return std::u16string(static_cast<size_t>(length), c) + u".txt"; }

// The chains the folders' first clusters take among the later clusters of
// all of them and of `others` (candidates none of them owns).
std::vector<std::vector<uint32_t>> Link(const std::vector<Folder>& folders, const std::vector<std::pair<Bytes, uint32_t>>& others,
                                        uint64_t window = 4096) {
  DirectoryChains chains(window);
  std::vector<DirectoryTail> tails;
  for (const Folder& f : folders) {
    tails.emplace_back().Add(Trace(f.clusters[0], f.at[0]));
    for (size_t k = 1; k < f.clusters.size(); ++k) chains.AddCandidate(Trace(f.clusters[k], f.at[k]));
  }
  for (const auto& [bytes, at] : others) chains.AddCandidate(Trace(bytes, at));
  std::vector<std::vector<uint32_t>> out;
  chains.Link(tails, out, 100);
  return out;
}

// Three files whose entries fill the 14 slots after "." and ".." exactly (no
// name cut), data from cluster `data` on, then three more of short long
// names for the folder's next cluster.
std::vector<File> FillsFirstCluster(uint16_t data, int year = 2021) {
  return {{Name(36, u'a'), data, 500, year},
          {Name(36, u'b'), static_cast<uint16_t>(data + 1), 500, year},
          {Name(23, u'c'), static_cast<uint16_t>(data + 2), 500, year},
          {Name(5, u'd'), static_cast<uint16_t>(data + 3), 500, year},
          {Name(5, u'e'), static_cast<uint16_t>(data + 4), 500, year},
          {Name(5, u'f'), static_cast<uint16_t>(data + 5), 500, year}};
}

std::vector<uint32_t> Later(const Folder& f) { return std::vector<uint32_t>(f.at.begin() + 1, f.at.end()); }

TEST(FatDirectoryTrace, MarksOfOneCluster) {
  // Two files of 40-unit names (four entries each, five with the short
  // entry): 14 slots after "." and ".." hold the first two and four of the
  // third's long-name entries.
  const std::vector<File> files = {{Name(36, u'a'), 100, 1500, 2021}, {Name(36, u'b'), 103, 200, 2022},
                                   {Name(36, u'c'), 104, 5000, 2023}};
  const Folder f = MakeFolder(files, 'A', {10, 20});
  const DirectoryClusterTrace first = Trace(f.clusters[0], 10);
  EXPECT_TRUE(first.opensDirectory);
  EXPECT_FALSE(first.ends);
  EXPECT_FALSE(first.headLongName);
  EXPECT_TRUE(first.tailLongName);
  EXPECT_EQ(first.tailNameStart, u'c');
  EXPECT_EQ(first.claimedEnd, 104u);  // 100 .. 102 for 1500 bytes, then 103
  EXPECT_EQ(first.earliestTime >> 16, Date(2021));
  EXPECT_EQ(first.latestTime >> 16, Date(2022));

  // The second begins with the third's short entry: no long-name entry before it.
  const DirectoryClusterTrace second = Trace(f.clusters[1], 20);
  EXPECT_FALSE(second.opensDirectory);
  EXPECT_TRUE(second.headShort);
  EXPECT_FALSE(second.headShortLive);
  EXPECT_TRUE(second.ends);
  EXPECT_EQ(second.claimedEnd, 114u);
  EXPECT_EQ(std::u16string(TailNameUnits(ByteSpan(f.clusters[0].data(), f.clusters[0].size()))), Name(36, u'c'));

  // With a longer first name the cut falls inside the third's long name: the
  // second cluster begins with the rest of it, whose first entry is no
  // name's last part.
  std::vector<File> shorter = files;
  shorter[0].name = Name(49, u'a');  // five long-name entries
  const Folder g = MakeFolder(shorter, 'A', {10, 20});
  const DirectoryClusterTrace cut = Trace(g.clusters[1], 20);
  EXPECT_TRUE(cut.headLongName);
  EXPECT_TRUE(cut.headGoesBack);
  EXPECT_TRUE(Trace(g.clusters[0], 10).tailLongName);
  EXPECT_EQ(cut.headChecksum, Trace(g.clusters[0], 10).tailChecksum);
  const std::u16string head = HeadNameUnits(ByteSpan(g.clusters[1].data(), g.clusters[1].size()));
  const std::u16string tail = TailNameUnits(ByteSpan(g.clusters[0].data(), g.clusters[0].size()));
  EXPECT_EQ(head + tail, Name(36, u'c'));
}

// Folders whose later clusters lie among other folders' later clusters.
TEST(DirectoryChains, EvidenceStrongestFirst) {
  // A: its third file's long name is cut inside at the end of its first
  // cluster; B's first cluster is filled exactly, so its next begins a name.
  auto a = [](uint16_t data, const std::vector<uint32_t>& at) {
    return MakeFolder({{Name(49, u'a'), data, 500, 2021},
                       {Name(36, u'b'), static_cast<uint16_t>(data + 1), 500, 2021},
                       {Name(36, u'c'), static_cast<uint16_t>(data + 2), 500, 2021}},
                      'A', at);
  };
  auto b = [](uint16_t data, const std::vector<uint32_t>& at) { return MakeFolder(FillsFirstCluster(data), 'B', at); };
  ASSERT_TRUE(Trace(a(90, {10, 30}).clusters[0], 10).tailLongName);
  ASSERT_FALSE(Trace(b(95, {11, 25}).clusters[0], 11).tailLongName);
  struct Case {
    const char* what;
    uint16_t dataA, dataB;  // where the data of each one's first cluster's files begins
    uint32_t laterA, laterB;
  };
  const std::vector<Case> cases = {
      // A chooses first: it passes over B's (a name that begins there cannot end A's cut one).
      {"A chooses first, B's cluster first", 90, 95, 110, 105},
      {"A chooses first, A's cluster first", 90, 95, 105, 110},
      // B chooses first: it passes over A's (the rest of a name B does not end with).
      {"B chooses first, A's cluster first", 95, 90, 105, 110},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Folder fa = a(c.dataA, {10, c.laterA});
    const Folder fb = b(c.dataB, {11, c.laterB});
    const std::vector<std::vector<uint32_t>> chains = Link({fa, fb}, {});
    EXPECT_EQ(chains[0], Later(fa));
    EXPECT_EQ(chains[1], Later(fb));
  }
}

TEST(DirectoryChains, CutBeforeTheShortEntry) {
  // A's third name is whole in its first cluster, its short entry the first
  // slot of the next: the next cluster is the one whose deleted short entry
  // carries the long name's checksum with the name's first letter.
  const Folder a = MakeFolder({{Name(36, u'a'), 3, 500, 2021}, {Name(36, u'b'), 4, 500, 2021},
                               {Name(36, u'c'), 5, 500, 2021}},
                              'A', {2, 40});
  ASSERT_TRUE(Trace(a.clusters[1], 40).headShort);
  // A cluster after it that begins with the rest of another name whose
  // entries carry the same checksum (the same short name in another folder).
  std::vector<Bytes> stray = DeletedEntries({{Name(60, u'x'), 200, 10, 2021}, {Name(10, u'y'), 201, 10, 2021}}, 'X');
  stray.erase(stray.begin());  // four of a five-entry name, then its short entry
  Bytes strayCluster = ClusterOf(stray, 0);
  const DirectoryClusterTrace aFirst = Trace(a.clusters[0], 2);
  for (size_t i = 0; i < 4; ++i) strayCluster[i * 32 + 13] = aFirst.tailChecksum;
  ASSERT_TRUE(Trace(strayCluster, 50).headGoesBack);
  EXPECT_EQ(Link({a}, {{strayCluster, 50}})[0], Later(a));
}

TEST(DirectoryChains, AllocationOrderAndTimes) {
  // Two folders that fill their first clusters exactly: each takes the first
  // candidate after its data, the one whose data ends first choosing first
  // (the order they are given in does not matter).
  struct Case {
    const char* what;
    uint16_t dataA, dataB;
    uint32_t laterA, laterB;
  };
  const std::vector<Case> cases = {
      {"A's data ends first", 100, 110, 120, 130},
      {"B's data ends first", 110, 100, 130, 120},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Folder a = MakeFolder(FillsFirstCluster(c.dataA), 'A', {10, c.laterA});
    const Folder b = MakeFolder(FillsFirstCluster(c.dataB), 'B', {11, c.laterB});
    for (bool bFirst : {false, true}) {
      const std::vector<std::vector<uint32_t>> chains = bFirst ? Link({b, a}, {}) : Link({a, b}, {});
      EXPECT_EQ(chains[bFirst ? 1 : 0], Later(a));
      EXPECT_EQ(chains[bFirst ? 0 : 1], Later(b));
    }
  }

  // A cluster of entries older than the folder is passed over while another
  // fits, and taken when none does.
  const Folder a = MakeFolder(FillsFirstCluster(100), 'A', {10, 125});
  std::vector<File> old;
  for (int i = 0; i < 4; ++i) old.push_back({Name(10, u'o'), static_cast<uint16_t>(110 + i), 500, 2015});
  const Bytes older = ClusterOf(DeletedEntries(old, 'O'), 0);
  EXPECT_EQ(Link({a}, {{older, 120}})[0], Later(a));
  const Folder lone = MakeFolder(FillsFirstCluster(100), 'A', {10});
  EXPECT_EQ(Link({lone}, {{older, 120}})[0], std::vector<uint32_t>{120});
  // Beyond the window past the folder's data: nothing.
  EXPECT_TRUE(Link({lone}, {{older, 120}}, 8)[0].empty());
}

TEST(DirectoryChains, OrphansChainedByTheSameEvidence) {
  // A folder whose first cluster is gone: its two later clusters (a name cut
  // between them) make one lost folder; a stray cluster of its own makes another.
  std::vector<File> files;
  for (int i = 0; i < 9; ++i) files.push_back({Name(30, static_cast<char16_t>(u'a' + i)), static_cast<uint16_t>(300 + i), 100, 2021});
  const Folder gone = MakeFolder(files, 'G', {10, 50, 60});
  const Bytes stray = ClusterOf(DeletedEntries({{Name(5, u's'), 400, 10, 2021}}, 'S'), 0);
  DirectoryChains chains(4096);
  chains.AddCandidate(Trace(gone.clusters[1], 50));
  chains.AddCandidate(Trace(gone.clusters[2], 60));
  chains.AddCandidate(Trace(stray, 55));
  ASSERT_TRUE(Trace(gone.clusters[1], 50).tailLongName);
  const std::vector<std::vector<uint32_t>> orphans = chains.OrphanChains(100);
  EXPECT_EQ(orphans, (std::vector<std::vector<uint32_t>>{{50, 60}, {55}}));
  EXPECT_TRUE(chains.OrphanChains(100).empty());  // taken once
}

TEST(DirectoryChains, EndedFolderAndTakenCandidate) {
  const Folder ended = MakeFolder({{Name(5, u'a'), 100, 10, 2021}}, 'A', {10});
  ASSERT_TRUE(Trace(ended.clusters[0], 10).ends);
  const Bytes later = ClusterOf(DeletedEntries({{Name(5, u'b'), 200, 10, 2021}}, 'B'), 0);
  EXPECT_TRUE(Link({ended}, {{later, 20}})[0].empty());

  // A candidate taken out (owned by a chain the FAT holds) is no one else's.
  const Folder open = MakeFolder(FillsFirstCluster(100), 'A', {10});
  ASSERT_FALSE(Trace(open.clusters[0], 10).ends);
  DirectoryChains chains(4096);
  chains.AddCandidate(Trace(later, 120));
  chains.Take(120);
  EXPECT_TRUE(chains.IsTaken(120));
  std::vector<DirectoryTail> tails(1);
  tails[0].Add(Trace(open.clusters[0], 10));
  std::vector<std::vector<uint32_t>> out;
  chains.Link(tails, out, 100);
  EXPECT_TRUE(out[0].empty());
}

}  // namespace
