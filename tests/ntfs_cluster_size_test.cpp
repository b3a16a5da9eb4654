// NTFS volumes made by mkntfs with every cluster size it offers from 4 KiB to
// 2 MiB, end to end through quorvel-cli: from 128 KiB up the boot sector's
// sectors-per-cluster byte is a power-of-two code (0xF8 for 256 sectors), and
// the volume must open, list the deleted files the peers list and give their
// bytes back. Files are added by ntfscp and deleted the way Windows deletes
// (scripts/samples/ntfs_mark_deleted.py).
//
// The peers: ntfsundelete on every size; The Sleuth Kit (fls names whose
// records ils finds free) up to 512 KiB. This machine's Sleuth Kit reads the
// coded byte as a plain count and refuses such a volume, so it reads the same
// image with sector 0 describing the same clusters as 4096-byte sectors (a
// count it reads); the program reads the image with its own sector 0.
#include <gtest/gtest.h>

#include <algorithm>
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

std::string Content(const std::string& seed, size_t size) {
  std::string data;
  for (int line = 0; data.size() < size; ++line) data += seed + " line " + std::to_string(line) + "\n";
  data.resize(size);
  return data;
}

void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

uint64_t Get64(const std::vector<uint8_t>& b, size_t at) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | b[at + static_cast<size_t>(i)];
  return v;
}

