// quorvel-cli info against The Sleuth Kit on volumes made by the real tools.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "sample_support.h"
#include "volume_test_support.h"

using namespace volume_test;

namespace {

// One run of the command. The order of the lines and their values are kept apart, so a test can
// compare the whole key sequence and still look a value up by name; a key printed twice would
// appear twice in `keys` but keep its last value in the map.
struct InfoRun {
  int status = -1;
  std::vector<std::string> keys;  // in output order
  std::map<std::string, std::string> values;
  std::string stderrText;
};

InfoRun RunInfo(const std::string& source, const ScratchDir& dir) {
  InfoRun r;
  const std::string out = dir / "info.out", err = dir / "info.err";
  // std::system returns a wait status, not an exit code, so it is unpacked below; a run ended by a
  // signal leaves -1, which matches neither the 0 nor the 1 the tests expect. The single quotes
  // let paths hold spaces, but not a single quote.
  int status = std::system((std::string("'") + QUORVEL_CLI + "' info '" + source + "' >'" + out + "' 2>'" + err + "'").c_str());
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.stderrText = ReadWholeFile(err);
  std::istringstream lines(ReadWholeFile(out));
  std::string line;
  while (std::getline(lines, line)) {
    // The split is at the first ": ", so a value may contain another one. Lines without the
    // separator are dropped and leave no trace in `keys`.
    size_t colon = line.find(": ");
    if (colon == std::string::npos) continue;
    r.keys.push_back(line.substr(0, colon));
    r.values[line.substr(0, colon)] = line.substr(colon + 2);
  }
  return r;
}

// A missing key gives -1, which no real size or count equals, so the comparison fails instead of
// throwing. A value that does not start with a number does throw, from std::stoll.
int64_t Value(const InfoRun& r, const std::string& key) {
  auto it = r.values.find(key);
  return it == r.values.end() ? -1 : std::stoll(it->second);
}

// Allocated MFT entries below `records`, by ils.
int64_t EntriesInUse(const std::string& image, int64_t records) {
  std::istringstream lines(Capture("ils -a '" + image + "'"));
  std::string line;
  int64_t n = 0;
  // The lines of ils that describe an entry start with its number, and std::stoll stops at the
  // separator after it; the header lines start with letters and are passed over.
  while (std::getline(lines, line))
    if (!line.empty() && isdigit(static_cast<unsigned char>(line[0])) && std::stoll(line) < records) ++n;
  return n;
}

// Counts unallocated clusters in a block map by looking at the first block of each: cluster i is
// at first + i * step. With 4 blocks to a cluster and first = 100, it tests 100, 104, 108 and so
// on. A map too short for the range throws from at().
int64_t FreeBlocks(const std::vector<bool>& allocated, int64_t first, int64_t count, int64_t step) {
  int64_t n = 0;
  for (int64_t i = 0; i < count; ++i) n += !allocated.at(first + i * step);
  return n;
}

}  // namespace

