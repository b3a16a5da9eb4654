// Whole-disk and card images, end to end through quorvel-cli: disks
// partitioned by sfdisk (MBR with primary, extended and logical partitions;
// GPT behind its protective MBR; a card with one FAT32 partition at 4 MiB)
// around the sample volumes. `drives` lists every partition, `scan` lists
// exactly what each partition's own image lists, in order and numbered across
// them, `--partition N` one of them, and `recover` brings the same bytes. The
// Sleuth Kit (mmls, fls -o) agrees on where the partitions lie and what they hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli_run_support.h"
#include "tests/platform_support.h"
#include "tests/recover_test_support.h"
#include "ui/human_size.h"
#include "tests/sample_support.h"

namespace {

using namespace recover_test;

struct Part {
  const char* sample;     // the volume written into the partition (samples/NAME.img)
  int number;             // its number as the system gives it (5 and up: logical)
  int64_t start, sectors; // in 512-byte sectors
  const char* fileSystem; // what `drives` shows
  const char* tskType;    // fls -f (its own guess fails at an offset into these disks)
};

struct Disk {
  const char* what;
  std::string layout;  // sfdisk's input
  int64_t sectors;
  std::vector<Part> parts;
};

const std::vector<Disk>& Disks() {
  static const std::vector<Disk> disks = {
      {"MBR: FAT32, NTFS, a logical FAT16 in an extended partition",
       "label: dos\nstart=2048, size=16384, type=c\nstart=20480, size=16384, type=7\n"
       "start=38912, size=20480, type=5\nstart=40960, size=16384, type=6\n",
       60000,
       {{"fat32", 1, 2048, 16384, "FAT32", "fat32"}, {"ntfs", 2, 20480, 16384, "NTFS", "ntfs"},
        {"fat16", 5, 40960, 16384, "FAT", "fat16"}}},
      {"GPT: NTFS and FAT32",
       "label: gpt\nstart=2048, size=16384, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n"
       "start=20480, size=16384, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n",
       41000,
       {{"ntfs", 1, 2048, 16384, "NTFS", "ntfs"}, {"fat32", 2, 20480, 16384, "FAT32", "fat32"}}},
      {"card: one FAT32 partition at 4 MiB", "label: dos\nstart=8192, size=16384, type=c\n", 24576,
       {{"fat32-card", 1, 8192, 16384, "FAT32", "fat32"}}},
  };
  return disks;
}

// Makes the disk image: the table by sfdisk, each sample copied into its partition.
bool MakeDisk(const Disk& disk, const std::string& image) {
  std::string command = "truncate -s " + std::to_string(disk.sectors * 512) + " " + Quote(image) +
                        " && printf '%s' " + Quote(disk.layout) + " | sfdisk -q " + Quote(image);
  for (const Part& p : disk.parts)
    command += " && dd if=" + Quote(SamplePath(std::string(p.sample) + ".img")) + " of=" + Quote(image) +
               " bs=512 seek=" + std::to_string(p.start) + " conv=notrunc status=none";
  return RunQuietly(command);
}

// The listing with every drive letter of a path ("\tD:\") made "X:".
std::string WithoutLetters(const std::string& listing) {
  return std::regex_replace(listing, std::regex("\t[C-Z]:\\\\"), "\tX:\\");
}

// The partitions mmls finds: start sector -> length, for the data ones.
std::map<int64_t, int64_t> MmlsPartitions(const std::string& image) {
  std::map<int64_t, int64_t> found;
  std::istringstream in(RunShell("mmls " + Quote(image)).output);
  const std::regex row(R"(^\d+:\s+(\d+|\d+:\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s*(.*)$)");
  std::string line;
  while (std::getline(in, line)) {
    std::smatch m;
    if (std::regex_match(line, m, row)) found[std::stoll(m[2])] = std::stoll(m[4]);
  }
  return found;
}

// Deleted files fls finds in the partition at `start`, as our paths ('\', '?' as '_').
std::multiset<std::string> FlsDeleted(const std::string& image, const Part& part) {
  std::multiset<std::string> files;
  std::istringstream in(
      RunShell("fls -f " + std::string(part.tskType) + " -o " + std::to_string(part.start) + " -r -d -p " + Quote(image))
          .output);
  std::string line;
  while (std::getline(in, line)) {
    const size_t star = line.find(" * "), tab = line.find(":\t");
    if (star == std::string::npos || tab == std::string::npos) continue;
    const std::string kind = line.substr(0, star);
    if (kind != "r/r" && kind != "-/r") continue;
    std::string path = line.substr(tab + 2);
    if (path.rfind("$OrphanFiles", 0) == 0 || path.find(':') != std::string::npos) continue;
    for (char& c : path) c = c == '/' ? '\\' : c;
    files.insert(path);
  }
  return files;
}

// Our listing's entries in that form.
std::multiset<std::string> ListedPaths(const std::string& listing) {
  std::multiset<std::string> paths;
  std::istringstream in(listing);
  std::string line;
  while (std::getline(in, line)) {
    const size_t tab = line.find('\t'), tab2 = line.find('\t', tab + 1);
    if (tab == std::string::npos || tab2 == std::string::npos) continue;
    std::string directory = line.substr(tab + 4, tab2 - tab - 4);  // after "X:\"
    if (!directory.empty() && directory.back() == '\\') directory.pop_back();
    std::string path = (directory.empty() ? "" : directory + "\\") + line.substr(0, tab);
    for (char& c : path) c = c == '?' ? '_' : c;
    paths.insert(path);
  }
  return paths;
}

// The SHA-256 of every file under `dir`, sorted.
std::multiset<std::string> HashesUnder(const std::string& dir) {
  std::multiset<std::string> hashes;
  // Every file recovered, the recovery's manifest aside.
  std::istringstream in(
      RunShell("find " + Quote(dir) + " -type f ! -name recovery.json -exec sha256sum {} + | cut -d' ' -f1").output);
  for (std::string line; std::getline(in, line);) hashes.insert(line);
  return hashes;
}

bool HaveTools() {
  return HaveTool("sfdisk") && HaveTool("mmls") && HaveTool("fls") && HaveTool("sha256sum");
}

}  // namespace

