// Files whose data attribute is split over extension records, and a deleted
// file larger than 4 GiB, on samples/ntfs_split.img (made by mkntfs and
// ntfs-3g with scripts/make-ntfs-split.sh): every piece read in
// cluster-in-file order, live and deleted, rated by all its runs, recovered
// byte for byte against The Sleuth Kit's icat; 64-bit sizes through the list,
// its texts and recovery.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "listview/list_text.h"
#include "ntfs/attribute_pieces.h"
#include "ntfs/attributes.h"
#include "ntfs/mft_record.h"
#include "ntfs/ntfs_layout.h"
#include "ntfs/volume_session.h"
#include "tests/cli_run_support.h"
#include "tests/platform_support.h"
#include "tests/recover_test_support.h"
#include "tests/sample_support.h"
#include "tests/scan_test_support.h"

namespace {

using namespace recover_test;

const std::string kImage = SamplePath("ntfs_split.img");
constexpr uint64_t kCluster = 4096;

bool HaveSleuthKit() { return HaveTool("icat") && HaveTool("istat") && HaveTool("fls"); }

// The record number fls gives the file at `path` ("gone/windows.bin").
uint32_t RecordOf(const std::string& image, const std::string& path) {
  return static_cast<uint32_t>(std::stoul(
      "0" + RunShell("fls -r -p " + Quote(image) + " | awk -F'\\t' '$2==\"" + path + "\" {split($1,a,\" \"); print a[2]+0}'")
                .output));
}

// The (record, first cluster-in-file) of every piece of the unnamed data
// attribute, as istat reads the attribute list.
std::vector<std::pair<uint32_t, int64_t>> ListedPieces(const std::string& image, uint32_t record) {
  const std::string out = RunShell("istat " + Quote(image) + " " + std::to_string(record)).output;
  std::vector<std::pair<uint32_t, int64_t>> pieces;
  const std::regex entry(R"(Type: 128-\d+\s+MFT Entry: (\d+)\s+VCN: (\d+))");
  for (std::sregex_iterator it(out.begin(), out.end(), entry), end; it != end; ++it)
    pieces.emplace_back(std::stoul((*it)[1]), std::stoll((*it)[2]));
  return pieces;
}

std::string Icat(const std::string& image, uint32_t record) {
  return RunShell("icat " + Quote(image) + " " + std::to_string(record)).output;
}

// The index of the line naming `name` in `scan --format json` output, and that line.
int EntryIndex(const std::string& json, const std::string& name, std::string* line = nullptr) {
  int index = 0;
  size_t at = 0;
  while (at < json.size()) {
    size_t end = json.find('\n', at);
    if (end == std::string::npos) end = json.size();
    const std::string l = json.substr(at, end - at);
    if (l.find("\"name\":\"" + name + "\"") != std::string::npos) {
      if (line) *line = l;
      return index;
    }
    ++index;
    at = end + 1;
  }
  return -1;
}

TEST(NtfsSplitData, PiecesOfALiveFileAreReadInClusterInFileOrder) {
  if (!HaveSleuthKit()) GTEST_SKIP() << "The Sleuth Kit missing";
  const uint32_t number = RecordOf(kImage, "split/live.bin");
  const auto listed = ListedPieces(kImage, number);
  ASSERT_GE(listed.size(), 3u) << "the sample's file no longer needs extension records";
  const std::string expected = Icat(kImage, number);
  ASSERT_EQ(expected.size(), 600 * kCluster);

  LoadedVolume volume(kImage);
  ASSERT_TRUE(volume.loaded);
  VolumeSession& session = *volume.doc.operation.loadedVolume;
  MftRecordPtr record(session, number);
  ASSERT_FALSE(record.empty());
  const AttributePieces data = FindAttributePieces(session, record.record(), ntfs::kAttrData, u"", number);
  ASSERT_EQ(data.all().size(), listed.size());
  for (size_t i = 0; i < listed.size(); ++i)
    EXPECT_EQ(static_cast<int64_t>(le64(data.all()[i], ntfs::kAttrFirstVcn)), listed[i].second) << i;
  EXPECT_EQ(Get_Attr_Datasize(data.first()), static_cast<int64_t>(expected.size()));

  PageBuffer whole = Find_Attr_Data(session, data.all(), 0, static_cast<uint32_t>(expected.size()), false);
  EXPECT_TRUE(std::string(reinterpret_cast<const char*>(whole.get()), expected.size()) == expected);
  // The first piece alone maps only its own clusters: the rest would read as zeros.
  PageBuffer firstOnly = Find_Attr_Data(session, data.first(), 0, static_cast<uint32_t>(expected.size()), false);
  const size_t mapped = static_cast<size_t>(listed[1].second * kCluster);
  EXPECT_TRUE(std::string(reinterpret_cast<const char*>(firstOnly.get()), mapped) == expected.substr(0, mapped));
  EXPECT_FALSE(std::string(reinterpret_cast<const char*>(firstOnly.get()), expected.size()) == expected);
}

TEST(NtfsSplitData, DeletedFileIsListedRatedAndRecoveredWhole) {
  if (!HaveSleuthKit()) GTEST_SKIP() << "The Sleuth Kit missing";
  ScratchDir scratch;
  const uint32_t number = RecordOf(kImage, "gone/windows.bin");
  ASSERT_GE(ListedPieces(kImage, number).size(), 3u);
  // Its file name lies in an extension record, like its data's later pieces.
  CliRun scan = Cli(scratch.path(), "scan --format json " + Quote(kImage));
  ASSERT_EQ(scan.status, 0) << scan.err;
  std::string line;
  const int index = EntryIndex(scan.out, "windows.bin", &line);
  ASSERT_GE(index, 0) << scan.out;
  EXPECT_NE(line.find("\"directory\":\"C:\\\\gone\\\\\",\"size\":2457600,"), std::string::npos) << line;
  EXPECT_NE(line.find("\"condition\":\"Good\",\"mft\":" + std::to_string(number) + ","), std::string::npos) << line;

  const std::string to = scratch / "out";
  CliRun recover = Cli(scratch.path(), "recover --entry " + std::to_string(index) + " --to " + Quote(to) + " " + Quote(kImage));
  ASSERT_EQ(recover.status, 0) << recover.err;
  EXPECT_TRUE(ReadWholeFile(to + "/windows.bin") == Icat(kImage, number));
}

// The last extension record of the deleted file is taken by another file
// (its base reference now names another record): the data it mapped is gone.
// The file is rated Poor and recovered up to where its intact pieces end.
TEST(NtfsSplitData, ExtensionRecordReusedByAnotherFile) {
  if (!HaveSleuthKit()) GTEST_SKIP() << "The Sleuth Kit missing";
  ScratchDir scratch;
  const std::string image = scratch / "reused.img";
  ASSERT_TRUE(RunQuietly("cp --sparse=always " + Quote(kImage) + " " + Quote(image)));
  const uint32_t number = RecordOf(image, "gone/windows.bin");
  const auto pieces = ListedPieces(image, number);
  ASSERT_GE(pieces.size(), 3u);
  // The MFT's first run holds these records.
  const std::string mftRuns = RunShell("istat -r " + Quote(image) + " 0").output;
  std::smatch run;
  ASSERT_TRUE(std::regex_search(mftRuns, run, std::regex(R"(Starting address: (\d+), length: (\d+))")));
  const uint64_t mftStart = std::stoull(run[1]) * kCluster;
  ASSERT_LT(pieces.back().first * 1024ull, std::stoull(run[2]) * kCluster);
  WriteBytes(image, mftStart + pieces.back().first * 1024ull + ntfs::kRecordBaseReference, {0x7B, 0, 0, 0, 0, 0});

  CliRun scan = Cli(scratch.path(), "scan --format json " + Quote(image));
  std::string line;
  const int index = EntryIndex(scan.out, "windows.bin", &line);
  ASSERT_GE(index, 0) << scan.out;
  EXPECT_NE(line.find("\"condition\":\"Poor\""), std::string::npos) << line;
  const std::string to = scratch / "out";
  CliRun recover = Cli(scratch.path(), "recover --entry " + std::to_string(index) + " --to " + Quote(to) + " " + Quote(image));
  ASSERT_EQ(recover.status, 0) << recover.err;
  EXPECT_TRUE(ReadWholeFile(to + "/windows.bin") == Icat(kImage, number).substr(0, pieces.back().second * kCluster));
}

// ---- Sizes of 4 GiB and more ----

TEST(LargeFile, SizeTexts) {
  struct Case {
    uint64_t size;
    const char* text;
  } cases[] = {
      {0, "0  "},
      {1, "1KB"},
      {1048575, "1024KB"},
      {1048576, "1MB"},
      {4294967295ull, "4096MB"},
      {4294967296ull, "4096MB"},
      {4294967297ull, "4097MB"},
      {4295267296ull, "4097MB"},
      {5ull << 40, "5242880MB"},
      {UINT64_MAX, "17592186044416MB"},
  };
  for (const Case& c : cases) EXPECT_EQ(SizeText(c.size), c.text) << c.size;
}

TEST(LargeFile, SizeIsKeptWholeInTheListAndItsMerges) {
  COrvaneDoc doc;
  const uint64_t big = (5ull << 30) + 12345;  // 5 GiB and some: 12345 in the low 32 bits
  FoundFile first;
  first.name = "video.mts";
  first.directory = "D:\\clips\\";
  first.firstCluster = 700;
  first.condition = Condition::Good;
  first.size = 0;
  const int32_t item = AddFoundFile(doc, nullptr, first);
  FoundFile again = first;
  again.size = big;
  EXPECT_EQ(AddFoundFile(doc, nullptr, again), item);  // merged: the size was not known
  EXPECT_EQ(doc.foundFileList.fileSizeArray[item], big);
  EXPECT_NE(SavedListLine(doc.foundFileList, item).find("\t5121MB\t"), std::string::npos);
}

TEST(LargeFile, DeletedFileOver4GiBIsListedAndRecoveredWhole) {
  ScratchDir scratch;
  const uint64_t size = 4ull * 1024 * 1024 * 1024 + 300000;
  CliRun scan = Cli(scratch.path(), "scan --format json " + Quote(kImage));
  ASSERT_EQ(scan.status, 0) << scan.err;
  std::string line;
  const int index = EntryIndex(scan.out, "over4g.bin", &line);
  ASSERT_GE(index, 0) << scan.out;
  EXPECT_NE(line.find("\"size\":" + std::to_string(size) + ","), std::string::npos) << line;
  EXPECT_NE(line.find("\"condition\":\"Good\""), std::string::npos) << line;
  CliRun list = Cli(scratch.path(), "scan " + Quote(kImage));
  EXPECT_NE(list.out.find("over4g.bin\tC:\\big\\\t4097MB\t"), std::string::npos) << list.out;

  // The data written: 200000 bytes at the start, 100000 at the end, a hole between.
  const std::string content = std::string(QUORVEL_SOURCE_DIR) + "/scripts/samples/content.py";
  ASSERT_TRUE(RunQuietly("python3 " + Quote(content) + " binary big/head 200000 " + Quote(scratch / "head")));
  ASSERT_TRUE(RunQuietly("python3 " + Quote(content) + " binary big/tail 100000 " + Quote(scratch / "tail")));
  const std::string head = ReadWholeFile(scratch / "head");
  const std::string tail = ReadWholeFile(scratch / "tail");

  const std::string to = scratch / "out";
  CliRun recover = Cli(scratch.path(), "recover --entry " + std::to_string(index) + " --to " + Quote(to) + " " + Quote(kImage));
  ASSERT_EQ(recover.status, 0) << recover.err;
  std::ifstream in(to + "/over4g.bin", std::ios::binary);
  ASSERT_TRUE(in.is_open());
  in.seekg(0, std::ios::end);
  ASSERT_EQ(static_cast<uint64_t>(in.tellg()), size);
  in.seekg(0);
  std::vector<char> chunk(1 << 20), want(1 << 20);
  for (uint64_t at = 0; at < size; at += chunk.size()) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(chunk.size(), size - at));
    in.read(chunk.data(), static_cast<std::streamsize>(n));
    ASSERT_EQ(static_cast<size_t>(in.gcount()), n);
    // What these bytes should be: zeros, with the parts of the head and tail they overlap.
    std::fill(want.begin(), want.begin() + n, '\0');
    if (at < head.size()) std::copy(head.begin() + at, head.begin() + std::min<uint64_t>(head.size(), at + n), want.begin());
    const uint64_t tailStart = size - tail.size();
    if (at + n > tailStart) {
      const uint64_t from = std::max(at, tailStart);
      std::copy(tail.begin() + (from - tailStart), tail.begin() + (at + n - tailStart), want.begin() + (from - at));
    }
    ASSERT_TRUE(std::equal(chunk.begin(), chunk.begin() + n, want.begin())) << "in the MiB at " << at;
  }
}

}  // namespace
