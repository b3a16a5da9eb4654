// The cluster scan on quick-formatted volumes made by mkntfs and mkfs.fat
// (samples/*-formatted.img, whose manifests say which files survived the
// format), and on copies of them edited to show one case each.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "ntfs/volume_load.h"
#include "scan/cluster_reader.h"
#include "scan/cluster_scan.h"
#include "scan/orvane_doc.h"
#include "scan/scan_driver.h"
#include "tests/hostile_images.h"
#include "tests/platform_support.h"
#include "tests/sample_support.h"
#include "ui/scripted_ui.h"
#include "volume/raw_io.h"
#include "volume/system_services.h"

namespace {

namespace fs = std::filesystem;

enum FormatIndex : int { kFat12 = 0, kFat16 = 1, kFat32 = 2, kNtfs = 3, kExfat = 4 };

struct Listed {
  std::string name;
  std::string directory;
  uint64_t size = 0;
  int32_t mft = -1;
  int32_t mftCluster = -1;
};

struct ClusterScanRun {
  std::vector<Listed> files;
  ScanOutcome outcome = ScanOutcome::Completed;
};

// A cluster scan of `image` in this process; `prepare` may change the document
// (and hook the interface) before the scan.
ClusterScanRun ScanImageClusters(const std::string& image, ScriptedInterface& ui,
                                 const std::function<void(COrvaneDoc&)>& prepare = {}) {
  DriveTable drives;
  const char letter = drives.Attach(image);
  EXPECT_NE(letter, 0) << image;
  COrvaneDoc doc;
  doc.operation.drives = &drives;
  doc.request.driveRoot = std::string(1, letter) + ":\\";
  doc.request.scanMethod = ScanMethod::ClusterScan;
  if (prepare) prepare(doc);
  doc.request.namePattern.Compile(doc.request.filePattern);
  ScanDrives(doc, nullptr);
  ClusterScanRun run;
  run.outcome = doc.operation.lastScanOutcome;
  const FoundFileList& list = doc.foundFileList;
  for (size_t i = 0; i < list.size(); ++i)
    run.files.push_back(Listed{list.fileNameArray[i], list.fileDirArray[i], list.fileSizeArray[i],
                               list.mftNumArray[i], list.mftClusterArray[i]});
  return run;
}

std::string BaseName(const std::string& path) { return path.substr(path.rfind('\\') + 1); }

// The name as a scan gives it: a deleted FAT entry without a long name has
// lost its first letter.
bool SameName(const std::string& listed, const std::string& written) {
  return listed == written || (listed.size() == written.size() && !listed.empty() && listed[0] == '?' &&
                               listed.compare(1, std::string::npos, written, 1, std::string::npos) == 0);
}

// Where a scan lists a surviving file: on NTFS its whole path (the folders'
// records survive); on FAT the folders below the top one, whose name was in
// the root the format cleared, under the lost-path mark "?".
std::string ExpectedDirectory(const std::string& manifestPath, bool ntfs) {
  std::string parent = manifestPath.substr(0, manifestPath.rfind('\\'));  // "\Work\Clients"
  if (ntfs) return parent + "\\";
  size_t second = parent.find('\\', 1);
  return "\\?" + (second == std::string::npos ? std::string() : parent.substr(second));
}

struct FormattedSample {
  const char* name;
  const char* cliFormat;
  int formatIndex;
};

const FormattedSample kFormatted[] = {
    {"ntfs-formatted", "NTFS", kNtfs},
    {"fat16-formatted", "FAT16", kFat16},
    {"fat32-formatted", "FAT32", kFat32},
    {"exfat-formatted", "EXFAT", kExfat},
};

class Formatted : public ::testing::TestWithParam<FormattedSample> {
 protected:
  void SetUp() override { manifest_ = LoadSampleManifest(GetParam().name); }
  std::string Image() const { return SamplePath(std::string(GetParam().name) + ".img"); }
  std::vector<SampleFile> Survivors() const {
    std::vector<SampleFile> out;
    for (const SampleFile& f : manifest_.files)
      if (f.survived && !f.dir) out.push_back(f);
    return out;
  }
  SampleManifest manifest_;
};

TEST_P(Formatted, EverySurvivingFileIsListedWithItsNameAndFolder) {
  const bool ntfs = GetParam().formatIndex == kNtfs;
  ScriptedInterface ui;
  ui.filesystemFormatAnswers.push_back(FilesystemFormatAnswer{GetParam().formatIndex, 1});
  ClusterScanRun run = ScanImageClusters(Image(), ui);
  ASSERT_EQ(run.outcome, ScanOutcome::Completed);
  EXPECT_TRUE(ui.boxes.empty()) << ui.boxes.front().text;

  const std::vector<SampleFile> survivors = Survivors();
  ASSERT_FALSE(survivors.empty());
  for (const SampleFile& f : survivors) {
    int hits = 0;
    for (const Listed& l : run.files) {
      if (!SameName(l.name, BaseName(f.path))) continue;
      ++hits;
      EXPECT_EQ(l.directory.substr(2), ExpectedDirectory(f.path, ntfs)) << f.path;
      EXPECT_EQ(l.size, static_cast<uint64_t>(f.size)) << f.path;
      if (ntfs) {
        EXPECT_EQ(l.mft, f.mft) << f.path;
      }
    }
    EXPECT_EQ(hits, 1) << f.path;
  }
  // Nothing else: no file of the new file system, no file the format destroyed.
  EXPECT_EQ(run.files.size(), survivors.size());

  // The wait dialog named the walk, counted clusters and cleared the counter.
  const int format = GetParam().formatIndex;
  const std::string walkText = ntfs              ? "Scanning all clusters of NTFS drive C, Please wait..."
                               : format == kExfat ? "Scanning all clusters of exFAT drive C, Please wait..."
                                                  : std::string("Scanning FAT") + (format == kFat32 ? "32" : "16") +
                                                        " drive C, Please wait...";
  EXPECT_NE(std::find(ui.waitTexts.begin(), ui.waitTexts.end(), walkText), ui.waitTexts.end()) << walkText;
  ASSERT_FALSE(ui.waitTexts.empty());
  EXPECT_EQ(ui.waitTexts.back(), "");
}

TEST_P(Formatted, RecoverBringsBackEverySurvivingFileByteExact) {
  ScratchDir dir;
  const std::string before = Sha256Hex(ReadWholeFile(Image()));
  int status = -1;
  RunCommand(std::string(QUORVEL_CLI) + " recover --method cluster --previous-format " + GetParam().cliFormat +
                 " --to '" + dir.path() + "' '" + Image() + "' 2>&1",
             &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Sha256Hex(ReadWholeFile(Image())), before) << "the source image changed";

  std::map<std::string, std::set<std::string>> recovered;  // name -> SHA-256 of files of that name
  for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
    if (entry.is_regular_file())
      recovered[entry.path().filename().string()].insert(Sha256Hex(ReadWholeFile(entry.path().string())));
  for (const SampleFile& f : Survivors()) {
    std::string name = BaseName(f.path);
    std::string lost = "~" + name.substr(1);  // a lost first letter becomes '~'
    bool exact = (recovered.count(name) && recovered[name].count(f.sha256)) ||
                 (recovered.count(lost) && recovered[lost].count(f.sha256));
    EXPECT_TRUE(exact) << f.path << " not recovered byte-exact";
  }
}

INSTANTIATE_TEST_SUITE_P(Samples, Formatted, ::testing::ValuesIn(kFormatted),
                         [](const ::testing::TestParamInfo<FormattedSample>& info) {
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

// A scratch copy of a sample to edit.
std::string CopyOf(const ScratchDir& dir, const std::string& sample) {
  std::string copy = dir / (sample + ".img");
  fs::copy_file(SamplePath(sample + ".img"), copy);
  return copy;
}

// Offsets in the formatted samples, from their manifests' geometry.
constexpr uint64_t kNtfsCluster = 4096;
constexpr uint64_t kNtfsRecord = 1024;

// Byte offset of NTFS record `number` in ntfs-formatted.img (its old MFT lies
// in one piece; the record is found by its number in the header).
uint64_t NtfsRecordOffset(const std::string& image, uint32_t number) {
  const std::string bytes = ReadWholeFile(image);
  for (uint64_t at = 0; at + kNtfsRecord <= bytes.size(); at += kNtfsRecord) {
    if (bytes.compare(at, 4, "FILE") != 0) continue;
    uint32_t n;
    std::memcpy(&n, bytes.data() + at + 0x2C, 4);
    if (n == number) return at;
  }
  ADD_FAILURE() << "record " << number << " not in " << image;
  return 0;
}

// A FAT12/16 image's geometry from its boot sector: where cluster 2 starts,
// and the bytes of a cluster.
uint64_t Le16(const std::string& b, size_t at) {
  return static_cast<uint8_t>(b[at]) | static_cast<uint64_t>(static_cast<uint8_t>(b[at + 1])) << 8;
}
uint64_t FatClusterBytes(const std::string& boot) { return Le16(boot, 11) * static_cast<uint8_t>(boot[13]); }
uint64_t FatDataStart(const std::string& boot) {
  const uint64_t bytesPerSector = Le16(boot, 11);
  const uint64_t sectors = Le16(boot, 14) + static_cast<uint8_t>(boot[16]) * Le16(boot, 22);
  return sectors * bytesPerSector + Le16(boot, 17) * 32;
}

std::vector<std::string> Names(const ClusterScanRun& run) {
  std::vector<std::string> names;
  for (const Listed& l : run.files) names.push_back(l.name);
  return names;
}

bool Lists(const ClusterScanRun& run, const std::string& name) {
  std::vector<std::string> names = Names(run);
  return std::find(names.begin(), names.end(), name) != names.end();
}

ClusterScanRun ScanAs(const std::string& image, int formatIndex, ScriptedInterface& ui) {
  ui.filesystemFormatAnswers.push_back(FilesystemFormatAnswer{formatIndex, 1});
  return ScanImageClusters(image, ui);
}

TEST(ClusterScan, CancelInTheFormatQuestionScansNothing) {
  ScriptedInterface ui;
  ui.filesystemFormatAnswers.push_back(std::nullopt);
  ClusterScanRun run = ScanImageClusters(SamplePath("fat16-formatted.img"), ui);
  EXPECT_TRUE(run.files.empty());
  EXPECT_TRUE(ui.waitTexts.empty());
  EXPECT_TRUE(ui.boxes.empty());
}

TEST(ClusterScan, CancelDuringTheWalkKeepsWhatWasFound) {
  ScriptedInterface ui;
  ui.filesystemFormatAnswers.push_back(FilesystemFormatAnswer{kNtfs, 1});
  COrvaneDoc* scanned = nullptr;
  // The records lie in clusters 19 to 25; Cancel once the walk is past them
  // and again early in the next run below.
  int64_t cancelAfterPumps = 0;
  ui.onPump = [&] {
    if (scanned && --cancelAfterPumps == 0) scanned->operation.scanCancelled = true;
    return false;
  };
  cancelAfterPumps = 4;  // pumps come every 10 clusters: cancelled near cluster 40
  ClusterScanRun run = ScanImageClusters(SamplePath("ntfs-formatted.img"), ui, [&](COrvaneDoc& doc) { scanned = &doc; });
  EXPECT_EQ(run.outcome, ScanOutcome::Cancelled);
  EXPECT_EQ(run.files.size(), 17u) << "the records before the cancel stay listed";
  EXPECT_EQ(ui.waitTexts.back(), "");
  // The counter stopped where the user cancelled.
  std::string lastCounter;
  for (const std::string& t : ui.waitTexts)
    if (t.rfind("Cluster  ", 0) == 0) lastCounter = t;
  EXPECT_EQ(lastCounter, "Cluster  40  of  4095 ");
}

TEST(ClusterScan, CounterTextOnAVolumeOf250000Clusters) {
  ScratchDir dir;
  const std::string image = dir / "big.img";
  ASSERT_TRUE(RunQuietly("truncate -s 130M '" + image + "' && mkfs.fat -F 32 -s 1 '" + image + "'"));
  ScriptedInterface ui;
  ui.filesystemFormatAnswers.push_back(FilesystemFormatAnswer{kFat32, 0});
  ClusterScanRun run = ScanImageClusters(image, ui);
  EXPECT_TRUE(run.files.empty());

  std::vector<int64_t> shown;
  int64_t total = 0;
  for (const std::string& t : ui.waitTexts) {
    long cluster = 0, of = 0;
    if (std::sscanf(t.c_str(), "Cluster  %ld  of  %ld ", &cluster, &of) == 2) {
      shown.push_back(cluster);
      total = of;
    }
  }
  ASSERT_GT(total, 250000);
  // The FAT data area: clusters 2 to total + 1. Every one below 100, every
  // hundredth, every one of the last thousand; nothing else.
  std::vector<int64_t> expected;
  for (int64_t c = 2; c <= total + 1; ++c)
    if (c < 100 || c % 100 == 0 || c > total - 1000) expected.push_back(c);
  EXPECT_EQ(shown, expected);
}

TEST(ClusterScan, FixupFailureSkipsTheRecordSilently) {
  ScratchDir dir;
  const std::string image = CopyOf(dir, "ntfs-formatted");
  // The sector tail of record 75 (1999.txt) no longer holds the update sequence number.
  const uint64_t at = NtfsRecordOffset(image, 75);
  std::string bytes = ReadWholeFile(image);
  bytes[at + 510] ^= 0x5A;
  WriteWholeFile(image, bytes);
  ScriptedInterface ui;
  ClusterScanRun run = ScanAs(image, kNtfs, ui);
  EXPECT_FALSE(Lists(run, "1999.txt"));
  EXPECT_TRUE(Lists(run, "2000.txt"));  // its neighbour in the same cluster
  EXPECT_TRUE(ui.boxes.empty());
}

TEST(ClusterScan, TheSameRecordMetTwiceIsListedOnce) {
  ScratchDir dir;
  const std::string image = CopyOf(dir, "ntfs-formatted");
  // A second copy of the cluster holding records 76 to 79 near the end of the
  // volume (the last clusters are empty).
  const uint64_t at = NtfsRecordOffset(image, 76);
  std::string bytes = ReadWholeFile(image);
  const uint64_t copyAt = bytes.size() - 8 * kNtfsCluster;
  ASSERT_EQ(bytes.substr(copyAt, kNtfsCluster), std::string(kNtfsCluster, '\0'));
  bytes.replace(copyAt, kNtfsCluster, bytes.substr(at, kNtfsCluster));
  WriteWholeFile(image, bytes);
  ScriptedInterface ui;
  ClusterScanRun run = ScanAs(image, kNtfs, ui);
  const std::vector<std::string> names = Names(run);
  for (const char* name : {"2000.txt", "DSC00001.JPG", "DSC00002.JPG", "DSC00003.JPG"})
    EXPECT_EQ(std::count(names.begin(), names.end(), std::string(name)), 1) << name;
  EXPECT_EQ(run.files.size(), 17u);
}

TEST(ClusterScan, ADirectoryInTheLastDataClustersIsFound) {
  ScratchDir dir;
  const std::string image = CopyOf(dir, "fat16-formatted");
  SampleManifest m = LoadSampleManifest("fat16-formatted");
  int64_t clients = -1;
  for (const SampleFile& f : m.files)
    if (f.path == "\\Work\\Clients") clients = f.firstCluster;
  ASSERT_GT(clients, 1);
  std::string bytes = ReadWholeFile(image);
  const uint64_t dataStart = FatDataStart(bytes);
  const uint64_t clusterBytes = FatClusterBytes(bytes);
  const uint64_t totalClusters = (bytes.size() - dataStart) / clusterBytes;
  const uint64_t from = dataStart + (clients - 2) * clusterBytes;
  const uint64_t last = dataStart + (totalClusters + 1 - 2) * clusterBytes;  // cluster TotalClusters + 1
  ASSERT_LE(last + clusterBytes, bytes.size());
  bytes.replace(last, clusterBytes, bytes.substr(from, clusterBytes));
  bytes.replace(from, clusterBytes, std::string(clusterBytes, '\0'));  // the folder is only there now
  WriteWholeFile(image, bytes);
  ScriptedInterface ui;
  ClusterScanRun run = ScanAs(image, kFat16, ui);
  EXPECT_TRUE(Lists(run, "Offer for Mrs Smith.doc"));
  EXPECT_TRUE(Lists(run, "INVOICE.PDF"));
}

TEST(ClusterScan, AVolumeNowFatDeclaredAsPreviouslyNtfsIsWalkedForRecords) {
  ScratchDir dir;
  const std::string image = CopyOf(dir, "fat16-formatted");
  // An old NTFS record in the first data cluster of a FAT volume: read as a
  // record without fixups (the volume has no record size).
  const std::string ntfs = ReadWholeFile(SamplePath("ntfs-formatted.img"));
  const uint64_t record = NtfsRecordOffset(SamplePath("ntfs-formatted.img"), 73);  // bank.doc
  std::string bytes = ReadWholeFile(image);
  ASSERT_EQ(FatClusterBytes(bytes), kNtfsRecord);
  bytes.replace(FatDataStart(bytes), kNtfsRecord, ntfs.substr(record, kNtfsRecord));
  WriteWholeFile(image, bytes);
  ScriptedInterface ui;
  ClusterScanRun run = ScanAs(image, kNtfs, ui);
  EXPECT_TRUE(Lists(run, "bank.doc"));
  EXPECT_FALSE(Lists(run, "INVOICE.PDF")) << "FAT directories are not looked for on a volume declared NTFS";
}

TEST(ClusterScanRange, CoversTheDataAreaOnFatAndSkipsTheBootClusterOnNtfs) {
  struct Case {
    int64_t total;
    bool fat;
    int64_t first, last;
  } cases[] = {
      {0, true, 0, -1}, {1, false, 0, -1}, {2, false, 1, 1}, {1000, false, 1, 999}, {1000, true, 2, 1001},
  };
  for (const Case& c : cases) {
    ClusterRange r = ClusterScanRange(c.total, c.fat);
    EXPECT_EQ(r.first, c.first) << c.total << " " << c.fat;
    EXPECT_EQ(r.last, c.last) << c.total << " " << c.fat;
  }
}

// ---- The batch reader ----

// Reads that fail for one byte range, with errno EFAULT (an error that is not
// the bad-cluster case), counting the calls.
int64_t failFrom = -1, failTo = -1;
int readCalls = 0;
long FailingRead(int fd, void* buffer, size_t length, int64_t offset) {
  ++readCalls;
  if (offset < failTo && offset + static_cast<int64_t>(length) > failFrom) {
    errno = EFAULT;
    return -1;
  }
  return ::pread(fd, buffer, length, offset);
}

class BatchReader : public ::testing::Test {
 protected:
  void SetUp() override {
    letter_ = drives.Attach(SamplePath("fat16-formatted.img"));
    ASSERT_NE(letter_, 0);
    session_ = LoadVolume(volume_, drives.Source(letter_));
    ASSERT_NE(session_, nullptr);
    failFrom = failTo = -1;
    readCalls = 0;
    previous_ = SetReadPrimitive(&FailingRead);
  }
  void TearDown() override {
    SetReadPrimitive(previous_);
    if (volume_) FreeVolume(volume_);
  }
  VCB& vcb() { return *session_->Vcb; }
  int64_t Offset(int64_t cluster) { return vcb().AllocationSupport.FileAreaLbo + (cluster - 2) * vcb().BytesPerCluster; }

  DriveTable drives;
  char letter_ = 0;
  std::unique_ptr<VolumeSession> volume_;
  VolumeSession* session_ = nullptr;
  ReadPrimitive previous_ = nullptr;
};

TEST_F(BatchReader, HandsOutEveryClusterFromFewReads) {
  ScriptedInterface ui;
  const std::string image = ReadWholeFile(SamplePath("fat16-formatted.img"));
  const int64_t last = vcb().TotalClusters + 1;
  ClusterBatchReader reader(vcb(), 2, last, 64 * 1024);
  for (int64_t c = 2; c <= last; ++c) {
    ByteSpan bytes = reader.Cluster(c);
    ASSERT_EQ(bytes.size(), vcb().BytesPerCluster);
    ASSERT_EQ(std::memcmp(bytes.data(), image.data() + Offset(c), bytes.size()), 0) << c;
  }
  EXPECT_EQ(readCalls, static_cast<int>((last - 1 + 63) / 64));
  EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(BatchReader, OneBadClusterCostsOneCluster) {
  ScriptedInterface ui;
  const int64_t bad = 100;
  failFrom = Offset(bad);
  failTo = failFrom + vcb().BytesPerCluster;
  ClusterBatchReader reader(vcb(), 2, 300, 64 * 1024);
  int unreadable = 0;
  for (int64_t c = 2; c <= 300; ++c) {
    ByteSpan bytes = reader.Cluster(c);
    if (bytes.empty()) {
      ++unreadable;
      EXPECT_EQ(c, bad);
    }
    if (c == bad) {
      // The clusters beside it in the same batch are whole; a stretch over it is not.
      EXPECT_FALSE(reader.Clusters(bad + 1, 2).empty());
      EXPECT_FALSE(reader.Clusters(bad - 2, 2).empty());
      EXPECT_TRUE(reader.Clusters(bad - 1, 2).empty());
    }
  }
  EXPECT_EQ(unreadable, 1);
  ASSERT_EQ(ui.boxes.size(), 1u) << "the failed cluster is reported once";
  EXPECT_NE(ui.boxes[0].text.find(std::strerror(EFAULT)), std::string::npos) << ui.boxes[0].text;
}

// A picture that starts in the walk's batch and goes on past it is measured
// from the batches that follow, read whole and once: the walk then takes them
// from memory.
TEST_F(BatchReader, ReadsAheadForAPictureAndKeepsTheBatchesForTheWalk) {
  ScriptedInterface ui;
  const std::string image = ReadWholeFile(SamplePath("fat16-formatted.img"));
  const uint32_t bpc = vcb().BytesPerCluster;
  const int64_t last = vcb().TotalClusters + 1;
  ClusterBatchReader reader(vcb(), 2, last, 64 * 1024);
  const uint32_t batch = reader.BatchClusters();
  ASSERT_GT(last, 2 + 6 * batch) << "the sample is too small for this test";
  ASSERT_FALSE(reader.Cluster(10).empty());
  EXPECT_EQ(readCalls, 1);

  struct Case {
    const char* what;
    int64_t cluster;
    uint32_t count;
    bool served;
    int readsAfter;  // read calls so far once the case has run
  };
  const Case cases[] = {
      {"inside the walk's batch", 12, 3, true, 1},
      {"into the two batches after it", 10 + batch - 1, 2 * batch, true, 3},
      {"again, from memory", 20, batch, true, 3},
      {"before the walk's batch", 9, 1, false, 3},
      {"past the end of the volume", last, 2, false, 3},
      {"farther than the window reaches", 10, static_cast<uint32_t>((ClusterBatchReader::kAheadBatches + 2) * batch), false,
       3 + static_cast<int>(ClusterBatchReader::kAheadBatches) - 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> out(static_cast<size_t>(c.count) * bpc);
    EXPECT_EQ(reader.CopyAhead(c.cluster, c.count, out.data()), c.served);
    if (c.served) {
      EXPECT_EQ(std::memcmp(out.data(), image.data() + Offset(c.cluster), out.size()), 0);
    }
    EXPECT_EQ(readCalls, c.readsAfter);
  }
  // The walk goes on through every batch read ahead without reading again.
  const int before = readCalls;
  const int64_t windowEnd = 10 + static_cast<int64_t>(ClusterBatchReader::kAheadBatches + 1) * batch;
  for (int64_t c = 11; c < windowEnd; ++c) {
    ByteSpan bytes = reader.Cluster(c);
    ASSERT_EQ(bytes.size(), bpc) << c;
    ASSERT_EQ(std::memcmp(bytes.data(), image.data() + Offset(c), bpc), 0) << c;
  }
  EXPECT_EQ(readCalls, before);
  ASSERT_FALSE(reader.Cluster(windowEnd).empty());
  EXPECT_EQ(readCalls, before + 1) << "past the window the walk reads its next batch";
  EXPECT_TRUE(ui.boxes.empty());
}

// A batch ahead that cannot be read whole is not shown to the picture and not
// reported then; the walk reads it cluster by cluster when it gets there,
// reporting the bad cluster once, without reading the whole batch again.
TEST_F(BatchReader, ABatchAheadThatFailsIsTheWalksToReport) {
  ScriptedInterface ui;
  const uint32_t bpc = vcb().BytesPerCluster;
  ClusterBatchReader reader(vcb(), 2, vcb().TotalClusters + 1, 64 * 1024);
  const uint32_t batch = reader.BatchClusters();
  const int64_t bad = 2 + batch + 5;  // in the second batch
  failFrom = Offset(bad);
  failTo = failFrom + bpc;
  ASSERT_FALSE(reader.Cluster(2).empty());
  std::vector<uint8_t> out(static_cast<size_t>(2 * batch) * bpc);
  EXPECT_FALSE(reader.CopyAhead(2, 2 * batch, out.data()));
  EXPECT_TRUE(reader.CopyAhead(2, batch, out.data())) << "the walk's own batch is still served";
  EXPECT_TRUE(ui.boxes.empty()) << "reading ahead is quiet";
  const int afterAhead = readCalls;  // the walk's batch and the failed one ahead
  EXPECT_EQ(afterAhead, 2);
  int unreadable = 0;
  for (int64_t c = 2; c < 2 + 2 * batch; ++c)
    if (reader.Cluster(c).empty()) {
      ++unreadable;
      EXPECT_EQ(c, bad);
    }
  EXPECT_EQ(unreadable, 1);
  EXPECT_EQ(readCalls, afterAhead + static_cast<int>(batch)) << "each cluster of the failed batch once";
  ASSERT_EQ(ui.boxes.size(), 1u);
}

}  // namespace

// ---- Directory clusters placed by hand on a FAT16 volume ----

namespace {

using hostile::FatDirEntry;

// Folder clusters the walk meets child first: \TOP (cluster 40) holds MID
// (cluster 30) and T.TXT; MID holds LOW (cluster 20) and M.TXT; LOW holds
// L.TXT. Each folder is scanned once; after the walk every file carries its
// full path below the lost top folder.
TEST(ClusterScanFolders, AFolderMetBeforeItsParentGetsItsFullPathAfterTheWalk) {
  ScratchDir dir;
  hostile::FatImage image(dir / "fat16.img", 16, 512, 1, 8192);
  image.WriteDirectory(40, 0, {{"MID", fat::kAttrDirectory, 30, 0}, {hostile::Deleted("?.TXT"), 0x20, 60, 10}});
  image.WriteDirectory(30, 40, {{"LOW", fat::kAttrDirectory, 20, 0}, {hostile::Deleted("?M.TXT"), 0x20, 61, 10}});
  image.WriteDirectory(20, 30, {{hostile::Deleted("?L.TXT"), 0x20, 62, 10}});
  ScriptedInterface ui;
  ClusterScanRun run = ScanImageClusters(image.path(), ui);
  std::map<std::string, std::vector<std::string>> listed;
  for (const Listed& l : run.files) listed[l.name].push_back(l.directory.substr(1));
  const std::map<std::string, std::vector<std::string>> expected = {
      {"?.TXT", {":\\?"}}, {"?M.TXT", {":\\?\\MID"}}, {"?L.TXT", {":\\?\\MID\\LOW"}}};
  EXPECT_EQ(listed, expected);
}

// Every directory cluster names the ones after it as subdirectories: each is
// scanned once, and each file is listed once, in the folder that holds it.
TEST(ClusterScanFolders, AChainOfFoldersNamingEveryLaterOneIsWalkedOnce) {
  ScratchDir dir;
  hostile::FatImage image(dir / "fat16.img", 16, 512, 1, 8192);
  constexpr uint32_t kFirst = 10, kFolders = 40;
  for (uint32_t k = 0; k < kFolders; ++k) {
    std::vector<FatDirEntry> entries;
    for (uint32_t j = k + 1; j < kFolders && entries.size() < 13; ++j)
      entries.push_back({"D" + std::to_string(j), fat::kAttrDirectory, kFirst + j, 0});
    entries.push_back({hostile::Deleted("?F" + std::to_string(k) + ".TXT"), 0x20, 200 + k, 10});
    image.WriteDirectory(kFirst + k, k == 0 ? 0 : kFirst + k - 1, entries);
  }
  ScriptedInterface ui;
  ClusterScanRun run = ScanImageClusters(image.path(), ui);
  ASSERT_EQ(run.files.size(), kFolders);
  std::set<std::string> names;
  for (const Listed& l : run.files) {
    names.insert(l.name);
    const std::string k = l.name.substr(2, l.name.size() - 6);  // ?Fk.TXT
    if (k == "0") EXPECT_EQ(l.directory.substr(1), ":\\?");
    else EXPECT_EQ(BaseName(l.directory), "D" + k) << l.directory;
  }
  EXPECT_EQ(names.size(), kFolders);
}

// Two folders naming each other: both scanned once, the walk ends.
TEST(ClusterScanFolders, FoldersNamingEachOtherEndTheWalk) {
  ScratchDir dir;
  hostile::FatImage image(dir / "fat16.img", 16, 512, 1, 8192);
  image.WriteDirectory(20, 30, {{"B", fat::kAttrDirectory, 30, 0}, {hostile::Deleted("?A.TXT"), 0x20, 60, 10}});
  image.WriteDirectory(30, 20, {{"A", fat::kAttrDirectory, 20, 0}, {hostile::Deleted("?B.TXT"), 0x20, 61, 10}});
  ScriptedInterface ui;
  ClusterScanRun run = ScanImageClusters(image.path(), ui);
  std::map<std::string, std::string> listed;
  for (const Listed& l : run.files) listed[l.name] = l.directory.substr(1);
  const std::map<std::string, std::string> expected = {{"?A.TXT", ":\\?"}, {"?B.TXT", ":\\?\\B"}};
  EXPECT_EQ(run.files.size(), 2u);
  EXPECT_EQ(listed, expected);
}

}  // namespace

namespace {

// A file's MFT record met before its folder's record (their slots swapped on
// the disk): once the walk has met the folder, the file gets its full path.
TEST(ClusterScanFolders, AnNtfsFileMetBeforeItsFolderGetsItsPathAfterTheWalk) {
  ScratchDir dir;
  const std::string image = CopyOf(dir, "ntfs-formatted");
  const SampleManifest m = LoadSampleManifest("ntfs-formatted");
  // A surviving file two folders down, and its folder.
  const SampleFile* file = nullptr;
  const SampleFile* folder = nullptr;
  for (const SampleFile& f : m.files) {
    if (!f.survived || f.dir || std::count(f.path.begin(), f.path.end(), '\\') < 3) continue;
    const std::string parent = f.path.substr(0, f.path.rfind('\\'));
    for (const SampleFile& d : m.files)
      if (d.dir && d.path == parent && d.mft > f.mft - 1000 && d.mft < f.mft) folder = &d;
    if (folder) {
      file = &f;
      break;
    }
  }
  ASSERT_TRUE(file && folder) << "the sample has a file below two folders";
  const uint64_t fileAt = NtfsRecordOffset(image, static_cast<uint32_t>(file->mft));
  const uint64_t folderAt = NtfsRecordOffset(image, static_cast<uint32_t>(folder->mft));
  ASSERT_LT(folderAt, fileAt);
  std::string bytes = ReadWholeFile(image);
  const std::string fileRecord = bytes.substr(fileAt, kNtfsRecord);
  bytes.replace(fileAt, kNtfsRecord, bytes.substr(folderAt, kNtfsRecord));
  bytes.replace(folderAt, kNtfsRecord, fileRecord);
  WriteWholeFile(image, bytes);

  ScriptedInterface ui;
  ClusterScanRun run = ScanAs(image, kNtfs, ui);
  int hits = 0;
  for (const Listed& l : run.files) {
    if (l.mft != file->mft) continue;
    ++hits;
    EXPECT_EQ(l.directory.substr(2), ExpectedDirectory(file->path, true)) << file->path;
  }
  EXPECT_EQ(hits, 1);
}

}  // namespace