// Every partition is a drive of its own, in the order of its number, with
// its file system, size and "SOURCE partition N"; mmls finds the same places.
TEST(PartitionedDisk, DrivesListsEveryPartition) {
  if (!HaveTools()) GTEST_SKIP() << "sfdisk or The Sleuth Kit missing";
  for (const Disk& disk : Disks()) {
    SCOPED_TRACE(disk.what);
    ScratchDir scratch;
    const std::string image = scratch / "disk.img";
    ASSERT_TRUE(MakeDisk(disk, image));
    const std::map<int64_t, int64_t> mmls = MmlsPartitions(image);
    for (const Part& p : disk.parts) {
      ASSERT_TRUE(mmls.count(p.start)) << "mmls has no partition at " << p.start;
      EXPECT_EQ(mmls.at(p.start), p.sectors);
    }

    const CliRun run = Cli(scratch.path(), "drives " + Quote(image));
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);)
      if (line.find(image) != std::string::npos) lines.push_back(line);
    // Each partition, then the space outside them (sector 0, the table's,
    // aside), which only the picture rescue reads.
    ASSERT_EQ(lines.size(), disk.parts.size() + 1) << run.out;
    int64_t outside = (disk.sectors - 1) * 512;
    for (const Part& p : disk.parts) outside -= p.sectors * 512;
    const std::string& rest = lines.back();
    EXPECT_EQ(rest[0], lines[lines.size() - 2][0] + 1) << rest;
    EXPECT_NE(rest.find(" RAW "), std::string::npos) << rest;
    EXPECT_NE(rest.find(" " + HumanSizeText(static_cast<uint64_t>(outside)) + " "), std::string::npos) << rest;
    EXPECT_EQ(rest.substr(rest.size() - image.size() - 20), image + " unpartitioned space");
    lines.pop_back();
    for (size_t i = 0; i < lines.size(); ++i) {
      const Part& p = disk.parts[i];
      SCOPED_TRACE(lines[i]);
      if (i > 0) {
        EXPECT_EQ(lines[i][0], lines[i - 1][0] + 1);
      }
      EXPECT_NE(lines[i].find(std::string(" ") + p.fileSystem + " "), std::string::npos);
      EXPECT_NE(lines[i].find(" 8 MB "), std::string::npos);
      EXPECT_EQ(lines[i].substr(lines[i].size() - image.size() - 12), image + " partition " + std::to_string(p.number));
    }
  }
}

