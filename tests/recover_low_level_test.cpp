// LowLevelRecover on real volumes: FAT images made by mkfs.fat whose clusters
// and FAT entries the test sets, and third-party NTFS and FAT volumes with
// answer keys.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "recover/low_level_recover.h"
#include "recover_test_support.h"
#include "ui/scripted_ui.h"
#include "fat/fat_table.h"

using namespace recover_test;

namespace {

// Clusters 101 and 102 belong to another file now, and so do 1000-1009, 2240-2250
// (around the first batch's end for a file at 200) and cluster 2 (where a
// wrapped search starts).
const std::vector<uint32_t> kInUse = {2, 101, 102, 1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009,
                                      2240, 2241, 2242, 2243, 2244, 2245, 2246, 2247, 2248, 2249, 2250};

bool InUse(uint32_t c) { return std::find(kInUse.begin(), kInUse.end(), c) != kInUse.end(); }

std::string Expected(const FatImage& image, const std::vector<uint32_t>& clusters, size_t size) {
  std::string data;
  for (uint32_t c : clusters) data += image.Cluster(c);
  data.resize(std::min(size, data.size()));
  return data;
}

// The deleted-file rule spelled out for the big case: the first cluster, then
// every following cluster not in kInUse.
std::vector<uint32_t> FreeClustersFrom(uint32_t first, size_t count, uint32_t last) {
  std::vector<uint32_t> clusters = {first};
  uint32_t c = first;
  while (clusters.size() < count) {
    c = c >= last ? 2 : c + 1;
    if (!InUse(c)) clusters.push_back(c);
  }
  return clusters;
}

}  // namespace

TEST(LowLevelRecoverFat, ClusterRulesOfEachScan) {
  TempDir tmp;
  FatImage image(tmp / "fat16.img", 16, 8192);
  image.FillClusters();
  for (uint32_t c : kInUse) image.SetFatEntry(c, image.EndOfChain());
  image.Save();
  const uint32_t last = image.lastCluster;
  const size_t bpc = image.bytesPerCluster;

  struct Case {
    ScanMethod scanMethod;
    uint32_t first;
    size_t size;
    std::vector<uint32_t> clusters;
  } cases[] = {
      {ScanMethod::DeletedFiles, 100, 3 * bpc - 236, {100, 103, 104}},  // in-use clusters skipped, last write short
      {ScanMethod::ClusterScan, 100, 3 * bpc - 236, {100, 101, 102}},  // cluster scan: consecutive, whatever the FAT says
      {ScanMethod::PictureRescue, 100, 3 * bpc, {100, 101, 102}},        // picture rescue likewise
      {ScanMethod::DeletedFiles, 101, 2 * bpc, {101, 103}},             // the first cluster is taken even when in use
      {ScanMethod::DeletedFiles, last, 3 * bpc, {last, 3, 4}},          // past the last cluster the search wraps to 2
      {ScanMethod::DeletedFiles, 200, 6000 * bpc + 7, FreeClustersFrom(200, 6001, last)},  // several batches
      {ScanMethod::DeletedFiles, 300, 0, {}},                           // size 0: an empty file
      {ScanMethod::ClusterScan, last - 1, 4 * bpc, {last - 1, last}},  // consecutive clusters end with the volume
  };

  LoadedVolume volume(image.path());
  ASSERT_TRUE(volume.loaded);
  ASSERT_TRUE(volume.doc.operation.loadedVolume->Vcb->IsFatVolume);
  ASSERT_EQ(volume.doc.operation.loadedVolume->Vcb->BytesPerCluster, bpc);
  ScriptedInterface ui;
  COrvaneDoc& doc = volume.doc;
  int n = 0;
  for (const Case& c : cases) {
    ++n;
    SCOPED_TRACE("case " + std::to_string(n));
    doc.request.scanMethod = c.scanMethod;
    std::string name = "file.x" + std::to_string(n);
    int32_t item = AddEntry(doc, name, volume.root, static_cast<uint32_t>(c.size), -1, -1, static_cast<int32_t>(c.first));
    ASSERT_TRUE(LowLevelRecover(doc, {item, -1, -1, static_cast<int32_t>(c.first), tmp / "out", name, true}).written);
    std::string got = ReadAll(tmp / ("out/" + name));
    EXPECT_EQ(got.size(), std::min(c.size, c.clusters.size() * bpc));
    EXPECT_TRUE(got == Expected(image, c.clusters, c.size)) << "wrong bytes";
  }
  EXPECT_TRUE(ui.boxes.empty()) << ui.boxes[0].text;
}