// The expected numbers come from fsstat, the block map and ils reading the same image, so the
// command is not checked against its own arithmetic. An ASSERT that fails ends the whole test, not
// just the current case.
TEST(InfoCommand, MatchesTheSleuthKit) {
  ScratchDir dir;
  ASSERT_FALSE(dir.path().empty());
  std::string file = dir / "data.bin";
  // Gives the FAT volumes a file to hold, so that their free count differs from that of an empty
  // volume: 30000 bytes take 59 clusters of 512 bytes. The NTFS images get no file, as their own
  // metadata already occupies clusters.
  ASSERT_TRUE(RunQuietly("head -c 30000 /dev/urandom > '" + file + "'"));
  struct Case {
    const char* name;
    int fatBits;  // 0 for NTFS
    int size;     // KiB for FAT, MiB for NTFS
    const char* extra;
  } cases[] = {
      {"fat12", 12, 1440, ""},
      {"fat16", 16, 16384, "-s 4"},
      {"fat32", 32, 40000, "-s 1"},
      // More than two FATs: the data area starts after all of them.
      {"fat12-4fats", 12, 1440, "-f 4"},
      {"fat16-4fats", 16, 16384, "-s 4 -f 4"},
      {"fat32-4fats", 32, 40000, "-s 1 -f 4"},
      {"ntfs", 0, 8, ""},
      {"ntfs-1k", 0, 6, "-c 1024"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string image = dir / (std::string(c.name) + ".img");
    if (c.fatBits) {
      ASSERT_TRUE(MakeFatImage(image, c.fatBits, c.size, c.extra));
      ASSERT_TRUE(RunQuietly("mcopy -i '" + image + "' '" + file + "' ::DATA.BIN"));
    } else {
      ASSERT_TRUE(MakeNtfsImage(image, c.size, c.extra));
    }
    const Fsstat f = RunFsstat(image);
    ASSERT_FALSE(f.type.empty());
    const std::vector<bool> allocated = AllocatedBlocks(image);
    InfoRun r = RunInfo(image, dir);
    ASSERT_EQ(r.status, 0) << r.stderrText;
    EXPECT_EQ(r.values["filesystem"], f.type);
    EXPECT_EQ(Value(r, "bytes_per_sector"), f.sectorSize);
    EXPECT_EQ(Value(r, "bytes_per_cluster"), f.clusterSize);
    if (c.fatBits) {
      // FAT numbers its data clusters from 2, so the last number is one more than their count: a
      // last cluster of 2848 means 2847 clusters.
      const int64_t clusters = f.lastCluster - 1;
      EXPECT_EQ(Value(r, "total_clusters"), clusters);
      // The block map of a FAT volume goes by sectors, hence the step of sectors per cluster.
      EXPECT_EQ(Value(r, "free_clusters"),
                FreeBlocks(allocated, f.clusterAreaStart, clusters, f.clusterSize / f.sectorSize));
      // Both ends are inclusive: a FAT in sectors 1 to 9 is 9 sectors long.
      EXPECT_EQ(Value(r, "fat_sectors"), f.fatEnd - f.fatStart + 1);
      EXPECT_EQ(Value(r, "first_data_sector"), f.clusterAreaStart);
      std::vector<std::string> keys = {"filesystem",    "bytes_per_sector", "bytes_per_cluster", "total_clusters",
                                       "free_clusters", "fat_sectors",      "first_data_sector"};
      // FAT12 and FAT16 keep the root directory in a fixed area before the clusters, so they have
      // no such line.
      if (c.fatBits == 32) {
        keys.push_back("root_cluster");
        EXPECT_EQ(Value(r, "root_cluster"), 2);
      }
      // Comparing the whole list also catches a line that is extra, repeated or out of order.
      EXPECT_EQ(r.keys, keys);
    } else {
      // NTFS numbers clusters from 0, so the count is the last number plus one, and the map has
      // one block per cluster.
      const int64_t clusters = f.lastCluster + 1;
      EXPECT_EQ(Value(r, "total_clusters"), clusters);
      EXPECT_EQ(Value(r, "free_clusters"), FreeBlocks(allocated, 0, clusters, 1));
      EXPECT_EQ(Value(r, "mft_start_cluster"), f.mftStart);
      EXPECT_EQ(Value(r, "mft_record_size"), f.recordSize);
      const int64_t records = Value(r, "mft_records");
      // Also stops a missing line from passing: Value would give -1, and the count of entries
      // below it would be 0.
      EXPECT_GE(records, 16);
      EXPECT_EQ(Value(r, "mft_records_in_use"), EntriesInUse(image, records));
      const std::vector<std::string> keys = {"filesystem",    "bytes_per_sector",  "bytes_per_cluster",
                                             "total_clusters", "free_clusters",    "mft_start_cluster",
                                             "mft_record_size", "mft_records",     "mft_records_in_use"};
      EXPECT_EQ(r.keys, keys);
    }
  }
}

TEST(InfoCommand, RefusedVolumesFail) {
  ScratchDir dir;
  std::string ext4 = dir / "ext4.img";
  ASSERT_TRUE(RunQuietly("truncate -s 4M '" + ext4 + "' && mkfs.ext4 -q -F '" + ext4 + "'"));
  struct Case {
    std::string image;
    std::string message;
  } cases[] = {
      // No volume of ours: the one message a scan gives, naming what is there.
      {ext4, "Quorvel Zevu: No NTFS or FAT file system was found on " + ext4 + " (its file system is EXT4)."},
  };
  for (const Case& c : cases) {
    InfoRun r = RunInfo(c.image, dir);
    EXPECT_EQ(r.status, 1) << c.image;
    EXPECT_TRUE(r.keys.empty()) << c.image;
    EXPECT_NE(r.stderrText.find(c.message), std::string::npos) << r.stderrText;
  }
}

// A source without a volume of ours, partitioned or not: the scan's one
// message naming what it holds, and exit 1.
TEST(InfoCommand, SourcesWithoutAVolumeSaySo) {
  ScratchDir dir;
  const struct {
    const char* what;
    std::string make;  // IMG
    std::string holds;
  } cases[] = {
      {"zeros", "truncate -s 1M IMG", "(it holds no partition table and no file system known"},
      {"GPT with no file system", "truncate -s 10M IMG && printf 'label: gpt\\nstart=2048, size=4096\\n' | sfdisk -q IMG",
       "(it holds a GPT partition table with 1 partition: partition 1: no file system known)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string image = dir / "none.img";
    std::string make = c.make;
    // Puts the quoted path in place of IMG, searching from the start again each time, so the path
    // itself must not contain IMG in capitals.
    for (size_t at; (at = make.find("IMG")) != std::string::npos;) make.replace(at, 3, "'" + image + "'");
    // The cases share one file name. Without the rm, truncate would keep the bytes of the case
    // before.
    ASSERT_TRUE(RunQuietly("rm -f '" + image + "' && " + make)) << make;
    const InfoRun r = RunInfo(image, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.keys.empty());
    EXPECT_EQ(r.stderrText.find("Quorvel Zevu: No NTFS or FAT file system was found on " + image + " " + c.holds), 0u)
        << r.stderrText;
  }
}

// A partitioned disk: a section for each of its drives as `drives` lists
// them, each partition's lines those of the partition's own image, then the
// space outside the partitions.
TEST(InfoCommand, EveryPartitionOfADisk) {
  if (!RunQuietly("command -v sfdisk")) GTEST_SKIP() << "sfdisk missing";
  // Start sectors appear both in the layout and in `volumes` and must agree. On the DOS disk
  // partition 3 is the extended one, a container with no section of its own, and the logical
  // partition inside it is number 5: hence 1, 2, 5.
  const struct {
    const char* layout;
    int64_t sectors;
    std::vector<std::pair<const char*, int64_t>> volumes;  // sample, first sector (partitions in number order)
    int64_t partitionSectors;                             // each partition's
    std::vector<int> numbers;                             // the partitions' numbers
  } disks[] = {
      {"label: dos\nstart=2048, size=16384, type=c\nstart=20480, size=16384, type=7\n"
       "start=38912, size=20480, type=5\nstart=40960, size=16384, type=6\n",
       60000, {{"fat32.img", 2048}, {"ntfs.img", 20480}, {"fat16.img", 40960}}, 16384, {1, 2, 5}},
      {"label: gpt\nstart=2048, size=16384\nstart=20480, size=16384\n", 41000,
       {{"exfat.img", 2048}, {"fat12.img", 20480}}, 16384, {1, 2}},
  };
  ScratchDir dir;
  for (const auto& disk : disks) {
    SCOPED_TRACE(disk.layout);
    const std::string image = dir / "disk.img";
    std::string make = "rm -f '" + image + "' && truncate -s " + std::to_string(disk.sectors * 512) + " '" + image +
                       "' && printf '" + disk.layout + "' | sfdisk -q '" + image + "'";
    // With 512-byte blocks, seek is the partition's first sector. conv=notrunc keeps dd from
    // cutting the disk off after the sample, which would lose the partitions behind it.
    for (const auto& [sample, start] : disk.volumes)
      make += " && dd if='" + SamplePath(sample) + "' of='" + image + "' bs=512 seek=" + std::to_string(start) +
              " conv=notrunc status=none";
    ASSERT_TRUE(RunQuietly(make));
    const std::string out = dir / "info.txt";
    const std::string command = std::string("'") + QUORVEL_CLI + "' info '" + image + "' >'" + out + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::vector<std::string> sections(1);
    std::istringstream lines(ReadWholeFile(out));
    // An empty line opens a new section, so a stray one at the end would make the count below
    // fail.
    for (std::string line; std::getline(lines, line);) {
      if (line.empty())
        sections.emplace_back();
      else
        sections.back() += line + "\n";
    }
    ASSERT_EQ(sections.size(), disk.volumes.size() + 1) << ReadWholeFile(out);
    for (size_t i = 0; i < disk.volumes.size(); ++i) {
      const std::string own = dir / "own.txt";
      ASSERT_EQ(std::system((std::string("'") + QUORVEL_CLI + "' info '" + SamplePath(disk.volumes[i].first) + "' >'" +
                             own + "'").c_str()),
                0);
      const std::string header = sections[i].substr(0, sections[i].find('\n') + 1);
      EXPECT_NE(header.find(":\\ " + image + " partition " + std::to_string(disk.numbers[i]) + "\n"), std::string::npos) << header;
      EXPECT_EQ(header.rfind("drive: ", 0), 0u) << header;
      // Byte for byte the output for the sample alone, so positions such as first_data_sector
      // count from the start of the partition, not of the disk.
      EXPECT_EQ(sections[i].substr(header.size()), ReadWholeFile(own)) << disk.volumes[i].first;
    }
    // One sector of the disk is left out of the count, and the partition tables' other sectors are
    // in it. For the DOS disk: (59999 - 3 x 16384) x 512 = 5553664 bytes.
    const int64_t outside = (disk.sectors - 1) * 512 - static_cast<int64_t>(disk.volumes.size()) * disk.partitionSectors * 512;
    EXPECT_NE(sections.back().find(image + " unpartitioned space\nunpartitioned_bytes: " + std::to_string(outside) + "\n"),
              std::string::npos)
        << sections.back();
  }
}
