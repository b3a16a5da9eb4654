// Sources that hold no NTFS or FAT volume, end to end through quorvel-cli:
// the deleted-file and cluster scans say so in one message naming what the
// source holds and exit 1 (never "0 files found" with 0), while a readable
// volume with nothing deleted is 0 files and 0. The picture rescue of such a
// source reads all of it sector by sector: a card whose first MiB (its
// partition table) was wiped and a volume behind a megabyte of random bytes
// give the pictures PhotoRec carves from them, at the same sectors, each of
// ours the start of one of PhotoRec's (which keeps whole blocks); so does the
// space outside the partitions of a partitioned card. A saved list of such a
// rescue recovers the same bytes with recover --from.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli_run_support.h"
#include "tests/platform_support.h"
#include "tests/recover_test_support.h"
#include "tests/sample_support.h"

namespace {

using namespace recover_test;

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The first clusters (here: sectors) of the pictures a JSON listing holds.
std::set<int64_t> FirstSectors(const std::string& json) {
  std::set<int64_t> sectors;
  const std::regex field("\"firstCluster\":([0-9]+)");
  for (std::sregex_iterator it(json.begin(), json.end(), field), end; it != end; ++it) sectors.insert(std::stoll((*it)[1]));
  return sectors;
}

// PhotoRec's whole-disk carving of `image` (no partition, the kinds we
// measure) into `dir`: each file it wrote, by the sector it starts at.
std::map<int64_t, std::string> PhotoRecFiles(const std::string& scratch, const std::string& image) {
  const std::string out = scratch + "/photorec";
  RunShell("mkdir -p " + Quote(out) + " && cd " + Quote(scratch) + " && photorec /log /d " + Quote(out + "/f") +
           " /cmd " + Quote(image) +
           " partition_none,options,paranoid_no,fileopt,everything,disable,jpg,enable,png,enable,gif,enable,tif,enable,"
           "bmp,enable,psd,enable,search");
  std::map<int64_t, std::string> files;
  const std::string list = RunShell("find " + Quote(out) + " -type f -name 'f*'").output;
  const std::regex name(R"(/f([0-9]+)\.[a-z]+$)");
  size_t at = 0;
  for (size_t end; (end = list.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string path = list.substr(at, end - at);
    std::smatch m;
    if (std::regex_search(path, m, name)) files[std::stoll(m[1])] = path;
  }
  return files;
}

// Makes IMG from the shell command `make` (IMG replaced by the path).
bool Make(const std::string& make, const std::string& image) {
  return RunQuietly(std::regex_replace(make, std::regex("IMG"), Quote(image)));
}

// `recover --from` a saved picture rescue of `image` writes what the
// recovery in `recovered` (its own scan's) wrote, byte for byte.
void ExpectSavedListRecoversTheSame(const ScratchDir& scratch, const std::string& image, const std::string& recovered) {
  const std::string list = scratch / "pictures.json";
  const CliRun save = Cli(scratch.path(), "scan --method pictures --format json --output " + Quote(list) + " " + Quote(image));
  ASSERT_EQ(save.status, 0) << save.err;
  const std::string again = scratch / "from-list";
  const CliRun from = Cli(scratch.path(), "recover --from " + Quote(list) + " --to " + Quote(again) + " " + Quote(image));
  EXPECT_EQ(from.status, 0) << from.err;
  const std::vector<std::string> names = Listing(recovered);
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(Listing(again), names);
  for (const std::string& name : names)
    EXPECT_TRUE(ReadWholeFile(again + "/" + name) == ReadWholeFile(recovered + "/" + name)) << name;
}

}  // namespace

// A table of sources without a volume of ours: one message, naming what is
// there, exit 1, nothing listed, no box of the volume's open or internal
// check; the same for the cluster scan.
TEST(NoVolume, ScansSayWhatTheSourceHoldsAndFail) {
  if (!HaveTool("sfdisk") || !HaveTool("mkfs.ext2")) GTEST_SKIP() << "sfdisk or mkfs.ext2 missing";
  const struct {
    const char* what;
    std::string make;
    std::string holds;
  } cases[] = {
      {"zeros", "truncate -s 1M IMG", "(it holds no partition table and no file system known"},
      {"ext2", "PATH=$PATH:/sbin:/usr/sbin mkfs.ext2 -q -F IMG 4096", "(its file system is EXT2)"},
      {"MBR with ext2 and an empty partition",
       "truncate -s 20M IMG && printf 'label: dos\\nstart=2048, size=8192, type=83\\nstart=10240, size=8192, type=c\\n' | "
       "sfdisk -q IMG && PATH=$PATH:/sbin:/usr/sbin mkfs.ext2 -q -F -E offset=1048576 IMG 4096",
       "(it holds an MBR partition table with 2 partitions: partition 1: EXT2; partition 2: no file system known)"},
      {"GPT with no file system",
       "truncate -s 10M IMG && printf 'label: gpt\\nstart=2048, size=4096\\n' | sfdisk -q IMG",
       "(it holds a GPT partition table with 1 partition: partition 1: no file system known)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir scratch;
    ASSERT_TRUE(Make(c.make, scratch / "disk.img")) << c.make;
    for (const char* method : {"deleted", "cluster"}) {
      SCOPED_TRACE(method);
      const CliRun run = Cli(scratch.path(), std::string("scan --method ") + method + " " + Quote(scratch / "disk.img"));
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(Count(run.err, "\n"), 1u) << run.err;
      EXPECT_EQ(run.err.find("Quorvel Zevu: No NTFS or FAT file system was found on " + (scratch / "disk.img") + " " + c.holds), 0u) << run.err;
      EXPECT_EQ(run.err.find("files found"), std::string::npos) << run.err;
    }
  }

  // A readable volume with nothing deleted: 0 files, and done.
  ScratchDir scratch;
  ASSERT_TRUE(MakeFatImage(scratch / "fresh.img", 32, 40000));
  const CliRun fresh = Cli(scratch.path(), "scan " + Quote(scratch / "fresh.img"));
  EXPECT_EQ(fresh.status, 0) << fresh.err;
  EXPECT_EQ(fresh.out, "");
  EXPECT_NE(fresh.err.find("0 files found on "), std::string::npos) << fresh.err;
}

// The picture rescue of a card without its first MiB and of a volume behind
// random bytes reads the whole source: the pictures PhotoRec finds, at the
// same sectors, and each recovered file the start of PhotoRec's.
TEST(NoVolume, PictureRescueCarvesTheWholeSourceAsPhotoRecDoes) {
  if (!HaveTool("photorec") || !HaveTool("sfdisk")) GTEST_SKIP() << "PhotoRec or sfdisk missing";
  const std::string card = SamplePath("fat32-card.img");
  std::string randomPrefix(1 << 20, '\0');
  std::mt19937 random(11);
  for (char& c : randomPrefix) c = static_cast<char>(random());
  const struct {
    const char* what;
    std::string make;  // IMG from the card sample
    bool prefix;       // IMG begins with the random megabyte
  } cases[] = {
      {"card with its first MiB zeroed",
       "truncate -s 12M IMG && printf 'label: dos\\nstart=8192, type=c\\n' | sfdisk -q IMG && dd if=" + Quote(card) +
           " of=IMG bs=512 seek=8192 conv=notrunc status=none && dd if=/dev/zero of=IMG bs=1M count=1 conv=notrunc "
           "status=none",
       false},
      {"volume behind a megabyte of random bytes",
       "dd if=" + Quote(card) + " of=IMG bs=1M seek=1 conv=notrunc status=none", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir scratch;
    const std::string image = scratch / "card.img";
    if (c.prefix) WriteWholeFile(image, randomPrefix);
    ASSERT_TRUE(Make(c.make, image)) << c.make;
    const std::map<int64_t, std::string> photorec = PhotoRecFiles(scratch.path(), image);
    ASSERT_GE(photorec.size(), 8u) << ReadWholeFile(scratch / "photorec.log");

    const CliRun scan = Cli(scratch.path(), "scan --method pictures --format json " + Quote(image));
    EXPECT_EQ(scan.status, 0) << scan.err;
    EXPECT_EQ(Count(scan.err, "the Picture Rescue reads all of it, sector by sector"), 1u) << scan.err;
    std::set<int64_t> theirs;
    for (const auto& [sector, path] : photorec) theirs.insert(sector);
    EXPECT_EQ(FirstSectors(scan.out), theirs);

    const CliRun recover = Cli(scratch.path(), "recover --method pictures --to " + Quote(scratch / "out") + " " + Quote(image));
    EXPECT_EQ(recover.status, 0) << recover.err;
    const std::vector<std::string> ours = Listing(scratch / "out");
    EXPECT_EQ(ours.size(), photorec.size());
    std::set<std::string> matched;
    for (const std::string& name : ours) {
      const std::string bytes = ReadWholeFile(scratch / ("out/" + name));
      ASSERT_FALSE(bytes.empty()) << name;
      for (const auto& [sector, path] : photorec)
        if (ReadWholeFile(path).compare(0, bytes.size(), bytes) == 0) matched.insert(path);
    }
    EXPECT_EQ(matched.size(), photorec.size());
    ExpectSavedListRecoversTheSame(scratch, image, scratch / "out");
  }
}

// A partitioned card whose old partition lies outside the new table (the
// card was partitioned anew, its pictures left where the old volume had
// them): the picture rescue reads the unpartitioned space too, as a drive of
// its own whose positions are the disk's sectors, and finds there the
// pictures PhotoRec's whole-disk carving finds outside the partition; the
// recovery reads them from the same places. The deleted-file scan lists only
// the partition.
TEST(NoVolume, PictureRescueCarvesTheSpaceOutsideThePartitions) {
  if (!HaveTool("photorec") || !HaveTool("sfdisk")) GTEST_SKIP() << "PhotoRec or sfdisk missing";
  ScratchDir scratch;
  const std::string image = scratch / "card.img";
  constexpr int64_t kOldCard = 2048, kPartition = 20480, kPartitionSectors = 16384;
  ASSERT_TRUE(Make("truncate -s 24M IMG && dd if=" + Quote(SamplePath("fat32-card.img")) +
                       " of=IMG bs=512 seek=2048 conv=notrunc status=none && printf 'label: dos\\nstart=20480, size=16384, "
                       "type=6\\n' | sfdisk -q IMG && dd if=" + Quote(SamplePath("fat16.img")) +
                       " of=IMG bs=512 seek=20480 conv=notrunc status=none",
                   image));
  std::map<int64_t, std::string> outside;
  for (const auto& [sector, path] : PhotoRecFiles(scratch.path(), image))
    if (sector < kPartition || sector >= kPartition + kPartitionSectors) outside[sector] = path;
  ASSERT_GE(outside.size(), 8u) << ReadWholeFile(scratch / "photorec.log");
  for (const auto& [sector, path] : outside) EXPECT_GE(sector, kOldCard) << "a picture before the old card";

  const CliRun drives = Cli(scratch.path(), "drives " + Quote(image));
  std::smatch rest;
  ASSERT_TRUE(std::regex_search(drives.out, rest, std::regex(R"(([C-Z]):\\ .* RAW .* unpartitioned space\n)"))) << drives.out;
  const std::string letter = rest[1];

  const CliRun scan = Cli(scratch.path(), "scan --method pictures --format json " + Quote(image));
  EXPECT_EQ(scan.status, 0) << scan.err;
  EXPECT_EQ(scan.err.find("reads all of it"), std::string::npos) << scan.err;
  std::string fromRest;
  std::istringstream lines(scan.out);
  for (std::string line; std::getline(lines, line);)
    if (line.find("\"drive\":\"" + letter + "\"") != std::string::npos) fromRest += line + "\n";
  std::set<int64_t> theirs;
  for (const auto& [sector, path] : outside) theirs.insert(sector);
  EXPECT_EQ(FirstSectors(fromRest), theirs) << scan.out;

  const CliRun recover = Cli(scratch.path(), "recover --method pictures --to " + Quote(scratch / "out") + " " + Quote(image));
  EXPECT_EQ(recover.status, 0) << recover.err;
  std::set<std::string> matched;
  for (const std::string& name : Listing(scratch / "out")) {
    const std::string bytes = ReadWholeFile(scratch / ("out/" + name));
    ASSERT_FALSE(bytes.empty()) << name;
    for (const auto& [sector, path] : outside)
      if (ReadWholeFile(path).compare(0, bytes.size(), bytes) == 0) matched.insert(path);
  }
  EXPECT_EQ(matched.size(), outside.size()) << recover.err;
  ExpectSavedListRecoversTheSame(scratch, image, scratch / "out");

  const CliRun deleted = Cli(scratch.path(), "scan " + Quote(image));
  const CliRun own = Cli(scratch.path(), "scan " + Quote(SamplePath("fat16.img")));
  EXPECT_EQ(deleted.status, 0) << deleted.err;
  EXPECT_EQ(std::regex_replace(deleted.out, std::regex("\t[C-Z]:\\\\"), "\tX:\\"),
            std::regex_replace(own.out, std::regex("\t[C-Z]:\\\\"), "\tX:\\"));
}
