// Two deleted files whose clusters passed from one to the other (delete A,
// write B into the same clusters, delete B), end to end through quorvel-cli:
// on FAT16 made with mtools, on NTFS written through ntfs-3g (FUSE) and on an
// exFAT volume made by mkfs.exfat with the two entry sets placed by hand, both
// are listed as The Sleuth Kit lists them, A rated as overwritten, and B
// recovered byte for byte.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "exfat/exfat_entry_set.h"
#include "exfat/exfat_layout.h"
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

// A deleted exFAT entry set (File, Stream extension, File name entries,
// checksum sealed) of a contiguous file `name` (ASCII, at most 15
// characters) of `size` bytes from `firstCluster`, last written at `when`
// (an exFAT timestamp, UTC).
std::string DeletedExfatSet(const std::string& name, uint64_t size, uint32_t firstCluster, uint32_t when) {
  using namespace exfat;
  std::vector<uint8_t> d(3 * kEntrySize, 0);
  MutableByteSpan s(d);
  d[0] = kTypeFile;
  d[kFileSecondaryCount] = 2;
  put_le16(s, kFileAttributes, kAttrArchive);
  put_le32(s, kFileCreateTimestamp, when);
  put_le32(s, kFileModifiedTimestamp, when);
  put_le32(s, kFileAccessedTimestamp, when);
  d[kFileCreateUtcOffset] = d[kFileModifiedUtcOffset] = d[kFileAccessedUtcOffset] = 0x80;  // UTC
  d[kEntrySize] = kTypeStreamExtension;
  d[kEntrySize + kStreamFlags] = kStreamNoFatChain | kStreamAllocationPossible;
  d[kEntrySize + kStreamNameLength] = static_cast<uint8_t>(name.size());
  put_le32(s, kEntrySize + kStreamValidDataLength, static_cast<uint32_t>(size));
  put_le32(s, kEntrySize + kStreamFirstCluster, firstCluster);
  put_le32(s, kEntrySize + kStreamDataLength, static_cast<uint32_t>(size));
  d[2 * kEntrySize] = kTypeFileName;
  for (size_t u = 0; u < name.size(); ++u) put_le16(s, 2 * kEntrySize + kNameUnits + 2 * u, static_cast<uint8_t>(name[u]));
  put_le16(s, kFileSetChecksum, ExfatSetChecksum(d));
  for (size_t k = 0; k < 3; ++k) d[k * kEntrySize] &= static_cast<uint8_t>(~kTypeInUse);
  return {d.begin(), d.end()};
}

constexpr uint32_t ExfatTimestamp(uint32_t year, uint32_t month, uint32_t day, uint32_t hour) {
  return (year - 1980) << 25 | month << 21 | day << 16 | hour << 11;
}

class SharedClustersExfat : public ::testing::TestWithParam<FatCase> {};

// A's and B's sets side by side in the root (a new entry set would take the
// first free slots, so A's survives beside B's), both naming the same first
// cluster; the cluster holds B's bytes.
TEST_P(SharedClustersExfat, TwoEntrySetsTheOlderOverwritten) {
  if (!HaveTool("mkfs.exfat") || !HaveTool("fls")) GTEST_SKIP() << "exfatprogs or The Sleuth Kit missing";
  const FatCase c = GetParam();
  ScratchDir scratch;
  const std::string image = scratch / "exfat.img";
  ASSERT_EQ(RunShell("truncate -s 4M " + Quote(image) + " && mkfs.exfat -c 4096 " + Quote(image) + " >/dev/null").status, 0);
  std::string volume = ReadAll(image);
  const ByteSpan boot(reinterpret_cast<const uint8_t*>(volume.data()), 512);
  const uint64_t sector = uint64_t{1} << le8(boot, exfat::kBytesPerSectorShift);
  const uint64_t clusterBytes = sector << le8(boot, exfat::kSectorsPerClusterShift);
  const uint64_t heap = le32(boot, exfat::kClusterHeapOffset) * sector;
  auto clusterAt = [&](uint32_t cluster) { return heap + (cluster - 2) * clusterBytes; };
  const uint64_t root = clusterAt(le32(boot, exfat::kFirstClusterOfRoot));
  size_t end = root;  // the root's end-of-directory entry: mkfs.exfat's entries come before it
  while (end < root + clusterBytes && volume[end] != 0) end += exfat::kEntrySize;
  ASSERT_LE(end + 6 * exfat::kEntrySize, root + clusterBytes);
  constexpr uint32_t kShared = 100;  // far past what mkfs.exfat allocates: free
  const std::string contentB = Content('B', c.sizeB);
  const std::string sets = DeletedExfatSet("old photo.jpg", c.sizeA, kShared, ExfatTimestamp(2021, 5, 1, 10)) +
                           DeletedExfatSet("new photo.jpg", c.sizeB, kShared, ExfatTimestamp(2022, 6, 2, 11));
  volume.replace(end, sets.size(), sets);
  volume.replace(clusterAt(kShared), contentB.size(), contentB);
  WriteAll(image, volume);
  ExpectTwoFilesOneOverwritten(scratch, image, c.sizeA, c.sizeB, "old photo.jpg", "new photo.jpg", contentB);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SharedClustersExfat,
                         ::testing::Values(FatCase{3000, 5000},    // A inside B: hopeless
                                           FatCase{9000, 2000}));  // A's tail may still be its own: poor

}  // namespace
