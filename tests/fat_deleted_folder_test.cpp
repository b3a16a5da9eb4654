// Deleted FAT folders longer than one cluster, and folders written by macOS,
// end to end through quorvel-cli on volumes made by mkfs.fat and mtools: every
// file of the folder is listed and recovered byte for byte, and a cluster that
// now holds other data adds nothing to the list.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/cli_run_support.h"
#include "tests/platform_support.h"
#include "tests/recover_test_support.h"
#include "tests/scan_test_support.h"

namespace {

// A directory without its drive ("C:"): the image gets the first free letter,
// which a loop device of this machine may have taken.
std::string WithoutDrive(const std::string& directory) {
  return directory.size() >= 2 && directory[1] == ':' ? directory.substr(2) : directory;
}

using namespace recover_test;

struct Listed {
  std::string name;
  std::string directory;
  uint64_t size = 0;
  std::string condition;
};

// The entries of `quorvel-cli scan --format json` (names and directories here are plain ASCII).
std::vector<Listed> ScanJson(const std::string& scratch, const std::string& image) {
  CliRun run = Cli(scratch, "scan --format json " + Quote(image));
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<Listed> listed;
  const std::regex line(
      R"re(\{"name":"([^"]*)","directory":"([^"]*)","size":(\d+),"modified":[^,]*,.*?"condition":"([^"]*)")re");
  for (std::sregex_iterator it(run.out.begin(), run.out.end(), line), end; it != end; ++it) {
    Listed f;
    f.name = (*it)[1];
    f.directory = std::regex_replace((*it)[2].str(), std::regex(R"(\\\\)"), "\\");
    // The JSON list ends every directory in '\'; the listing here is the scan's.
    if (f.directory.size() > 3 && f.directory.back() == '\\') f.directory.pop_back();
    f.size = std::stoull((*it)[3]);
    f.condition = (*it)[4];
    listed.push_back(f);
  }
  return listed;
}

std::string Mtools(const std::string& command) { return "MTOOLS_SKIP_CHECK=1 " + command; }

// The clusters of the directory or file at `path` (no leading '/'), as The Sleuth Kit lists its sectors.
std::vector<uint32_t> ClustersOf(const FatImage& fat, const std::string& path) {
  const std::string inode =
      RunShell("fls -r -p " + Quote(fat.path()) + " | awk -F'\\t' '$2==\"" + path + "\" {split($1,a,\" \"); print a[2]+0}' | tr -d '\\n'")
          .output;
  const std::string sectors =
      RunShell("istat " + Quote(fat.path()) + " " + inode + " | sed -n '/^Sectors:/,$p' | tail -n +2").output;
  std::vector<uint32_t> clusters;
  const std::regex number(R"(\d+)");
  for (std::sregex_iterator it(sectors.begin(), sectors.end(), number), end; it != end; ++it) {
    const uint64_t byte = std::stoull(it->str()) * fat.bytesPerSector;
    const uint32_t cluster = static_cast<uint32_t>((byte - fat.fileArea) / fat.bytesPerCluster + 2);
    if (clusters.empty() || clusters.back() != cluster) clusters.push_back(cluster);
  }
  return clusters;
}

// Writes `count` files with long names (four entries each) into `folder` with
// one mcopy, so that the folder's clusters lie between the files' data.
std::map<std::string, std::string> FillFolder(const FatImage& fat, const std::string& source,
                                              const std::string& folder, const std::string& prefix, int count) {
  std::map<std::string, std::string> written;
  std::string files;
  for (int i = 0; i < count; ++i) {
    const std::string name = prefix + " number " + std::to_string(1000 + i) + " of the folder.txt";
    std::string content;
    for (int line = 0; content.size() < static_cast<size_t>(60 + (i * 377) % 1400); ++line)
      content += name + " line " + std::to_string(line) + "\r\n";
    WriteWholeFile(source + "/" + name, content);
    written[name] = content;
    files += " " + Quote(source + "/" + name);
  }
  EXPECT_EQ(RunShell(Mtools("mcopy -i " + Quote(fat.path()) + files + " ::/" + folder + "/")).status, 0);
  return written;
}

// A volume whose root begins with the empty directory \TRASHES (a short
// name: no long-name entry before it), then \Keep with one file, \Other with
// `others` files and \Folder with `count` files.
struct FolderVolume {
  FolderVolume(const ScratchDir& scratch, int bits, int count, int others = 0)
      : fat(scratch / ("fat" + std::to_string(bits) + ".img"), bits, bits == 12 ? 1440 : bits == 16 ? 8192 : 40000) {
    const std::string source = scratch / "source";
    RunShell("mkdir -p " + Quote(source));
    WriteWholeFile(source + "/kept.txt", "kept\r\n");
    const std::string img = Quote(fat.path());
    EXPECT_EQ(RunShell(Mtools("mmd -i " + img + " ::/TRASHES ::/Keep ::/Other ::/Folder")).status, 0);
    EXPECT_EQ(RunShell(Mtools("mcopy -i " + img + " " + Quote(source + "/kept.txt") + " ::/Keep/")).status, 0);
    if (others > 0) FillFolder(fat, source, "Other", "Other file", others);
    sources = FillFolder(fat, source, "Folder", "Document", count);
    folderClusters = ClustersOf(fat, "Folder");
  }

  void DeleteFolder() { EXPECT_EQ(RunShell(Mtools("mdeltree -i " + Quote(fat.path()) + " ::/Folder")).status, 0); }

  FatImage fat;
  std::map<std::string, std::string> sources;  // name -> content
  std::vector<uint32_t> folderClusters;        // before the deletion
};

struct FolderCase {
  int bits;
  int files;
  size_t clusters;  // of the folder
};

class DeletedFolder : public ::testing::TestWithParam<FolderCase> {};

TEST_P(DeletedFolder, EveryFileIsListedAndRecoveredWhole) {
  const FolderCase c = GetParam();
  if (!HaveTool("mcopy") || !HaveTool("istat")) GTEST_SKIP() << "mtools or The Sleuth Kit missing";
  ScratchDir scratch;
  FolderVolume volume(scratch, c.bits, c.files);
  ASSERT_EQ(volume.folderClusters.size(), c.clusters);
  volume.DeleteFolder();

  std::map<std::string, uint64_t> listed;
  for (const Listed& f : ScanJson(scratch.path(), volume.fat.path())) {
    EXPECT_EQ(WithoutDrive(f.directory), "\\Folder") << f.name;
    EXPECT_EQ(f.condition, "Good") << f.name;
    listed[f.name] = f.size;
  }
  ASSERT_EQ(listed.size(), volume.sources.size());
  for (const auto& [name, content] : volume.sources) EXPECT_EQ(listed[name], content.size()) << name;

  const std::string to = scratch / "recovered";
  CliRun run = Cli(scratch.path(), "recover --to " + Quote(to) + " " + Quote(volume.fat.path()));
  ASSERT_EQ(run.status, 0) << run.err;
  for (const auto& [name, content] : volume.sources) EXPECT_TRUE(ReadWholeFile(to + "/" + name) == content) << name;
}

INSTANTIATE_TEST_SUITE_P(Sizes, DeletedFolder,
                         ::testing::Values(FolderCase{12, 6, 2}, FolderCase{12, 18, 5}, FolderCase{12, 158, 40},
                                           FolderCase{16, 6, 2}, FolderCase{16, 18, 5}, FolderCase{16, 158, 40},
                                           FolderCase{32, 6, 2}, FolderCase{32, 18, 5}, FolderCase{32, 158, 40}),
                         [](const auto& info) {
                           return "Fat" + std::to_string(info.param.bits) + "Clusters" +
                                  std::to_string(info.param.clusters);
                         });

// After the deletion a new file (in \Keep, so that the root's deleted entries
// stay as they are) takes the folder's second cluster (FAT32 allocates from
// the FSInfo hint, set here to the cluster before it): in use by that file,
// or freed again with its data. The worst data to find there
// are directory entries that could go on from the first cluster: the new file
// is a copy of \Other's second cluster. Only the entries of the first cluster
// are listed, and nothing of what the second cluster holds now.
TEST(DeletedFolder, SecondClusterNowHoldsOtherData) {
  if (!HaveTool("mcopy") || !HaveTool("istat")) GTEST_SKIP() << "mtools or The Sleuth Kit missing";
  for (bool freedAgain : {false, true}) {
    SCOPED_TRACE(freedAgain ? "freed again" : "in use");
    ScratchDir scratch;
    FolderVolume volume(scratch, 32, 6, 6);
    ASSERT_EQ(volume.folderClusters.size(), 2u);
    const std::vector<uint32_t> other = ClustersOf(volume.fat, "Other");
    ASSERT_EQ(other.size(), 2u);
    volume.DeleteFolder();
    const uint32_t second = volume.folderClusters[1];
    WriteBytes(volume.fat.path(), volume.fat.bytesPerSector + 0x1EC,
               {static_cast<uint8_t>(second - 1), static_cast<uint8_t>((second - 1) >> 8), 0, 0});
    const std::vector<uint8_t> entries = ReadBytes(volume.fat.path(), volume.fat.Offset(other[1]), volume.fat.bytesPerCluster);
    WriteWholeFile(scratch / "new.bin", std::string(entries.begin(), entries.end()));
    const std::string img = Quote(volume.fat.path());
    ASSERT_EQ(RunShell(Mtools("mcopy -i " + img + " " + Quote(scratch / "new.bin") + " ::/Keep/NEW.BIN")).status, 0);
    ASSERT_EQ(ClustersOf(volume.fat, "Keep/NEW.BIN"), std::vector<uint32_t>{second});
    if (freedAgain) {
      ASSERT_EQ(RunShell(Mtools("mdel -i " + img + " ::/Keep/NEW.BIN")).status, 0);
    }

    std::vector<std::string> names;
    for (const Listed& f : ScanJson(scratch.path(), volume.fat.path())) {
      EXPECT_EQ(f.name.find("Other file"), std::string::npos) << f.name << " in " << f.directory;
      if (WithoutDrive(f.directory) == "\\Folder") names.push_back(f.name);
    }
    // "." and ".." and three files of four entries fill the first cluster's 16 slots but two.
    EXPECT_EQ(names, (std::vector<std::string>{"Document number 1000 of the folder.txt",
                                               "Document number 1001 of the folder.txt",
                                               "Document number 1002 of the folder.txt"}));
  }
}

// macOS writes its directories' "." entry with the archive and hidden bits
// beside the directory bit (0x32); such a folder, deleted or live, and a root
// whose first entry carries them, are scanned like any other.
TEST(MacOsFolder, DotEntryWithArchiveAndHiddenBits) {
  if (!HaveTool("mcopy") || !HaveTool("istat")) GTEST_SKIP() << "mtools or The Sleuth Kit missing";
  for (int bits : {12, 16, 32}) {
    SCOPED_TRACE(bits);
    ScratchDir scratch;
    FolderVolume volume(scratch, bits, 3);
    const std::string img = Quote(volume.fat.path());
    // A deleted file inside the live \Keep, whose "." is made as macOS makes it.
    ASSERT_EQ(RunShell(Mtools("mcopy -i " + img + " " + Quote(scratch / "source/kept.txt") + " '::/Keep/gone for good.txt'")).status, 0);
    ASSERT_EQ(RunShell(Mtools("mdel -i " + img + " '::/Keep/gone for good.txt'")).status, 0);
    volume.DeleteFolder();
    for (const char* folder : {"Folder", "Keep"}) {
      const uint32_t first = folder == std::string("Folder") ? volume.folderClusters[0] : ClustersOf(volume.fat, "Keep")[0];
      WriteBytes(volume.fat.path(), volume.fat.Offset(first) + 11, {0x32});
    }

    std::map<std::string, std::string> listed;  // name -> directory
    for (const Listed& f : ScanJson(scratch.path(), volume.fat.path())) listed[f.name] = f.directory;
    EXPECT_EQ(listed.size(), 4u);
    EXPECT_EQ(WithoutDrive(listed["gone for good.txt"]), "\\Keep");
    for (const auto& entry : volume.sources) EXPECT_EQ(WithoutDrive(listed[entry.first]), "\\Folder") << entry.first;

    // The root's first entry (\TRASHES) with the same bits: the root is still scanned.
    const uint64_t root = bits == 32 ? volume.fat.Offset(2)
                                     : static_cast<uint64_t>(volume.fat.reserved + volume.fat.fats * volume.fat.sectorsPerFat) *
                                           volume.fat.bytesPerSector;
    const std::vector<uint8_t> firstEntry = ReadBytes(volume.fat.path(), root, 12);
    ASSERT_EQ(std::string(firstEntry.begin(), firstEntry.begin() + 11), "TRASHES    ");
    WriteBytes(volume.fat.path(), root + 11, {0x32});
    EXPECT_EQ(ScanJson(scratch.path(), volume.fat.path()).size(), 4u);
  }
}

}  // namespace