TEST(LowLevelRecoverFat, FullVolumeEndsTheFileAfterOneRound) {
  TempDir tmp;
  FatImage image(tmp / "fat12.img", 12, 1024);
  image.FillClusters();
  for (uint32_t c = 2; c <= image.lastCluster; ++c) image.SetFatEntry(c, 0xFF7);  // every cluster bad or used
  image.Save();

  LoadedVolume volume(image.path());
  ASSERT_TRUE(volume.loaded);
  ASSERT_EQ(volume.doc.operation.loadedVolume->Vcb->AllocationSupport.FatEntryBits, 12);
  ScriptedInterface ui;
  COrvaneDoc& doc = volume.doc;
  int32_t item = AddEntry(doc, "full.dat", volume.root, 3 * image.bytesPerCluster, -1, -1, 10);
  ASSERT_TRUE(LowLevelRecover(doc, {item, -1, -1, 10, tmp.path(), "full.dat", true}).written);
  EXPECT_EQ(ReadAll(tmp / "full.dat"), image.Cluster(10));
  EXPECT_TRUE(ui.boxes.empty());
}

TEST(LowLevelRecoverFat, NextFreeClusterWrapsAndSkips) {
  // A FAT16 table in memory: clusters 2..20, with 5, 6 and 19, 20 in use.
  TempDir tmp;
  FatImage image(tmp / "tiny.img", 16, 8192);
  LoadedVolume volume(image.path());
  ASSERT_TRUE(volume.loaded);
  const VCB& vcb = *volume.doc.operation.loadedVolume->Vcb;
  std::vector<uint8_t> fat(2 * 21, 0);
  for (uint32_t c : {2u, 5u, 6u, 19u, 20u}) fat[2 * c] = fat[2 * c + 1] = 0xFF;
  // The cluster after `from`: the first is taken as it is, the next is the search's.
  auto after = [&](uint32_t from) {
    const FatTable table(vcb, fat);
    FreeFatClusters clusters(table, from, 20);
    clusters.Next();
    return clusters.Next();
  };
  struct Case {
    uint32_t from, expected;
  } cases[] = {{3, 4}, {4, 7}, {18, 3}, {20, 3}, {0, 3}};
  for (const Case& c : cases) EXPECT_EQ(after(c.from), c.expected) << c.from;

  // The search goes once round the volume: with 3 and 4 the only free
  // clusters, a file from 3 takes 3 and 4, and then none, never 3 again.
  std::fill(fat.begin() + 4, fat.end(), 0xFF);
  fat[6] = fat[7] = fat[8] = fat[9] = 0;
  const FatTable table(vcb, fat);
  FreeFatClusters fromThree(table, 3, 20);
  EXPECT_EQ(fromThree.Next(), 3u);
  EXPECT_EQ(fromThree.Next(), 4u);
  EXPECT_EQ(fromThree.Next(), 0u);
  EXPECT_EQ(fromThree.Next(), 0u);
  // Every cluster in use: nothing follows the first.
  std::fill(fat.begin() + 4, fat.end(), 0xFF);
  EXPECT_EQ(after(7), 0u);
}

