// Two deleted files whose clusters passed from one to the other (delete A,
// write B into the same clusters, delete B), end to end through quorvel-cli:
// on FAT16 made with mtools and on NTFS written through ntfs-3g (FUSE), both are
// listed as The Sleuth Kit lists them, A rated as overwritten, and B
// recovered byte for byte.
#include <gtest/gtest.h>

#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/cli_run_support.h"
#include "tests/platform_support.h"
#include "tests/recover_test_support.h"

namespace {

using namespace recover_test;

struct Listed {
  std::string name;
  std::string condition;
  int64_t firstCluster = 0;
};

std::vector<Listed> ScanJson(const std::string& scratch, const std::string& image) {
  CliRun run = Cli(scratch, "scan --format json " + Quote(image));
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<Listed> listed;
  const std::regex line(R"re(\{"name":"([^"]*)".*"condition":"([^"]*)".*"firstCluster":(-?\d+))re");
  for (std::sregex_iterator it(run.out.begin(), run.out.end(), line), end; it != end; ++it)
    listed.push_back({(*it)[1], (*it)[2], std::stoll((*it)[3])});
  return listed;
}

const Listed* Named(const std::vector<Listed>& listed, const std::string& name) {
  for (const Listed& f : listed)
    if (f.name == name) return &f;
  return nullptr;
}

// Bytes that tell the two files apart in every cluster.
std::string Content(char mark, size_t size) {
  std::string s;
  for (size_t i = 0; s.size() < size; ++i) s += std::string(1, mark) + std::to_string(i) + "\r\n";
  s.resize(size);
  return s;
}

// A (older, `sizeA` bytes) then B (newer, `sizeB` bytes) in the clusters A had.
void ExpectTwoFilesOneOverwritten(const ScratchDir& scratch, const std::string& image, size_t sizeA, size_t sizeB,
                                  const std::string& nameA, const std::string& nameB, const std::string& contentB) {
  // The peer lists both.
  const std::string fls = RunShell("fls -rd " + Quote(image)).output;
  // (fls shows a lost first letter as '_'.)
  auto flsName = [](std::string name) {
    if (name[0] == '?') name[0] = '_';
    return name;
  };
  EXPECT_NE(fls.find(flsName(nameA)), std::string::npos) << fls;
  EXPECT_NE(fls.find(flsName(nameB)), std::string::npos) << fls;

  const std::vector<Listed> listed = ScanJson(scratch.path(), image);
  const Listed* a = Named(listed, nameA);
  const Listed* b = Named(listed, nameB);
  ASSERT_TRUE(a && b) << "both files are listed";
  EXPECT_EQ(a->firstCluster, b->firstCluster) << "the pattern needs the clusters shared";
  EXPECT_EQ(a->condition, sizeA <= sizeB ? "Hopeless" : "Poor");
  EXPECT_EQ(b->condition, "Good");

  const std::string to = scratch / "out";
  CliRun run = Cli(scratch.path(), "recover --to " + Quote(to) + " " + Quote(image));
  EXPECT_EQ(run.status, 0) << run.err;
  std::string recovered = nameB;
  if (recovered[0] == '?') recovered[0] = '~';
  EXPECT_EQ(ReadAll(to + "/" + recovered), contentB);
}

struct FatCase {
  size_t sizeA;
  size_t sizeB;
};

class SharedClustersFat : public ::testing::TestWithParam<FatCase> {};

TEST_P(SharedClustersFat, TwoEntriesTheOlderOverwritten) {
  if (!HaveTool("mcopy") || !HaveTool("mkfs.fat") || !HaveTool("fls")) GTEST_SKIP() << "mtools, dosfstools or The Sleuth Kit missing";
  const FatCase c = GetParam();
  ScratchDir scratch;
  const std::string image = scratch / "fat16.img";
  FatImage fat(image, 16, 8192);
  const std::string a = scratch / "OLDPHOTO.JPG";
  const std::string b = scratch / "NEWPHOTO.JPG";
  const std::string contentB = Content('B', c.sizeB);
  WriteAll(a, Content('A', c.sizeA));
  WriteAll(b, contentB);
  ASSERT_EQ(RunShell("touch -d '2021-05-01 10:00' " + Quote(a) + " && touch -d '2022-06-02 11:00' " + Quote(b)).status, 0);
  const std::string m = "MTOOLS_SKIP_CHECK=1 ";
  const std::string img = " -i " + Quote(image);
  // B in another folder: a new entry in A's folder would take A's deleted slot.
  ASSERT_EQ(RunShell(m + "mmd" + img + " ::/DCIM ::/MISC").status, 0);
  ASSERT_EQ(RunShell(m + "mcopy -m" + img + " " + Quote(a) + " ::/DCIM/").status, 0);
  ASSERT_EQ(RunShell(m + "mdel" + img + " ::/DCIM/OLDPHOTO.JPG").status, 0);
  ASSERT_EQ(RunShell(m + "mcopy -m" + img + " " + Quote(b) + " ::/MISC/").status, 0);
  ASSERT_EQ(RunShell(m + "mdel" + img + " ::/MISC/NEWPHOTO.JPG").status, 0);
  ExpectTwoFilesOneOverwritten(scratch, image, c.sizeA, c.sizeB, "?LDPHOTO.JPG", "?EWPHOTO.JPG", contentB);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SharedClustersFat,
                         ::testing::Values(FatCase{3000, 5000},    // A inside B: hopeless
                                           FatCase{9000, 2000}));  // A's tail may still be its own: poor

TEST(SharedClustersNtfs, TwoRecordsTheOlderOverwritten) {
  if (::geteuid() != 0 || !HaveTool("ntfs-3g") || !HaveTool("mkntfs") || !HaveTool("fls") ||
      ::access("/dev/fuse", R_OK | W_OK) != 0)
    GTEST_SKIP() << "needs root, /dev/fuse, ntfs-3g and The Sleuth Kit";
  ScratchDir scratch;
  const std::string image = scratch / "ntfs.img";
  ASSERT_TRUE(MakeNtfsImage(image, 16));
  const std::string contentB = Content('B', 30000);
  WriteAll(scratch / "b", contentB);
  // ntfs-3g mounts the image file itself: no loop device appears in the
  // machine's drive table while other tests read it.
  const std::string mount = scratch / "mnt";
  struct Unmount {
    std::string mount;
    bool mounted = false;
    ~Unmount() {
      if (mounted) RunShell("umount " + Quote(mount));
    }
  } unmount{mount};
  ASSERT_EQ(RunShell("mkdir -p " + Quote(mount) + " && ntfs-3g " + Quote(image) + " " + Quote(mount)).status, 0);
  unmount.mounted = true;
  // One mount: ntfs-3g gives B the next free record but the clusters A freed.
  const std::string a = Quote(mount + "/old report.doc");
  const std::string b = Quote(mount + "/new report.doc");
  ASSERT_EQ(RunShell("head -c 20000 /dev/urandom > " + a + " && touch -d '2021-05-01' " + a + " && sync && rm " + a +
                     " && cp " + Quote(scratch / "b") + " " + b + " && sync && rm " + b + " && sync")
                .status,
            0);
  ASSERT_EQ(RunShell("umount " + Quote(mount)).status, 0);
  unmount.mounted = false;
  ExpectTwoFilesOneOverwritten(scratch, image, 20000, 30000, "old report.doc", "new report.doc", contentB);
}

}  // namespace
