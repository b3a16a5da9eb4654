// A disk image cut short: files whose clusters lie past its end. Made with
// mkfs.fat and mtools, and with mkntfs and ntfscp (deleted the way Windows
// deletes, scripts/samples/ntfs_mark_deleted.py), then truncated in the middle
// of the second file: the file before the cut comes back whole, the one
// across it ends where the image ends, the one after it comes back empty, and
// the two are rated Hopeless; no internal-error box on the way.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "tests/cli_run_support.h"
#include "tests/platform_support.h"
#include "tests/recover_test_support.h"

namespace {

using namespace recover_test;

// Three files with long names (a deleted FAT entry keeps them whole).
const char* const kNames[] = {"file number one.bin", "file number two.bin", "file number three.bin"};

std::string Content(const std::string& seed, size_t size) {
  std::string data;
  for (int line = 0; data.size() < size; ++line) data += seed + " line " + std::to_string(line) + "\n";
  data.resize(size);
  return data;
}

// Scans the cut image: the line of each file in `names` (before the cut,
// across it, after it) in the saved-list output must hold its condition; then
// recovers each by its entry number and returns what was written.
std::vector<std::string> ScanAndRecover(const ScratchDir& scratch, const std::string& image,
                                        const std::vector<std::string>& names) {
  const char* const conditions[] = {"Good", "Hopeless", "Hopeless"};
  CliRun scan = Cli(scratch.path(), "scan " + Quote(image));
  EXPECT_EQ(scan.status, 0) << scan.err;
  std::vector<std::string> recovered;
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(names[i]);
    const size_t at = scan.out.find(names[i] + "\t");
    EXPECT_NE(at, std::string::npos) << scan.out;
    if (at == std::string::npos) return recovered;
    const size_t end = scan.out.find('\n', at);
    EXPECT_NE(scan.out.substr(at, end - at).find("\t" + std::string(conditions[i]) + "\t"), std::string::npos)
        << scan.out.substr(at, end - at);
    // The entry number is the line's index.
    const int index = static_cast<int>(std::count(scan.out.begin(), scan.out.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
    const std::string to = scratch / ("out" + std::to_string(i));
    CliRun recover = Cli(scratch.path(), "recover --entry " + std::to_string(index) + " --to " + Quote(to) + " " + Quote(image));
    EXPECT_EQ(recover.status, 0) << recover.err;
    EXPECT_EQ(recover.err.find("Internal"), std::string::npos) << recover.err;
    recovered.push_back(ReadWholeFile(to + "/" + names[i]));
  }
  return recovered;
}

TEST(CutShortImage, FatFilesEndWhereTheImageEnds) {
  if (!HaveTool("mcopy") || !HaveTool("istat")) GTEST_SKIP() << "mtools or The Sleuth Kit missing";
  for (int bits : {12, 16, 32}) {
    SCOPED_TRACE(bits);
    ScratchDir scratch;
    FatImage fat(scratch / "cut.img", bits, bits == 12 ? 1440 : bits == 16 ? 8192 : 40000);
    const size_t sizes[] = {bits == 12 ? 200000u : 1000000u, bits == 12 ? 300000u : 2000000u, 150000u};
    std::string contents[3];
    for (int i = 0; i < 3; ++i) {
      contents[i] = Content(kNames[i], sizes[i]);
      WriteWholeFile(scratch / kNames[i], contents[i]);
      ASSERT_EQ(RunShell("MTOOLS_SKIP_CHECK=1 mcopy -i " + Quote(fat.path()) + " " + Quote(scratch / kNames[i]) +
                         " '::/" + kNames[i] + "'").status,
                0);
    }
    // Where the second file starts, in clusters, as The Sleuth Kit reads it.
    const std::string inode =
        RunShell("fls " + Quote(fat.path()) + " | awk -F'\\t' '$2==\"" + std::string(kNames[1]) + "\" {split($1,a,\" \"); print a[2]+0}' | tr -d '\\n'").output;
    std::smatch sector;
    const std::string istat = RunShell("istat " + Quote(fat.path()) + " " + inode + " | sed -n '/^Sectors:/,$p'").output;
    ASSERT_TRUE(std::regex_search(istat, sector, std::regex(R"(\n(\d+))")));
    const uint64_t acrossStart = std::stoull(sector[1]) * fat.bytesPerSector;
    for (const char* name : kNames)
      ASSERT_EQ(RunShell("MTOOLS_SKIP_CHECK=1 mdel -i " + Quote(fat.path()) + " '::/" + name + "'").status, 0);
    // The cut: half of the second file's clusters are in the image.
    const uint64_t inside = (sizes[1] / fat.bytesPerCluster / 2) * fat.bytesPerCluster;
    ASSERT_TRUE(RunQuietly("truncate -s " + std::to_string(acrossStart + inside) + " " + Quote(fat.path())));

    std::vector<std::string> got = ScanAndRecover(scratch, fat.path(), {kNames[0], kNames[1], kNames[2]});
    ASSERT_EQ(got.size(), 3u);
    EXPECT_TRUE(got[0] == contents[0]);
    EXPECT_EQ(got[1].size(), inside);
    EXPECT_TRUE(got[1] == contents[1].substr(0, inside));
    EXPECT_EQ(got[2], "");
  }
}

TEST(CutShortImage, NtfsFilesEndWhereTheImageEnds) {
  if (!HaveTool("mkntfs") || !HaveTool("ntfscp") || !HaveTool("istat")) GTEST_SKIP() << "ntfs-3g tools or The Sleuth Kit missing";
  ScratchDir scratch;
  const std::string image = scratch / "cut.img";
  ASSERT_TRUE(RunQuietly("truncate -s 16M " + Quote(image) + " && PATH=\"$PATH:/usr/sbin:/sbin\" mkntfs -q -F -f -c 4096 " +
                         Quote(image)));
  const size_t sizes[] = {1000000, 2000000, 1500000};
  std::string contents[3];
  for (int i = 0; i < 3; ++i) {
    contents[i] = Content(kNames[i], sizes[i]);
    WriteWholeFile(scratch / kNames[i], contents[i]);
    ASSERT_EQ(RunShell("ntfscp -q " + Quote(image) + " " + Quote(scratch / kNames[i]) + " '" + kNames[i] + "'").status, 0);
  }
  // Records and first clusters, as The Sleuth Kit reads them; each file lies in one run.
  struct Placed {
    uint64_t start;
    int file;
  };
  std::vector<Placed> placed;
  for (int i = 0; i < 3; ++i) {
    const std::string record =
        RunShell("fls " + Quote(image) + " | awk -F'\\t' '$2==\"" + std::string(kNames[i]) + "\" {split($1,a,\" \"); print a[2]+0}' | tr -d '\\n'").output;
    std::smatch run;
    const std::string runs = RunShell("istat -r " + Quote(image) + " " + record).output;
    ASSERT_TRUE(std::regex_search(runs, run, std::regex(R"(Starting address: (\d+), length: (\d+))"))) << runs;
    ASSERT_EQ(std::stoull(run[2]) * 4096, (sizes[i] + 4095) / 4096 * 4096) << "not one run";
    placed.push_back({std::stoull(run[1]) * 4096, i});
    const std::string mark = std::string(QUORVEL_SOURCE_DIR) + "/scripts/samples/ntfs_mark_deleted.py";
    ASSERT_EQ(RunShell("python3 " + Quote(mark) + " " + Quote(image) + " " + record).status, 0);
  }
  // Before the cut, across it, after it: in the order they lie.
  std::sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) { return a.start < b.start; });
  const uint64_t inside = 200 * 4096;
  ASSERT_TRUE(RunQuietly("truncate -s " + std::to_string(placed[1].start + inside) + " " + Quote(image)));

  std::vector<std::string> got =
      ScanAndRecover(scratch, image, {kNames[placed[0].file], kNames[placed[1].file], kNames[placed[2].file]});
  ASSERT_EQ(got.size(), 3u);
  EXPECT_TRUE(got[0] == contents[placed[0].file]);
  EXPECT_EQ(got[1].size(), inside);
  EXPECT_TRUE(got[1] == contents[placed[1].file].substr(0, inside));
  EXPECT_EQ(got[2], "");
}

}  // namespace