TEST(LowLevelRecoverFat, FreeFat32EntriesWithReservedBits) {
  // FAT32 clusters 2 .. 11: 3 is free with the reserved upper bits set, 4 ends
  // a chain, 5 is free, 6 is bad with the reserved bits clear.
  VCB vcb;
  vcb.AllocationSupport.FatEntryBits = 32;
  vcb.AllocationSupport.NumberOfClusters = 10;
  std::vector<uint8_t> fat(4 * 12, 0xFF);
  auto set = [&](uint32_t cluster, uint32_t value) {
    for (int b = 0; b < 4; ++b) fat[4 * cluster + b] = static_cast<uint8_t>(value >> (8 * b));
  };
  set(3, 0xF0000000);
  set(4, 0x0FFFFFFF);
  set(5, 0x00000000);
  set(6, 0x0FFFFFF7);
  const FatTable table(vcb, fat);
  EXPECT_TRUE(table.EntryIsFree(3));
  EXPECT_FALSE(table.EntryIsFree(4));
  FreeFatClusters clusters(table, 2, 11);
  EXPECT_EQ(clusters.Next(), 2u);
  EXPECT_EQ(clusters.Next(), 3u);
  EXPECT_EQ(clusters.Next(), 5u);
  EXPECT_EQ(clusters.Next(), 0u);
}

