// Folders that grew while files were written into them in turn: on FAT12,
// FAT16 and FAT32 volumes of 512-byte to 32 KiB clusters made by mkfs.fat and
// filled by mtools, three folders take files a few at a time each, so that
// every folder's next cluster lies after other folders' data (text, and now
// and then a JPEG start) and long names are cut at cluster boundaries.
//   - Deleted (mdeltree): every file is listed once with its name and
//     recovered byte-exact; The Sleuth Kit's fls lists no file we miss.
//   - Quick-formatted (mkfs.fat over the filled volume), the first cluster of
//     a fourth folder filled last then overwritten: the cluster scan lists
//     every file with its name (below the lost path, the root being gone)
//     and recovers it byte-exact; the fourth folder's files whose entries lay
//     in its later clusters come back under the lost path (root + "?").
// A file whose entry lies in its folder's first cluster is listed in that
// folder; one in a later cluster in one of the folders that grew side by
// side: where they filled at once and nothing but the order of the clusters
// tells them apart, a later cluster may go to the other.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/cli_run_support.h"
#include "tests/platform_support.h"
#include "tests/recover_test_support.h"
#include "tests/scan_test_support.h"

namespace {

using namespace recover_test;

struct GrownCase {
  int bits;
  uint32_t clusterBytes;
};

struct Listed {
  std::string name;
  std::string directory;  // without its drive, without a closing '\' (the root: "\")
};

// The entries of a `quorvel-cli scan ... --format json` list (names and
// directories here are plain ASCII).
std::vector<Listed> ScanJson(const std::string& scratch, const std::string& arguments) {
  CliRun run = Cli(scratch, arguments);
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<Listed> listed;
  const std::regex line(R"re(\{"name":"([^"]*)","directory":"([^"]*)")re");
  for (std::sregex_iterator it(run.out.begin(), run.out.end(), line), end; it != end; ++it) {
    std::string directory = std::regex_replace((*it)[2].str(), std::regex(R"(\\\\)"), "\\");
    if (directory.size() >= 2 && directory[1] == ':') directory = directory.substr(2);
    if (directory.size() > 1 && directory.back() == '\\') directory.pop_back();
    listed.push_back({(*it)[1], directory});
  }
  return listed;
}

std::string Mtools(const std::string& command) { return "MTOOLS_SKIP_CHECK=1 " + command; }

// A small JPEG made once by ImageMagick ("" when it is missing).
const std::string& Picture() {
  static const std::string picture = [] {
    ScratchDir scratch;
    const std::string path = scratch / "p.jpg";
    if (!RunQuietly("convert -size 96x64 -seed 7 plasma:fractal -quality 80 '" + path + "'")) return std::string();
    return ReadWholeFile(path);
  }();
  return picture;
}

// The long names of the short entries that lie in one directory cluster
// `bytes`, with their long-name entries all before them in it.
std::set<std::string> NamesWhollyIn(const std::string& bytes) {
  std::set<std::string> names;
  std::string name;  // ASCII: the low bytes of the units
  bool run = false;
  for (size_t at = 0; at + 32 <= bytes.size(); at += 32) {
    const auto b = [&](size_t i) { return static_cast<uint8_t>(bytes[at + i]); };
    if (b(0) == 0) break;
    if (b(11) == 0x0F) {
      std::string part;
      for (size_t o : {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30}) {
        const uint16_t unit = static_cast<uint16_t>(b(o) | b(o + 1) << 8);
        if (unit == 0 || unit == 0xFFFF) break;
        part += static_cast<char>(unit);
      }
      name = run ? part + name : part;  // stored last part first: each entry holds the units before the last one's
      run = true;
      continue;
    }
    if (run && b(0) != '.') names.insert(name);
    run = false;
    name.clear();
  }
  return names;
}

// The names of the short entries in `bytes`, whether or not their long names lie in it.
size_t ShortEntriesIn(const std::string& bytes) {
  size_t count = 0;
  for (size_t at = 0; at + 32 <= bytes.size(); at += 32) {
    if (bytes[at] == 0) break;
    if (static_cast<uint8_t>(bytes[at + 11]) != 0x0F && bytes[at] != '.') ++count;
  }
  return count;
}

class GrownFolders : public ::testing::TestWithParam<GrownCase> {};

TEST_P(GrownFolders, DeletedAndQuickFormatted) {
  const GrownCase c = GetParam();
  if (!HaveTool("mcopy") || !HaveTool("fls") || !HaveTool("mkfs.fat")) GTEST_SKIP() << "mtools, The Sleuth Kit or dosfstools missing";
  ScratchDir scratch;
  const std::string image = scratch / "filled.img";
  const uint32_t sectorsPerCluster = c.clusterBytes / 512;
  const uint64_t clusters = c.bits == 12 ? 3000 : c.bits == 16 ? 6000 : 70000;
  const std::string geometry = "-F " + std::to_string(c.bits) + " -s " + std::to_string(sectorsPerCluster) + " -S 512";
  ASSERT_TRUE(RunQuietly("mkfs.fat -C " + geometry + " -i 12345678 '" + image + "' " +
                         std::to_string(clusters * c.clusterBytes / 1024 + 256)));
  const std::string img = Quote(image);
  ASSERT_EQ(RunShell(Mtools("mmd -i " + img + " ::/Keep ::/Top ::/Top/Alpha ::/Top/Beta ::/Top/Gamma ::/Top/Delta")).status, 0);

  // Enough files that each folder takes three clusters or more: names of 20
  // to 200 characters (two to sixteen long-name entries), written a few at a
  // time into each folder in turn.
  // Delta is filled alone after the others: a folder whose first cluster
  // the format loses below, so that its later clusters are a lost folder's.
  const std::vector<std::string> folders = {"Alpha", "Beta", "Gamma", "Delta"};
  std::mt19937 random(static_cast<uint32_t>(c.bits * 100000 + c.clusterBytes));
  const size_t slotsPerCluster = c.clusterBytes / 32;
  const size_t filesPerFolder = 3 * slotsPerCluster / 9 + 2;
  std::map<std::string, std::string> contents;  // name -> bytes
  std::map<std::string, std::string> folderOf;  // name -> folder
  const std::string source = scratch / "source";
  RunShell("mkdir -p " + Quote(source));
  std::vector<size_t> written(folders.size(), 0);
  for (bool more = true; more;) {
    more = false;
    for (size_t f = 0; f < folders.size(); ++f) {
      if (folders[f] == "Delta" && (written[0] < filesPerFolder || written[1] < filesPerFolder)) continue;
      std::string batch;
      for (size_t k = 1 + random() % 4; k > 0 && written[f] < filesPerFolder; --k, ++written[f]) {
        const size_t i = written[f];
        std::string name = folders[f] + " report " + std::to_string(1000 + i);
        const size_t length = 20 + random() % 181;
        while (name.size() < length) name += " part";
        name.resize(length);
        while (name.back() == ' ') name.pop_back();
        name += ".txt";
        std::string bytes;
        if (i % 7 == 3 && !Picture().empty()) {
          bytes = Picture();
          name.replace(name.size() - 4, 4, ".jpg");
        }
        const size_t size = 1 + random() % (c.clusterBytes * 3 / 2);
        for (size_t line = 0; bytes.size() < size; ++line) bytes += name + " line " + std::to_string(line) + "\r\n";
        WriteWholeFile(source + "/" + name, bytes);
        contents[name] = bytes;
        folderOf[name] = folders[f];
        batch += " " + Quote(source + "/" + name);
      }
      if (batch.empty()) continue;
      more = true;
      ASSERT_EQ(RunShell(Mtools("mcopy -i " + img + batch + " ::/Top/" + folders[f] + "/")).status, 0);
    }
  }
  WriteWholeFile(source + "/kept.txt", "kept\r\n");
  ASSERT_EQ(RunShell(Mtools("mcopy -i " + img + " " + Quote(source + "/kept.txt") + " ::/Keep/")).status, 0);

  // Each folder's clusters: three or more, and not one after the other.
  std::map<std::string, std::vector<uint32_t>> clustersOf;
  for (const std::string& folder : folders) {
    const std::string chain = RunShell(Mtools("mshowfat -i " + img + " ::/Top/" + folder)).output;
    const std::regex run(R"(<(\d+)(?:-(\d+))?>)");
    for (std::sregex_iterator it(chain.begin(), chain.end(), run), end; it != end; ++it) {
      const uint32_t first = std::stoul((*it)[1]);
      const uint32_t last = (*it)[2].matched ? std::stoul((*it)[2]) : first;
      for (uint32_t k = first; k <= last; ++k) clustersOf[folder].push_back(k);
    }
    ASSERT_GE(clustersOf[folder].size(), 3u) << folder << ": " << chain;
    ASSERT_NE(clustersOf[folder][1], clustersOf[folder][0] + 1) << folder;
  }
  // Where cluster 2 begins, from the boot sector: after the reserved
  // sectors, the FATs and the FAT12/16 root.
  const std::vector<uint8_t> boot = ReadBytes(image, 0, 512);
  const auto u16 = [&](size_t at) { return static_cast<uint32_t>(boot[at] | boot[at + 1] << 8); };
  const uint32_t sectorsPerFat = u16(0x16) ? u16(0x16) : u16(0x24) | u16(0x26) << 16;
  const uint64_t dataArea = (u16(0x0E) + uint64_t{boot[0x10]} * sectorsPerFat) * 512 + u16(0x11) * 32;
  auto offsetOf = [&](uint32_t cluster) { return dataArea + uint64_t{cluster - 2} * c.clusterBytes; };
  auto clusterBytesAt = [&](const std::string& path, uint32_t cluster) {
    const std::vector<uint8_t> b = ReadBytes(path, offsetOf(cluster), c.clusterBytes);
    return std::string(b.begin(), b.end());
  };
  // The files whose entries lie in each folder's first cluster, and where a
  // file may be listed below `parent`: its own folder for those, any of the
  // folders that grew side by side for the others.
  std::map<std::string, std::set<std::string>> inFirstCluster;
  for (const std::string& folder : folders) inFirstCluster[folder] = NamesWhollyIn(clusterBytesAt(image, clustersOf[folder][0]));
  auto expectPlace = [&](const std::string& name, const std::string& directory, const std::string& parent) {
    const std::string& folder = folderOf[name];
    if (inFirstCluster[folder].count(name)) {
      EXPECT_EQ(directory, parent + folder) << name;
      return;
    }
    std::set<std::string> places;
    for (const std::string& f : folders) places.insert(parent + f);
    EXPECT_TRUE(places.count(directory)) << name << " in " << directory;
  };

  {
    SCOPED_TRACE("deleted");
    const std::string deleted = scratch / "deleted.img";
    ASSERT_EQ(RunShell("cp --sparse=always " + img + " " + Quote(deleted)).status, 0);
    ASSERT_EQ(RunShell(Mtools("mdeltree -i " + Quote(deleted) + " ::/Top/Alpha ::/Top/Beta ::/Top/Gamma ::/Top/Delta")).status, 0);
    std::map<std::string, std::string> listed;  // name -> directory
    for (const Listed& f : ScanJson(scratch.path(), "scan --format json " + Quote(deleted))) {
      EXPECT_FALSE(listed.count(f.name)) << f.name << " listed twice";
      listed[f.name] = f.directory;
    }
    for (const auto& [name, folder] : folderOf) {
      ASSERT_TRUE(listed.count(name)) << name;
      expectPlace(name, listed[name], "\\Top\\");
    }
    const std::string to = scratch / "recovered-deleted";
    CliRun run = Cli(scratch.path(), "recover --to " + Quote(to) + " " + Quote(deleted));
    ASSERT_EQ(run.status, 0) << run.err;
    for (const auto& [name, bytes] : contents) {
      if (!listed.count(name)) continue;
      EXPECT_TRUE(ReadWholeFile(to + "/" + name) == bytes) << name;
    }

    // The oracle: every file fls lists in the deleted folders is ours too.
    const std::string fls = RunShell("fls -r -d -p " + Quote(deleted)).output;
    size_t flsListed = 0;
    for (const auto& [name, folder] : folderOf) {
      if (fls.find("Top/" + folder + "/" + name) == std::string::npos) continue;
      ++flsListed;
      EXPECT_TRUE(listed.count(name)) << name << " listed by fls";
    }
    EXPECT_LT(flsListed, listed.size());
  }

  {
    SCOPED_TRACE("quick-formatted");
    const std::string formatted = scratch / "formatted.img";
    ASSERT_EQ(RunShell("cp --sparse=always " + img + " " + Quote(formatted)).status, 0);
    ASSERT_TRUE(RunQuietly("mkfs.fat " + geometry + " -i 87654321 " + Quote(formatted)));
    // Delta's first cluster overwritten: the files whose short entries it
    // held are gone, and so is the name of one cut there whose short entry
    // lies in the next; the rest come back under the lost path with their names.
    const uint32_t deltaFirst = clustersOf["Delta"][0];
    const std::string deltaFirstBytes = clusterBytesAt(formatted, deltaFirst);
    const std::set<std::string> goneWithIt = NamesWhollyIn(deltaFirstBytes);
    const size_t shortEntriesGone = ShortEntriesIn(deltaFirstBytes);
    WriteBytes(formatted, offsetOf(deltaFirst), std::vector<uint8_t>(c.clusterBytes, 0xAB));
    const std::string method = "--method cluster --previous-format FAT" + std::to_string(c.bits) + " ";
    std::map<std::string, std::string> listed;
    for (const Listed& f : ScanJson(scratch.path(), "scan " + method + "--format json " + Quote(formatted))) {
      EXPECT_FALSE(listed.count(f.name)) << f.name << " listed twice";
      listed[f.name] = f.directory;
    }
    size_t deltaMissing = 0;
    for (const auto& [name, folder] : folderOf) {
      if (folder == "Delta") {
        if (!listed.count(name)) {
          ++deltaMissing;
          continue;
        }
        EXPECT_EQ(listed[name], "\\?") << name;
        continue;
      }
      ASSERT_TRUE(listed.count(name)) << name;
      // The root is gone: \Top's name with it; its folders keep theirs.
      expectPlace(name, listed[name], "\\?\\");
    }
    EXPECT_GE(deltaMissing, shortEntriesGone);
    EXPECT_LE(deltaMissing, shortEntriesGone + 1);
    for (const std::string& gone : goneWithIt) EXPECT_FALSE(listed.count(gone)) << gone;
    const std::string to = scratch / "recovered-formatted";
    CliRun run = Cli(scratch.path(), "recover " + method + "--to " + Quote(to) + " " + Quote(formatted));
    ASSERT_EQ(run.status, 0) << run.err;
    for (const auto& [name, bytes] : contents) {
      if (!listed.count(name)) continue;
      EXPECT_TRUE(ReadWholeFile(to + "/" + name) == bytes) << name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Matrix, GrownFolders,
                         ::testing::Values(GrownCase{12, 512}, GrownCase{12, 2048}, GrownCase{12, 8192},
                                           GrownCase{12, 32768}, GrownCase{16, 512}, GrownCase{16, 2048},
                                           GrownCase{16, 8192}, GrownCase{16, 32768}, GrownCase{32, 512},
                                           GrownCase{32, 4096}, GrownCase{32, 32768}),
                         [](const auto& info) {
                           return "Fat" + std::to_string(info.param.bits) + "Cluster" +
                                  std::to_string(info.param.clusterBytes);
                         });

}  // namespace

namespace {

// The deleted-file scan reads free clusters only where a folder's next
// cluster is looked for; a lost folder's later cluster met there (its first
// cluster overwritten) that no folder takes is listed under the lost path
// with its files' names. \Alpha fills its first cluster and ends in its
// second; \Beta, filled after it, goes on past its first cluster into a
// cluster that lies just after \Alpha's (within what \Alpha's search reads).
TEST(LostFolderCluster, ListedUnderTheLostPath) {
  if (!HaveTool("mcopy") || !HaveTool("mkfs.fat")) GTEST_SKIP() << "mtools or dosfstools missing";
  for (int bits : {12, 16, 32}) {
    SCOPED_TRACE(bits);
    ScratchDir scratch;
    const std::string image = scratch / "v.img";
    ASSERT_TRUE(RunQuietly("mkfs.fat -C -F " + std::to_string(bits) + " -s 1 -S 512 '" + image + "' " +
                           (bits == 32 ? "36000" : bits == 16 ? "8192" : "1440")));
    const std::string img = Quote(image);
    ASSERT_EQ(RunShell(Mtools("mmd -i " + img + " ::/Alpha ::/Beta")).status, 0);
    const std::string source = scratch / "source";
    RunShell("mkdir -p " + Quote(source));
    // Names of 14 to 18 characters: two long-name entries and the short one.
    std::map<std::string, std::string> contents;
    auto fill = [&](const std::string& folder, int count) {
      std::string batch;
      for (int i = 0; i < count; ++i) {
        const std::string name = folder + " note " + std::to_string(100 + i) + ".txt";
        const std::string bytes = name + " holds these words\r\n";
        WriteWholeFile(source + "/" + name, bytes);
        contents[name] = bytes;
        batch += " " + Quote(source + "/" + name);
      }
      ASSERT_EQ(RunShell(Mtools("mcopy -i " + img + batch + " ::/" + folder + "/")).status, 0);
    };
    fill("Alpha", 6);  // 2 slots for "." and "..", 3 a file: four in the first cluster, two in the second
    fill("Beta", 7);
    std::vector<uint32_t> beta;
    const std::string chain = RunShell(Mtools("mshowfat -i " + img + " ::/Beta")).output;
    const std::regex run(R"(<(\d+)(?:-(\d+))?>)");
    for (std::sregex_iterator it(chain.begin(), chain.end(), run), end; it != end; ++it) {
      for (uint32_t k = std::stoul((*it)[1]); k <= ((*it)[2].matched ? std::stoul((*it)[2]) : std::stoul((*it)[1])); ++k)
        beta.push_back(k);
    }
    ASSERT_EQ(beta.size(), 2u) << chain;
    ASSERT_EQ(RunShell(Mtools("mdeltree -i " + img + " ::/Alpha ::/Beta")).status, 0);
    const std::vector<uint8_t> boot = ReadBytes(image, 0, 512);
    const auto u16 = [&](size_t at) { return static_cast<uint32_t>(boot[at] | boot[at + 1] << 8); };
    const uint32_t sectorsPerFat = u16(0x16) ? u16(0x16) : u16(0x24) | u16(0x26) << 16;
    const uint64_t dataArea = (u16(0x0E) + uint64_t{boot[0x10]} * sectorsPerFat) * 512 + u16(0x11) * 32;
    WriteBytes(image, dataArea + uint64_t{beta[0] - 2} * 512, std::vector<uint8_t>(512, 0xAB));

    std::map<std::string, std::string> listed;
    size_t lost = 0;
    for (const Listed& f : ScanJson(scratch.path(), "scan --format json " + img)) {
      listed[f.name] = f.directory;
      if (f.directory == "\\?") ++lost;
    }
    for (int i = 0; i < 6; ++i) {
      const std::string name = "Alpha note " + std::to_string(100 + i) + ".txt";
      ASSERT_TRUE(listed.count(name)) << name;
      EXPECT_EQ(listed[name], "\\Alpha") << name;
    }
    // Beta's first four files went with its first cluster, and the long name
    // of the fifth, cut there: it comes back under its short name. The last
    // two are whole.
    for (int i = 0; i < 7; ++i) {
      const std::string name = "Beta note " + std::to_string(100 + i) + ".txt";
      if (i < 5) {
        EXPECT_FALSE(listed.count(name)) << name;
        continue;
      }
      ASSERT_TRUE(listed.count(name)) << name;
      EXPECT_EQ(listed[name], "\\?") << name;
    }
    EXPECT_EQ(lost, 3u);
    const std::string to = scratch / "recovered";
    CliRun recovered = Cli(scratch.path(), "recover --to " + Quote(to) + " " + img);
    ASSERT_EQ(recovered.status, 0) << recovered.err;
    for (const auto& [name, bytes] : contents) {
      if (!listed.count(name)) continue;
      EXPECT_TRUE(ReadWholeFile(to + "/" + name) == bytes) << name;
    }
  }
}

}  // namespace