// `scan` lists each partition exactly as the partition's own image lists it,
// in order, one list numbered across them; every deleted file fls finds at
// the partition's offset is in it; `--partition N` lists partition N alone
// and a number the table does not have is refused.
TEST(PartitionedDisk, ScanListsWhatEachPartitionsImageLists) {
  if (!HaveTools()) GTEST_SKIP() << "sfdisk or The Sleuth Kit missing";
  for (const Disk& disk : Disks()) {
    SCOPED_TRACE(disk.what);
    ScratchDir scratch;
    const std::string image = scratch / "disk.img";
    ASSERT_TRUE(MakeDisk(disk, image));
    const CliRun whole = Cli(scratch.path(), "scan " + Quote(image));
    ASSERT_EQ(whole.status, 0) << whole.err;
    EXPECT_EQ(whole.err.find("Internal"), std::string::npos) << whole.err;

    std::string expected;
    for (const Part& p : disk.parts) {
      SCOPED_TRACE(p.sample);
      const CliRun own = Cli(scratch.path(), "scan " + Quote(SamplePath(std::string(p.sample) + ".img")));
      ASSERT_EQ(own.status, 0) << own.err;
      ASSERT_FALSE(own.out.empty());
      expected += own.out;
      const CliRun one = Cli(scratch.path(), "scan --partition " + std::to_string(p.number) + " " + Quote(image));
      EXPECT_EQ(one.status, 0) << one.err;
      EXPECT_EQ(WithoutLetters(one.out), WithoutLetters(own.out));
      const std::multiset<std::string> ours = ListedPaths(one.out);
      const std::multiset<std::string> fls = FlsDeleted(image, p);
      EXPECT_FALSE(fls.empty());
      for (const std::string& path : fls) EXPECT_EQ(ours.count(path), fls.count(path)) << path << " (fls)";
    }
    EXPECT_EQ(WithoutLetters(whole.out), WithoutLetters(expected));
    const std::string count = std::to_string(std::count(expected.begin(), expected.end(), '\n')) + " files found on ";
    EXPECT_NE(whole.err.find(count), std::string::npos) << whole.err;

    const CliRun missing = Cli(scratch.path(), "scan --partition 9 " + Quote(image));
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(missing.err.find("has no partition 9"), std::string::npos) << missing.err;
  }
}

// `recover` of a whole disk brings exactly the bytes the recoveries from its
// partitions' own images bring.
TEST(PartitionedDisk, RecoverBringsTheBytesOfEachPartition) {
  if (!HaveTools()) GTEST_SKIP() << "sfdisk or The Sleuth Kit missing";
  for (const Disk& disk : Disks()) {
    SCOPED_TRACE(disk.what);
    ScratchDir scratch;
    const std::string image = scratch / "disk.img";
    ASSERT_TRUE(MakeDisk(disk, image));
    std::multiset<std::string> expected;
    for (const Part& p : disk.parts) {
      const std::string to = scratch / (std::string("own-") + p.sample);
      const CliRun own = Cli(scratch.path(), "recover --to " + Quote(to) + " " +
                                                 Quote(SamplePath(std::string(p.sample) + ".img")));
      ASSERT_EQ(own.status, 0) << own.err;
      const std::multiset<std::string> hashes = HashesUnder(to);
      expected.insert(hashes.begin(), hashes.end());
    }
    ASSERT_FALSE(expected.empty());
    const CliRun run = Cli(scratch.path(), "recover --to " + Quote(scratch / "disk") + " " + Quote(image));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(HashesUnder(scratch / "disk"), expected);

    // The disk's saved scan: each partition's entries found on it again.
    const CliRun list = Cli(scratch.path(), "scan --format json --output " + Quote(scratch / "disk.json") + " " + Quote(image));
    ASSERT_EQ(list.status, 0) << list.err;
    const CliRun from = Cli(scratch.path(), "recover --from " + Quote(scratch / "disk.json") + " --to " +
                                                Quote(scratch / "from") + " " + Quote(image));
    ASSERT_EQ(from.status, 0) << from.err;
    EXPECT_EQ(HashesUnder(scratch / "from"), expected);
  }
}