TEST(LowLevelRecoverFat, AttributesTimeAndLostLetter) {
  TempDir tmp;
  FatImage image(tmp / "fat16.img", 16, 8192);
  image.FillClusters();
  image.Save();
  LoadedVolume volume(image.path());
  ASSERT_TRUE(volume.loaded);
  ScriptedInterface ui;
  COrvaneDoc& doc = volume.doc;

  // 2004-02-29 10:00:00 UTC as the list keeps it: local time.
  FILETIME local;
  ASSERT_TRUE(FileTimeToLocalFileTime(U64ToFileTime(kFileTimeUnixEpoch + 1078048800ULL * 10000000ULL), local));
  // Read-only, hidden, system and archive.
  int32_t item = AddEntry(doc, "?ETTER.DOC", volume.root, 700, -1, -1, 50, Condition::Excellent, 0x27, local);
  ASSERT_TRUE(LowLevelRecover(doc, {item, -1, -1, 50, tmp / "out", "?ETTER.DOC", false}).written);
  EXPECT_EQ(Listing(tmp / "out"), std::vector<std::string>{"~ETTER.DOC"});
  struct stat st {};
  ASSERT_EQ(stat((tmp / "out/~ETTER.DOC").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1078048800);
  EXPECT_EQ(st.st_mode & 0222, 0u);
  EXPECT_EQ(ReadAll(tmp / "out/~ETTER.DOC"), image.Cluster(50).substr(0, 512) + image.Cluster(51).substr(0, 188));

  // Hidden alone leaves an ordinary writable file.
  item = AddEntry(doc, "HIDDEN.TXT", volume.root, 10, -1, -1, 60, Condition::Excellent, 0x02);
  ASSERT_TRUE(LowLevelRecover(doc, {item, -1, -1, 60, tmp / "out", "HIDDEN.TXT", false}).written);
  ASSERT_EQ(stat((tmp / "out/HIDDEN.TXT").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IWUSR, 0u);

  // Without makeUnique an existing name is refused and left alone.
  WriteAll(tmp / "out/TAKEN.TXT", "mine");
  item = AddEntry(doc, "TAKEN.TXT", volume.root, 10, -1, -1, 70);
  EXPECT_FALSE(LowLevelRecover(doc, {item, -1, -1, 70, tmp / "out", "TAKEN.TXT", false}).written);
  EXPECT_EQ(ReadAll(tmp / "out/TAKEN.TXT"), "mine");
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, "Can't recover that file, because a newer file by the same name exists");
}

TEST(LowLevelRecoverFat, EntryOfAnotherDriveFailsTheCheck) {
  TempDir tmp;
  FatImage image(tmp / "fat16.img", 16, 8192);
  LoadedVolume volume(image.path());
  ASSERT_TRUE(volume.loaded);
  ScriptedInterface ui;
  ui.boxAnswers = {IDABORT};
  COrvaneDoc& doc = volume.doc;
  std::string other = std::string(1, volume.letter == 'Q' ? 'R' : 'Q') + ":\\";
  int32_t item = AddEntry(doc, "a.txt", other, 10, -1, -1, 50);
  EXPECT_THROW(LowLevelRecover(doc, {item, -1, -1, 50, tmp / "out", "a.txt", true}).written, std::exception);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_NE(ui.boxes[0].text.find("Vcb->RootPath[0] == fileDirArray[itemNum][0]"), std::string::npos);
  EXPECT_FALSE(fs::exists(tmp / "out/a.txt"));
  // Ignoring the check does not make this volume's clusters the other drive's file.
  ui.boxAnswers = {IDIGNORE};
  EXPECT_THROW(LowLevelRecover(doc, {item, -1, -1, 50, tmp / "out", "a.txt", true}).written, std::exception);
  EXPECT_FALSE(fs::exists(tmp / "out/a.txt"));
}

namespace {

// The clusters of MFT record 0's data as The Sleuth Kit lists them: entry i is
// the cluster of the i-th cluster of the MFT.
std::vector<int64_t> MftClustersByPeer(const std::string& image) {
  std::string out = RunShell("istat " + Quote(image) + " 0").output;
  size_t at = out.find("Type: $DATA");
  std::vector<int64_t> clusters;
  if (at == std::string::npos) return clusters;
  std::istringstream lines(out.substr(out.find('\n', at) + 1));
  std::string line;
  while (std::getline(lines, line) && line.rfind("Type:", 0) != 0) {
    std::istringstream words(line);
    int64_t c;
    while (words >> c) clusters.push_back(c);
  }
  return clusters;
}

}  // namespace

// Every file of the answer key of the NTFS undelete image: resident,
// single-cluster, multi-cluster and fragmented, in deleted directories and in
// a directory whose record was reused. By record number (deleted-file scan)
// and by the cluster holding the record (cluster scan): the key's MD5 and
// icat's output.
TEST(LowLevelRecoverNtfs, UndeleteImageMatchesKeyAndPeer) {
  UnpackedCorpus corpus("7-undel-ntfs.zip");
  if (corpus.image().empty()) GTEST_SKIP() << "third-party volume 7-undel-ntfs.zip not available";
  if (!HaveTool("icat") || !HaveTool("istat")) GTEST_SKIP() << "The Sleuth Kit is not installed";
  TempDir tmp;
  const std::string image = corpus.image();
  const std::string imageHash = Sha256Of(image);
  const std::vector<int64_t> mftClusters = MftClustersByPeer(image);
  ASSERT_GT(mftClusters.size(), 38u);

  struct KeyRow {
    int32_t mft;
    const char* name;
    uint32_t size;
    const char* md5;
  } key[] = {
      {37, "res1.dat", 101, "9036637712b491904cd0bfbdbe648453"},
      {31, "sing1.dat", 780, "59b20779f69ff9f0ac5fcd2c38835a79"},
      {32, "mult1.dat", 3801, "ffd27bd782bdce67750b6b9ee069d2ef"},
      {29, "frag1.dat", 1584, "7a3bc5b763bef201202108f4ba128149"},
      {30, "frag2.dat", 3873, "0e80ab84ef0087e60dfc67b88a1cf13e"},
      {36, "mult2.dat", 1715, "59cf0e9cd107bc1e75afb7374f6e05bb"},
      {35, "frag3.dat", 2027, "21121699487f3fbbdb9a4b3391b6d3e0"},
      {38, "sing2.dat", 1005, "c229626f6a71b167ad7e50c4f2fccdb1"},
  };

  {
    LoadedVolume volume(image);
    ASSERT_TRUE(volume.loaded);
    ASSERT_FALSE(volume.doc.operation.loadedVolume->Vcb->IsFatVolume);
    const VCB& vcb = *volume.doc.operation.loadedVolume->Vcb;
    ASSERT_EQ(vcb.BytesPerFileRecordSegment, vcb.BytesPerCluster);  // one record per cluster here
    ScriptedInterface ui;
    COrvaneDoc& doc = volume.doc;
    for (const KeyRow& row : key) {
      SCOPED_TRACE(row.name);
      const std::string peer = tmp / (std::string("icat-") + row.name);
      ASSERT_EQ(RunShell("icat " + Quote(image) + " " + std::to_string(row.mft) + " > " + Quote(peer)).status, 0);

      int32_t item = AddEntry(doc, row.name, volume.root, row.size, row.mft, -1, -1);
      ASSERT_TRUE(LowLevelRecover(doc, {item, row.mft, -1, -1, tmp / "by-number", row.name, true}).written);
      const std::string byNumber = tmp / ("by-number/" + std::string(row.name));
      EXPECT_EQ(HashOf("md5sum", byNumber), row.md5);
      EXPECT_EQ(ReadAll(byNumber), ReadAll(peer));

      const int32_t recordCluster = static_cast<int32_t>(mftClusters[row.mft]);
      doc.request.scanMethod = ScanMethod::ClusterScan;
      item = AddEntry(doc, row.name, volume.root, row.size, -1, recordCluster, -1);
      ASSERT_TRUE(LowLevelRecover(doc, {item, -1, recordCluster, -1, tmp / "by-cluster", row.name, true}).written);
      EXPECT_EQ(HashOf("md5sum", tmp / ("by-cluster/" + std::string(row.name))), row.md5);
      doc.request.scanMethod = ScanMethod::DeletedFiles;
    }
    EXPECT_TRUE(ui.boxes.empty()) << ui.boxes[0].text;
  }
  EXPECT_EQ(Sha256Of(image), imageHash) << "the source volume was written";
}

// A record marked in use is not recovered by number: the check fails, and
// Abort ends the recovery before any file is made.
TEST(LowLevelRecoverNtfs, RecordInUseFailsTheCheck) {
  UnpackedCorpus corpus("7-undel-ntfs.zip");
  if (corpus.image().empty()) GTEST_SKIP() << "third-party volume 7-undel-ntfs.zip not available";
  TempDir tmp;
  LoadedVolume volume(corpus.image());
  ASSERT_TRUE(volume.loaded);
  ScriptedInterface ui;
  ui.boxAnswers = {IDABORT};
  COrvaneDoc& doc = volume.doc;
  int32_t item = AddEntry(doc, "$MFT", volume.root, 1024, 5, -1, -1);  // the root directory's record, in use
  EXPECT_THROW(LowLevelRecover(doc, {item, 5, -1, -1, tmp / "out", "root", true}).written, std::exception);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_NE(ui.boxes[0].text.find(": !mftbitmapptr[mftNum]\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(tmp / "out/root"));
}

// The FAT undelete image: files whose clusters lie one after the other match
// the key; fragmented ones match the key's MD5 for a tool that takes
// consecutive clusters from the first (the deleted FAT chain is gone).
TEST(LowLevelRecoverFat, UndeleteImageMatchesKey) {
  UnpackedCorpus corpus("6-undel-fat.zip");
  if (corpus.image().empty()) GTEST_SKIP() << "third-party volume 6-undel-fat.zip not available";
  TempDir tmp;
  const std::string image = corpus.image();
  const std::string imageHash = Sha256Of(image);

  // First clusters from the key's layout: sector s is in cluster (s - 88) / 2 + 2.
  struct KeyRow {
    const char* name;
    int32_t firstCluster;
    uint32_t size;
    const char* md5;
  } key[] = {
      {"sing.dat", 7, 780, "59b20779f69ff9f0ac5fcd2c38835a79"},
      {"mult1.dat", 8, 3801, "ffd27bd782bdce67750b6b9ee069d2ef"},
      {"mult2.dat", 18, 1715, "59cf0e9cd107bc1e75afb7374f6e05bb"},
      {"frag1.dat", 2, 1584, "c4f3b9a0f17d464f4fc61b94ecf6cc21"},
      {"frag2.dat", 3, 3873, "965370acfa85aa7e26ab04bbd45cdcae"},
      {"frag3.dat", 17, 2027, "a7a14ac62f79fdea4056ed5e8bcf97ef"},
  };
  {
    LoadedVolume volume(image);
    ASSERT_TRUE(volume.loaded);
    ASSERT_TRUE(volume.doc.operation.loadedVolume->Vcb->IsFatVolume);
    ScriptedInterface ui;
    COrvaneDoc& doc = volume.doc;
    for (const KeyRow& row : key) {
      int32_t item = AddEntry(doc, row.name, volume.root, row.size, -1, -1, row.firstCluster);
      ASSERT_TRUE(LowLevelRecover(doc, {item, -1, -1, row.firstCluster, tmp / "out", row.name, true}).written);
      EXPECT_EQ(HashOf("md5sum", tmp / ("out/" + std::string(row.name))), row.md5) << row.name;
    }
    EXPECT_TRUE(ui.boxes.empty());
  }
  EXPECT_EQ(Sha256Of(image), imageHash) << "the source volume was written";
}

// Live files of an mkntfs/ntfs-3g volume: plain, fragmented, sparse and
// compressed data, recovered by record number (the in-use check is answered
// Ignore), each equal to icat's output.
TEST(LowLevelRecoverNtfs, PlainSparseAndCompressedDataMatchThePeer) {
  const std::string image = SamplePath("ntfs_attrdata.img");
  if (!fs::exists(image)) GTEST_SKIP() << "sample not available: " << image;
  if (!HaveTool("icat") || !HaveTool("fls")) GTEST_SKIP() << "The Sleuth Kit is not installed";
  TempDir tmp;
  // "r/r 72-128-2:<TAB>plain/sparse.bin": every regular file outside the system files.
  struct Live {
    int32_t mft;
    std::string name;
  };
  std::vector<Live> files;
  std::istringstream lines(RunShell("fls -r -p " + Quote(image)).output);
  std::string line;
  while (std::getline(lines, line)) {
    size_t tab = line.find('\t');
    if (line.rfind("r/r ", 0) != 0 || tab == std::string::npos || line[tab + 1] == '$') continue;
    if (line.find(':', tab) != std::string::npos) continue;  // named streams
    files.push_back({std::stoi(line.substr(4)), line.substr(line.rfind('/') + 1)});
  }
  ASSERT_GE(files.size(), 5u);

  LoadedVolume volume(image);
  ASSERT_TRUE(volume.loaded);
  ScriptedInterface ui;  // answers the consistency check with Ignore
  COrvaneDoc& doc = volume.doc;
  for (const Live& f : files) {
    SCOPED_TRACE(f.name);
    const std::string peer = tmp / ("icat-" + f.name);
    ASSERT_EQ(RunShell("icat " + Quote(image) + " " + std::to_string(f.mft) + " > " + Quote(peer)).status, 0);
    const uint32_t size = static_cast<uint32_t>(fs::file_size(peer));
    const size_t boxesBefore = ui.boxes.size();
    int32_t item = AddEntry(doc, f.name, volume.root, size, f.mft, -1, -1);
    ASSERT_TRUE(LowLevelRecover(doc, {item, f.mft, -1, -1, tmp / "out", f.name, true}).written);
    EXPECT_TRUE(ReadAll(tmp / ("out/" + f.name)) == ReadAll(peer)) << "differs from icat";
    ASSERT_EQ(ui.boxes.size(), boxesBefore + 1);
    EXPECT_NE(ui.boxes.back().text.find(": !mftbitmapptr[mftNum]\n"), std::string::npos);
  }
}
