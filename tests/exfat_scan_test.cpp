// The exFAT deleted-file scan and recovery on the volume mkfs.exfat made and
// exfat-fuse wrote (samples/exfat.img), against its manifest (the bytes
// written) and The Sleuth Kit's fls/istat on the same image.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli_run_support.h"
#include "exfat/exfat_layout.h"
#include "sample_support.h"
#include "volume_test_support.h"

using namespace volume_test;

namespace {

struct Listed {
  std::string name, directory, condition, modified;
  int64_t size = -1;
};

// The JSON lines of `scan --format json`, by "directory\name" from the root.
std::map<std::string, Listed> ScanListing(const std::string& image, const ScratchDir& dir,
                                          const std::string& options = "") {
  const CliRun run = Cli(dir.path(), "scan --format json " + options + " '" + image + "'");
  EXPECT_EQ(run.status, 0) << run.err;
  std::map<std::string, Listed> listed;
  std::istringstream lines(run.out);
  std::string line;
  const std::regex field(R"re("(name|directory|condition|modified)":"((?:[^"\\]|\\.)*)"|"size":([0-9]+))re");
  while (std::getline(lines, line)) {
    Listed l;
    for (auto it = std::sregex_iterator(line.begin(), line.end(), field); it != std::sregex_iterator(); ++it) {
      const std::string key = (*it)[1];
      std::string value = (*it)[2];
      value = std::regex_replace(value, std::regex(R"(\\\\)"), "\\");
      if (key == "name") l.name = value;
      else if (key == "directory") l.directory = value;
      else if (key == "condition") l.condition = value;
      else if (key == "modified") l.modified = value;
      else if ((*it)[3].matched) l.size = std::stoll((*it)[3]);
    }
    // "D:\Documents" -> "\Documents\name"; the root "D:\" -> "\name".
    std::string folder = l.directory.size() > 2 ? l.directory.substr(2) : "\\";
    if (folder.back() != '\\') folder += '\\';
    listed[folder + l.name] = l;
  }
  return listed;
}

// fls -r -d: the deleted names with their paths, "\a\b".
std::set<std::string> FlsDeleted(const std::string& image) {
  std::set<std::string> names;
  std::istringstream lines(Capture("fls -r -d -p '" + image + "'"));
  std::string line;
  while (std::getline(lines, line)) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos || line.rfind("r/r", 0) != 0) continue;
    names.insert("\\" + std::regex_replace(line.substr(tab + 1), std::regex("/"), "\\"));
  }
  return names;
}

class ExfatSample : public ::testing::Test {
 protected:
  const std::string image_ = SamplePath("exfat.img");
  const SampleManifest manifest_ = LoadSampleManifest("exfat");
  ScratchDir dir_;
};

// Every deleted file of the manifest is listed under its whole name in its
// folder with its exact size and time; no live file of a live folder is.
TEST_F(ExfatSample, ListsEveryDeletedFileWithNameFolderAndSize) {
  const std::map<std::string, Listed> listed = ScanListing(image_, dir_);
  size_t deleted = 0;
  for (const SampleFile& f : manifest_.files) {
    if (f.dir) continue;
    SCOPED_TRACE(f.path);
    const auto it = listed.find(f.path);
    if (!f.deleted) {
      EXPECT_EQ(it, listed.end());
      continue;
    }
    ++deleted;
    ASSERT_NE(it, listed.end());
    EXPECT_EQ(it->second.size, f.size);
    EXPECT_EQ(it->second.modified + "Z", f.mtime);
  }
  EXPECT_EQ(listed.size(), deleted);
}

TEST_F(ExfatSample, SameDeletedFilesAsFls) {
  const std::set<std::string> fls = FlsDeleted(image_);
  if (fls.empty()) GTEST_SKIP() << "fls (The Sleuth Kit) is not installed or does not read exFAT";
  std::set<std::string> ours;
  for (const auto& [path, l] : ScanListing(image_, dir_)) ours.insert(path);
  EXPECT_EQ(ours, fls);
}

TEST_F(ExfatSample, Conditions) {
  const std::map<std::string, Listed> listed = ScanListing(image_, dir_);
  const std::map<std::string, std::string> expected = {
      {"\\contiguous.bin", "Good"},           // NoFatChain, its clusters free
      {"\\chained.bin", "Good"},              // FAT chain still linked, clusters free
      {"\\fragmented.bin", "Poor"},           // chain cleared by the driver
      {"\\Documents\\empty.txt", "Poor"},     // size 0, as on FAT
      {"\\Documents\\Archive\\2022\\taxes.bin", "Good"},
  };
  for (const auto& [path, condition] : expected) {
    ASSERT_TRUE(listed.count(path)) << path;
    EXPECT_EQ(listed.at(path).condition, condition) << path;
  }
}

// Recovery gives back the bytes written of every file whose clusters still
// hold them; chained.bin is fragmented (istat lists its sectors out of
// order) and comes back through its chain.
TEST_F(ExfatSample, RecoversIntactFilesByteExact) {
  const std::string to = dir_ / "out";
  const CliRun run = Cli(dir_.path(), "recover --to '" + to + "' '" + image_ + "'");
  ASSERT_EQ(run.status, 0) << run.err;
  size_t checked = 0;
  for (const SampleFile& f : manifest_.files) {
    if (f.dir || !f.deleted) continue;
    SCOPED_TRACE(f.path);
    const std::string name = f.path.substr(f.path.rfind('\\') + 1);
    const std::string bytes = ReadWholeFile(to + "/" + name);
    EXPECT_EQ(static_cast<int64_t>(bytes.size()), f.size);
    if (f.intact) {
      EXPECT_EQ(Sha256Hex(bytes), f.sha256);
      ++checked;
    } else {
      EXPECT_NE(Sha256Hex(bytes), f.sha256);  // the consecutive clusters hold another file
    }
  }
  EXPECT_GE(checked, 9u);

  const std::string istat = Capture("fls -r -d '" + image_ + "' | grep chained.bin");
  const std::smatch m = [&] {
    std::smatch match;
    std::regex_search(istat, match, std::regex(R"(\* ([0-9]+):)"));
    return match;
  }();
  if (m.empty()) GTEST_SKIP() << "fls does not list chained.bin";
  std::istringstream sectors(Capture("istat '" + image_ + "' " + m[1].str() + " | sed -n '/^Sectors:/,$p' | tail -n +2"));
  std::vector<int64_t> list;
  int64_t s;
  while (sectors >> s) list.push_back(s);
  bool fragmented = false;
  for (size_t i = 1; i < list.size(); ++i) fragmented |= list[i] != list[i - 1] + 1;
  EXPECT_TRUE(fragmented) << "chained.bin is expected to lie in two fragments";
}

// A deleted set whose checksum no longer matches (a name letter changed on
// disk) is still listed, under the damaged name, and rated no better than Poor.
TEST_F(ExfatSample, SetWithBadChecksumIsPoor) {
  std::vector<uint8_t> bytes = ReadBytes(image_);
  const std::u16string target = u"contiguous.bin";
  size_t at = std::string::npos;
  for (size_t i = 0; i + 64 < bytes.size(); i += 32) {
    if (bytes[i] != (exfat::kTypeFileName & 0x7F)) continue;
    bool same = true;
    for (size_t u = 0; u < target.size() && same; ++u) same = le16(ByteSpan(bytes), i + 2 + 2 * u) == target[u];
    if (same) {
      at = i;
      break;
    }
  }
  ASSERT_NE(at, std::string::npos);
  bytes[at + 2] = 'k';  // "kontiguous.bin"
  WriteBytes(dir_ / "bad.img", bytes);
  const std::map<std::string, Listed> listed = ScanListing(dir_ / "bad.img", dir_);
  ASSERT_TRUE(listed.count("\\kontiguous.bin"));
  EXPECT_EQ(listed.at("\\kontiguous.bin").condition, "Poor");
}

// Patterns and folders: a pattern lists only what matches; the files of a
// deleted folder carry its whole path.
TEST_F(ExfatSample, PatternAndDeletedFolders) {
  const CliRun run = Cli(dir_.path(), "scan --pattern '*.txt' '" + image_ + "'");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(std::regex_search(run.out, std::regex(R"(notes\.txt\t[C-Z]:\\Documents\\Archive\t)"))) << run.out;
  EXPECT_EQ(run.out.find(".bin"), std::string::npos) << run.out;
  EXPECT_NE(ScanListing(image_, dir_).count("\\Documents\\Archive\\2022\\taxes.bin"), 0u);
}

}  // namespace

namespace {

size_t ListedCount(const std::string& out) {
  size_t n = 0;
  for (size_t at = out.find("?.jpg\t"); at != std::string::npos; at = out.find("?.jpg\t", at + 1)) ++n;
  return n;
}

// A FAT32 card (512-byte clusters) quick-formatted as exFAT (4 KiB clusters):
// its pictures are found only when the former file system is declared, since
// the old clusters do not start where the new ones do; then all four.
TEST(ExfatOverFat32, PicturesOfTheFormerFat32AreFound) {
  ScratchDir dir;
  const std::string image = SamplePath("exfat-over-fat32.img");
  const CliRun declared = Cli(dir.path(), "scan --method pictures --previous-format FAT32 '" + image + "'");
  ASSERT_EQ(declared.status, 0) << declared.err;
  EXPECT_EQ(ListedCount(declared.out), 4u) << declared.out;
  const CliRun present = Cli(dir.path(), "scan --method pictures '" + image + "'");
  EXPECT_LT(ListedCount(present.out), 4u) << present.out;
}

}  // namespace