void Put64(std::vector<uint8_t>& b, size_t at, uint64_t v) {
  for (size_t i = 0; i < 8; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Sector 0 of a 512-byte-sector NTFS volume re-described in 4096-byte sectors:
// the same clusters, the same MFT, a plain sectors-per-cluster count.
std::vector<uint8_t> InFourKibSectors(std::vector<uint8_t> boot, uint32_t clusterBytes) {
  Put16(boot, 0x0B, 4096);
  boot[0x0D] = static_cast<uint8_t>(clusterBytes / 4096);
  Put64(boot, 0x28, Get64(boot, 0x28) / 8);
  return boot;
}

// The record number ntfsls gives the file `name` in the root.
std::string RecordOf(const std::string& image, const std::string& name) {
  return RunShell("ntfsls -i " + Quote(image) + " | awk '{n=$1; sub(/^ *[0-9]+ /, \"\"); if ($0==\"" + name +
                  "\") print n}' | tr -d '\n'")
      .output;
}

// Names of the deleted files ntfsundelete finds (records without a name left out).
std::set<std::string> NtfsundeleteDeleted(const std::string& image) {
  std::set<std::string> names;
  const std::string out = RunShell("ntfsundelete -s " + Quote(image)).output;
  const std::regex line(R"((?:^|\n)\d+ +\S+ +\d+% +\S+ +\S+ +\d+ +([^\n]*))");
  for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it)
    if ((*it)[1] != "<none>") names.insert((*it)[1]);
  return names;
}

// Names of the files The Sleuth Kit lists whose records it finds free (ils):
// the deleted files whose directory entries Windows leaves in place.
std::set<std::string> TskDeleted(const std::string& image) {
  std::set<std::string> freeRecords;
  const std::string records = RunShell("ils " + Quote(image)).output;
  const std::regex freeLine(R"((?:^|\n)(\d+)\|f\|)");
  for (std::sregex_iterator it(records.begin(), records.end(), freeLine), end; it != end; ++it) freeRecords.insert((*it)[1]);
  std::set<std::string> names;
  const std::string listing = RunShell("fls -r -p " + Quote(image)).output;
  const std::regex line(R"((?:^|\n)\S+ (?:\* )?(\d+)[0-9-]*:\t([^\n]*))");
  for (std::sregex_iterator it(listing.begin(), listing.end(), line), end; it != end; ++it)
    if (freeRecords.count((*it)[1]) && (*it)[2].str().rfind("$OrphanFiles", 0) != 0) names.insert((*it)[2]);
  return names;
}

TEST(NtfsClusterSize, EveryMkntfsSizeListsAndRecoversItsDeletedFiles) {
  if (!HaveTool("mkntfs") || !HaveTool("ntfscp") || !HaveTool("ntfsls") || !HaveTool("ntfsundelete") || !HaveTool("fls"))
    GTEST_SKIP() << "ntfs-3g tools or The Sleuth Kit missing";
  struct Case {
    uint32_t clusterBytes;
    uint8_t sectorsPerClusterByte;  // as mkntfs writes it for 512-byte sectors
  } cases[] = {
      {4096, 8}, {65536, 128}, {131072, 0xF8}, {262144, 0xF7}, {524288, 0xF6}, {1048576, 0xF5}, {2097152, 0xF4},
  };
  const char* const names[] = {"kept.txt", "gone one.txt", "gone two.bin"};
  const size_t sizes[] = {5000, 300000, 2500000};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clusterBytes);
    ScratchDir scratch;
    const std::string image = scratch / "large.img";
    ASSERT_TRUE(RunQuietly("truncate -s 64M " + Quote(image) + " && PATH=\"$PATH:/usr/sbin:/sbin\" mkntfs -q -F -f -c " +
                           std::to_string(c.clusterBytes) + " " + Quote(image)));
    const std::vector<uint8_t> boot = ReadBytes(image, 0, 512);
    ASSERT_EQ(boot.size(), 512u);
    ASSERT_EQ(boot[0x0D], c.sectorsPerClusterByte);
    std::string contents[3];
    for (int i = 0; i < 3; ++i) {
      contents[i] = Content(names[i], sizes[i]);
      WriteWholeFile(scratch / "in", contents[i]);
      ASSERT_EQ(RunShell("ntfscp -q " + Quote(image) + " " + Quote(scratch / "in") + " '" + names[i] + "'").status, 0);
    }

    const std::string mark = std::string(QUORVEL_SOURCE_DIR) + "/scripts/samples/ntfs_mark_deleted.py";
    for (int i = 1; i < 3; ++i) {
      const std::string record = RecordOf(image, names[i]);
      ASSERT_FALSE(record.empty()) << names[i];
      ASSERT_EQ(RunShell("python3 " + Quote(mark) + " " + Quote(image) + " " + record).status, 0);
    }
    const std::set<std::string> expected = NtfsundeleteDeleted(image);
    ASSERT_EQ(expected, (std::set<std::string>{names[1], names[2]}));
    // The Sleuth Kit reads counts of up to 128 sectors of 4096 bytes.
    if (c.clusterBytes <= 128 * 4096) {
      WriteBytes(image, 0, InFourKibSectors(boot, c.clusterBytes));
      EXPECT_EQ(TskDeleted(image), expected);
      WriteBytes(image, 0, boot);
    }

    CliRun scan = Cli(scratch.path(), "scan " + Quote(image));
    EXPECT_EQ(scan.status, 0) << scan.err;
    EXPECT_EQ(scan.err.find("Internal"), std::string::npos) << scan.err;
    std::vector<std::string> lines;
    for (size_t at = 0, end; at < scan.out.size(); at = end + 1) {
      end = scan.out.find('\n', at);
      if (end == std::string::npos) end = scan.out.size();
      lines.push_back(scan.out.substr(at, end - at));
    }
    std::set<std::string> listed;
    for (const std::string& l : lines) listed.insert(l.substr(0, l.find('\t')));
    listed.erase("");
    EXPECT_EQ(listed, expected) << scan.out;

    // Each deleted file comes back byte for byte, by its entry number.
    for (int i = 1; i < 3; ++i) {
      SCOPED_TRACE(names[i]);
      const auto line = std::find_if(lines.begin(), lines.end(),
                                     [&](const std::string& l) { return l.rfind(std::string(names[i]) + "\t", 0) == 0; });
      ASSERT_NE(line, lines.end()) << scan.out;
      const std::string to = scratch / ("out" + std::to_string(i));
      CliRun recover = Cli(scratch.path(), "recover --entry " + std::to_string(line - lines.begin()) + " --to " + Quote(to) +
                                               " " + Quote(image));
      EXPECT_EQ(recover.status, 0) << recover.err;
      EXPECT_TRUE(ReadWholeFile(to + "/" + names[i]) == contents[i]);
    }
  }
}

}  // namespace
