// Joining a JPEG found in pieces: pictures made by ImageMagick laid out on
// clusters in memory as cards leave them (cut in two by another file's
// clusters, two written cluster by cluster in turn), then found, refused
// when the pieces do not make the picture, and held to their bounds; and
// the same end to end through quorvel-cli on a FAT card made by mkfs.fat
// (scan, recover, recover --from), byte-exact.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "base/le_reader.h"
#include "picture/jpeg_data_check.h"
#include "picture/jpeg_join.h"
#include "picture/picture_bytes.h"
#include "picture_test_support.h"
#include "platform_support.h"
#include "tests/cli_run_support.h"
#include "picture/picture_analyzer.h"
#include "picture/thumbnail_maker.h"
#include "scan/orvane_doc.h"
#include "scan/scan_driver.h"
#include "scan/thumbnail_reload.h"
#include "ui/scripted_ui.h"
#include "volume/drive_table.h"

namespace fs = std::filesystem;
using namespace picture_test;

namespace {

constexpr uint32_t kCluster = 4096;

// A volume's clusters in memory, numbered from 0.
class MemoryClusters : public VolumeClusters {
 public:
  explicit MemoryClusters(size_t clusters) : bytes_(clusters * kCluster, 0) {}
  uint32_t ClusterBytes() const override { return kCluster; }
  int64_t FirstCluster() const override { return 0; }
  int64_t EndCluster() const override { return static_cast<int64_t>(bytes_.size() / kCluster); }
  bool Read(int64_t cluster, uint32_t count, uint8_t* out) override {
    ++reads;
    if (cluster < 0 || cluster + count > EndCluster()) return false;
    std::memcpy(out, bytes_.data() + cluster * kCluster, size_t{count} * kCluster);
    return true;
  }
  bool Claimed(int64_t cluster) const override { return claimed.count(cluster) != 0; }
  int64_t NextClaimed(int64_t cluster) const override {
    const auto at = claimed.lower_bound(cluster);
    return at == claimed.end() ? EndCluster() : *at;
  }

  // Puts `bytes` (at most a cluster) at `cluster`.
  void Put(int64_t cluster, ByteSpan bytes) { std::memcpy(bytes_.data() + cluster * kCluster, bytes.data(), bytes.size()); }
  void PutRandom(int64_t cluster, std::mt19937& random) {
    for (uint32_t i = 0; i < kCluster; ++i) bytes_[cluster * kCluster + i] = static_cast<uint8_t>(random());
  }
  std::vector<uint8_t> Bytes(const VolumeExtents& extents, uint64_t length) const {
    std::vector<uint8_t> out;
    for (const VolumeExtent& e : extents)
      out.insert(out.end(), bytes_.begin() + e.first * kCluster, bytes_.begin() + (e.first + e.count) * kCluster);
    out.resize(std::min<uint64_t>(length, out.size()));
    return out;
  }

  std::set<int64_t> claimed;
  int reads = 0;

 private:
  std::vector<uint8_t> bytes_;
};

// JPEGs made by ImageMagick from plasma (a few clusters each), made once.
class JpegPieces : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!RunQuietly("command -v convert")) return;
    static ScratchDir dir;
    const char* sizes[] = {"320x240", "400x300", "480x360", "640x480"};
    for (int i = 0; i < 4; ++i) {
      const std::string path = dir / ("p" + std::to_string(i) + ".jpg");
      if (!RunQuietly("convert -seed " + std::to_string(5 * i + 1) + " -size " + sizes[i] +
                      " plasma:fractal -quality 88 '" + path + "'"))
        return;
      const std::string bytes = ReadWholeFile(path);
      pictures_.emplace_back(bytes.begin(), bytes.end());
    }
  }
  void SetUp() override {
    if (pictures_.size() != 4) GTEST_SKIP() << "ImageMagick (convert) is needed";
  }
  static size_t ClustersOf(const std::vector<uint8_t>& p) { return (p.size() + kCluster - 1) / kCluster; }
  static ByteSpan ClusterOf(const std::vector<uint8_t>& p, size_t k) {
    return ByteSpan(p).subspan(k * kCluster, std::min<size_t>(kCluster, p.size() - k * kCluster));
  }

  // A FAT16 card of 4 KiB clusters made by mkfs.fat: pictures 1 and 2
  // written cluster by cluster in turn from cluster 20, then picture 3 cut
  // after its sixth cluster by nine clusters of random bytes.
  static bool MakeCard(const std::string& image) {
    if (!MakeFatImage(image, 16, 32 * 1024, "-s 8")) return false;
    std::string card = ReadWholeFile(image);
    const ByteSpan boot(reinterpret_cast<const uint8_t*>(card.data()), 512);
    const size_t sectorBytes = le16(boot, 11);
    const size_t dataStart = (le16(boot, 14) + boot[16] * le16(boot, 22)) * sectorBytes + le16(boot, 17) * 32;
    if (boot[13] * sectorBytes != kCluster) return false;
    auto put = [&](int64_t cluster, ByteSpan bytes) {
      std::memcpy(card.data() + dataStart + (cluster - 2) * kCluster, bytes.data(), bytes.size());
    };
    const std::vector<uint8_t>& a = pictures_[1];
    const std::vector<uint8_t>& b = pictures_[2];
    const std::vector<uint8_t>& c = pictures_[3];
    int64_t at = 20;
    for (size_t k = 0; k < std::max(ClustersOf(a), ClustersOf(b)); ++k) {
      if (k < ClustersOf(a)) put(at++, ClusterOf(a, k));
      if (k < ClustersOf(b)) put(at++, ClusterOf(b, k));
    }
    at += 5;
    std::mt19937 random(5);
    std::vector<uint8_t> noise(kCluster);
    for (size_t k = 0; k < ClustersOf(c); ++k) {
      if (k == 6)
        for (int g = 0; g < 9; ++g) {
          for (uint8_t& byte : noise) byte = static_cast<uint8_t>(random());
          put(at++, noise);
        }
      put(at++, ClusterOf(c, k));
    }
    WriteWholeFile(image, card);
    return true;
  }

  static std::vector<std::vector<uint8_t>> pictures_;
};
std::vector<std::vector<uint8_t>> JpegPieces::pictures_;

// The decode of the JPEG at `first` as consecutive clusters.
JpegDataCheck CheckAt(MemoryClusters& clusters, int64_t first, const std::vector<uint8_t>& picture) {
  std::vector<uint8_t> bytes = clusters.Bytes({{first, static_cast<uint64_t>(clusters.EndCluster() - first)}}, UINT64_MAX);
  MemoryPictureSource source(bytes, kCluster);
  PictureBytes window(1 << 20);
  window.Start(&source);
  JpegDataCheck check = CheckJpegData(window);
  window.Start(nullptr);
  return check;
}

}  // namespace

// A picture cut in two by other clusters (random bytes, or another picture
// whole) is found in its two pieces, whatever the gap and the cut.
TEST_F(JpegPieces, TwoPiecesAreJoined) {
  struct Case {
    const char* what;
    size_t picture, cut, gap;
    bool pictureBetween;
  };
  const Case cases[] = {
      {"one foreign cluster after the first", 2, 1, 1, false},
      {"a long gap in the middle", 3, 7, 40, false},
      {"a gap before the last cluster", 1, 6, 3, false},
      {"another picture between", 2, 4, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t>& picture = pictures_[c.picture];
    const size_t n = ClustersOf(picture);
    ASSERT_LT(c.cut, n);
    MemoryClusters clusters(400);
    std::mt19937 random(7);
    int64_t at = 10;
    for (size_t k = 0; k < c.cut; ++k) clusters.Put(at++, ClusterOf(picture, k));
    const int64_t gapStart = at;
    if (c.pictureBetween) {
      const std::vector<uint8_t>& other = pictures_[0];
      for (size_t k = 0; k < ClustersOf(other); ++k) clusters.Put(at++, ClusterOf(other, k));
    } else {
      for (size_t k = 0; k < c.gap; ++k) clusters.PutRandom(at++, random);
    }
    const int64_t rest = at;
    for (size_t k = c.cut; k < n; ++k) clusters.Put(at++, ClusterOf(picture, k));
    // Another picture found whole already holds its clusters.
    if (c.pictureBetween)
      for (int64_t k = gapStart; k < rest; ++k) clusters.claimed.insert(k);

    const JpegDataCheck consecutive = CheckAt(clusters, 10, picture);
    ASSERT_EQ(consecutive.verdict, JpegDataCheck::Verdict::Damaged) << consecutive.reason;
    PictureBytes window(1 << 20);
    const JpegJoin join = FindJpegJoin(clusters, window, 10, consecutive.brokenAt);
    ASSERT_TRUE(join.found) << join.tries << " tries";
    EXPECT_EQ(join.length, picture.size());
    const VolumeExtents expected = {{10, c.cut}, {rest, n - c.cut}};
    EXPECT_EQ(join.extents, expected);
    EXPECT_TRUE(clusters.Bytes(join.extents, join.length) == picture);
  }
}

// Two pictures written cluster by cluster in turn: the first is found in
// one-cluster pieces; the second then too, its partner's clusters held.
TEST_F(JpegPieces, InterleavedPairIsJoined) {
  const std::vector<uint8_t>& a = pictures_[1];
  const std::vector<uint8_t>& b = pictures_[2];
  MemoryClusters clusters(200);
  int64_t at = 10;
  std::vector<int64_t> placedA, placedB;
  for (size_t k = 0; k < std::max(ClustersOf(a), ClustersOf(b)); ++k) {
    if (k < ClustersOf(a)) clusters.Put(at, ClusterOf(a, k)), placedA.push_back(at++);
    if (k < ClustersOf(b)) clusters.Put(at, ClusterOf(b, k)), placedB.push_back(at++);
  }
  auto extentsOf = [](const std::vector<int64_t>& placed) {
    VolumeExtents extents;
    for (const int64_t c : placed) {
      if (!extents.empty() && extents.back().first + static_cast<int64_t>(extents.back().count) == c) ++extents.back().count;
      else extents.push_back({c, 1});
    }
    return extents;
  };
  PictureBytes window(1 << 20);
  const JpegJoin first = FindJpegJoin(clusters, window, placedA[0], CheckAt(clusters, placedA[0], a).brokenAt);
  ASSERT_TRUE(first.found) << first.tries << " tries";
  EXPECT_EQ(first.extents, extentsOf(placedA));
  EXPECT_TRUE(clusters.Bytes(first.extents, first.length) == a);
  for (const VolumeExtent& e : first.extents)
    for (uint64_t k = 0; k < e.count; ++k) clusters.claimed.insert(e.first + static_cast<int64_t>(k));
  const JpegJoin second = FindJpegJoin(clusters, window, placedB[0], CheckAt(clusters, placedB[0], b).brokenAt);
  ASSERT_TRUE(second.found) << second.tries << " tries";
  EXPECT_TRUE(clusters.Bytes(second.extents, second.length) == b);
}

// No join is kept that does not make the picture: its continuation
// overwritten, held by another picture, or further than the search looks;
// and the search stays within its bounds of decodes.
TEST_F(JpegPieces, WrongOrOutOfReachJoinsAreRefused) {
  const std::vector<uint8_t>& picture = pictures_[3];
  const size_t n = ClustersOf(picture);
  const size_t cut = 5;
  struct Case {
    const char* what;
    size_t gap;
    bool overwriteRest;  // the second piece's first clusters are another picture's data
    bool restClaimed;
    JpegJoinLimits limits;
  };
  JpegJoinLimits nearOnly;
  nearOnly.gapClusters = 8;
  JpegJoinLimits fewTries;
  fewTries.tries = 3;
  const Case cases[] = {
      {"the rest overwritten by another picture's data", 3, true, false, {}},
      {"the rest held by a picture found before", 3, false, true, {}},
      {"the rest further than the search looks", 20, false, false, nearOnly},
      {"fewer decodes than the join needs", 30, false, false, fewTries},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryClusters clusters(300);
    std::mt19937 random(11);
    int64_t at = 10;
    for (size_t k = 0; k < cut; ++k) clusters.Put(at++, ClusterOf(picture, k));
    for (size_t k = 0; k < c.gap; ++k) clusters.PutRandom(at++, random);
    const int64_t rest = at;
    for (size_t k = cut; k < n; ++k) clusters.Put(at++, ClusterOf(picture, k));
    if (c.overwriteRest)
      for (size_t k = 0; k < 3; ++k) clusters.Put(rest + static_cast<int64_t>(k), ClusterOf(pictures_[2], 3 + k));
    if (c.restClaimed)
      for (int64_t k = rest; k < at; ++k) clusters.claimed.insert(k);
    PictureBytes window(1 << 20);
    const JpegJoin join = FindJpegJoin(clusters, window, 10, CheckAt(clusters, 10, picture).brokenAt, c.limits);
    EXPECT_FALSE(join.found && clusters.Bytes(join.extents, join.length) != picture) << "a mixed picture was joined";
    EXPECT_FALSE(join.found);
    EXPECT_LE(join.tries, c.limits.tries);
  }
}

// What may be a cluster of JPEG data: a 0xFF only before a stuffed zero, a
// restart marker, the end marker or another 0xFF.
TEST(JpegJoin, WhatMayBeJpegData) {
  struct Case {
    const char* hex;
    bool may;
  };
  const Case cases[] = {
      {"12 ff 00 34 ff d0 56 ff d7 ff ff 00 78", true},
      {"12 34 ff d9 00 00", true},
      {"12 34 56 ff", true},           // the pair goes on in the next cluster
      {"ff d8 ff e0 00 10", false},    // a JPEG's start
      {"12 34 ff c4 00 1f", false},    // a table inside data
      {"12 ff 01 34", false},
      {"00 00 00 00 00 00", false},    // nothing written
      {"ff ff ff ff", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    EXPECT_EQ(MayBeJpegData(Hex(c.hex)), c.may);
  }
}

// The decode check's looks that the search relies on: stopping where asked,
// a marker of foreign bytes told apart, a picture that runs on past its
// last row cut short.
TEST_F(JpegPieces, CheckStopsAndTellsTheFault) {
  const std::vector<uint8_t>& picture = pictures_[2];
  PictureBytes window(1 << 20);
  auto check = [&](const std::vector<uint8_t>& bytes, const JpegCheckOptions& options) {
    MemoryPictureSource source(bytes, kCluster);
    window.Start(&source);
    JpegDataCheck result = CheckJpegData(window, options);
    window.Start(nullptr);
    return result;
  };
  const JpegDataCheck whole = check(picture, {.rowChanges = true});
  EXPECT_EQ(whole.verdict, JpegDataCheck::Verdict::Whole);
  EXPECT_EQ(whole.end, picture.size());
  EXPECT_EQ(whole.rowChanges.size(), 360u / 8 - 1);
  EXPECT_EQ(check(picture, {.stopAt = 2 * kCluster}).verdict, JpegDataCheck::Verdict::Reached);

  std::vector<uint8_t> foreign = picture;
  std::mt19937 random(3);
  for (size_t i = 2 * kCluster; i < foreign.size(); ++i) foreign[i] = static_cast<uint8_t>(random());
  const JpegDataCheck marker = check(foreign, {});
  ASSERT_EQ(marker.verdict, JpegDataCheck::Verdict::Damaged);
  EXPECT_EQ(marker.fault, JpegDataCheck::Fault::AtMarker);
  EXPECT_GE(marker.brokenAt + 64, 2 * kCluster);
  EXPECT_LT(marker.brokenAt, 2 * kCluster + 1024);

  // Every row, then 64 KiB of zeros before the end marker.
  std::vector<uint8_t> runsOn(picture.begin(), picture.end() - 2);
  runsOn.resize(runsOn.size() + 65536, 0);
  runsOn.push_back(0xFF);
  runsOn.push_back(0xD9);
  const JpegDataCheck far = check(runsOn, {});
  EXPECT_EQ(far.verdict, JpegDataCheck::Verdict::Damaged);
  EXPECT_GE(far.brokenAt + 2, runsOn.size());  // at the end marker
  EXPECT_EQ(far.fault, JpegDataCheck::Fault::AfterLastRow);
  const JpegDataCheck cut = check(runsOn, {.trailingLimit = 4096});
  ASSERT_EQ(cut.verdict, JpegDataCheck::Verdict::Damaged);
  EXPECT_EQ(cut.fault, JpegDataCheck::Fault::AfterLastRow);
  EXPECT_LE(cut.brokenAt, picture.size() + 2 * 4096);
}

// End to end: a FAT16 card of 4 KiB clusters made by mkfs.fat holding an
// interleaved pair and a picture cut by random clusters. quorvel-cli lists
// the three with their clusters, rated "Good", and recovers each byte-exact,
// from a scan and from the saved list.
TEST_F(JpegPieces, CardThroughTheCommandLine) {
  ScratchDir tmp;
  const std::string image = tmp / "card.img";
  ASSERT_TRUE(MakeCard(image));
  const std::vector<uint8_t>& a = pictures_[1];
  const std::vector<uint8_t>& b = pictures_[2];
  const std::vector<uint8_t>& c = pictures_[3];
  const std::string q = "'";
  CliRun scan = Cli(tmp.path(), "scan --method pictures --format json --output " + q + (tmp / "card.json") + q + " " +
                                    q + image + q);
  ASSERT_EQ(scan.status, 0) << scan.err;
  const std::string list = ReadWholeFile(tmp / "card.json");
  auto count = [&](const char* pattern) {
    const std::regex re(pattern);
    return std::distance(std::sregex_iterator(list.begin(), list.end(), re), std::sregex_iterator());
  };
  EXPECT_EQ(count(R"("clusters":"[0-9,-]+")"), 3) << list;
  EXPECT_EQ(count(R"("condition":"Good")"), 3) << list;
  auto recovered = [&](const std::string& dir) {
    std::multiset<std::string> digests;
    for (const auto& e : fs::recursive_directory_iterator(dir))
      if (e.is_regular_file() && e.path().extension() != ".json") digests.insert(Sha256Hex(ReadWholeFile(e.path().string())));
    return digests;
  };
  const std::multiset<std::string> made = {Sha256Hex(std::string(a.begin(), a.end())),
                                           Sha256Hex(std::string(b.begin(), b.end())),
                                           Sha256Hex(std::string(c.begin(), c.end()))};
  CliRun direct = Cli(tmp.path(), "recover --method pictures --to " + q + (tmp / "direct") + q + " " + q + image + q);
  ASSERT_EQ(direct.status, 0) << direct.err;
  EXPECT_EQ(recovered(tmp / "direct"), made);
  CliRun saved = Cli(tmp.path(), "recover --from " + q + (tmp / "card.json") + q + " --to " + q + (tmp / "saved") + q +
                                     " " + q + image + q);
  ASSERT_EQ(saved.status, 0) << saved.err;
  EXPECT_EQ(recovered(tmp / "saved"), made);
}

// The thumbnail of a picture found in pieces, made again after the scan
// (the view let it go), is made from its pieces: the bytes it is handed are
// the picture as made.
TEST_F(JpegPieces, ThumbnailMadeAgainReadsThePieces) {
  ScratchDir tmp;
  const std::string image = tmp / "card.img";
  ASSERT_TRUE(MakeCard(image));
  DriveTable drives;
  const char letter = drives.Attach(image);
  ASSERT_NE(letter, 0);
  COrvaneDoc doc;
  doc.operation.drives = &drives;
  {
    ScriptedInterface ui;
    ui.filesystemFormatAnswers.push_back(FilesystemFormatAnswer{0, 0});
    ui.listStyleAnswers.push_back(1);
    doc.request.driveRoot = std::string(1, letter) + ":\\";
    doc.request.scanMethod = ScanMethod::PictureRescue;
    ScanDrives(doc, nullptr);
    ASSERT_EQ(doc.operation.lastScanOutcome, ScanOutcome::Completed);
  }
  class CopyingMaker : public ThumbnailMaker {
   public:
    ThumbnailResult MakeThumbnail(const PictureAnalyzer& analyzer, int32_t) override {
      bytes.assign(static_cast<size_t>(analyzer.ThumbnailLength()), 0);
      if (!analyzer.ReadThumbnail(0, bytes)) bytes.clear();
      return ThumbnailResult{1, analyzer.info().width, analyzer.info().height};
    }
    std::vector<uint8_t> bytes;
  };
  ScriptedInterface ui;
  ThumbnailReload reload(doc);
  CopyingMaker maker;
  const FoundFileList& list = doc.foundFileList;
  ASSERT_EQ(list.size(), 3u);
  std::multiset<std::vector<uint8_t>> handed;
  for (size_t i = 0; i < list.size(); ++i) {
    ASSERT_NE(list.ExtentsOf(i), nullptr) << i;
    ASSERT_TRUE(reload.Remake(static_cast<int32_t>(i), maker));
    handed.insert(maker.bytes);
  }
  EXPECT_EQ(handed, (std::multiset<std::vector<uint8_t>>{pictures_[1], pictures_[2], pictures_[3]}));
}

// A picture cut in two by another picture written whole after its first
// piece: while the walk meets it, the other picture is not found yet and its
// clusters hide the continuation; once the walk has found that one whole, the
// first is looked for again and joined around it.
TEST_F(JpegPieces, PictureCutByALaterPictureIsJoinedAfterTheWalk) {
  ScratchDir tmp;
  const std::string image = tmp / "card.img";
  ASSERT_TRUE(MakeFatImage(image, 16, 32 * 1024, "-s 8"));
  std::string card = ReadWholeFile(image);
  const ByteSpan boot(reinterpret_cast<const uint8_t*>(card.data()), 512);
  const size_t dataStart = (le16(boot, 14) + boot[16] * le16(boot, 22)) * le16(boot, 11) + le16(boot, 17) * 32;
  auto put = [&](int64_t cluster, ByteSpan bytes) {
    std::memcpy(card.data() + dataStart + (cluster - 2) * kCluster, bytes.data(), bytes.size());
  };
  const std::vector<uint8_t>& cut = pictures_[3];
  const std::vector<uint8_t>& between = pictures_[1];
  ASSERT_GT(ClustersOf(between), 5u);  // more than the continuations tried at a cut
  int64_t at = 30;
  for (size_t k = 0; k < 6; ++k) put(at++, ClusterOf(cut, k));
  for (size_t k = 0; k < ClustersOf(between); ++k) put(at++, ClusterOf(between, k));
  const int64_t rest = at;
  for (size_t k = 6; k < ClustersOf(cut); ++k) put(at++, ClusterOf(cut, k));
  WriteWholeFile(image, card);

  DriveTable drives;
  const char letter = drives.Attach(image);
  ASSERT_NE(letter, 0);
  COrvaneDoc doc;
  doc.operation.drives = &drives;
  ScriptedInterface ui;
  ui.filesystemFormatAnswers.push_back(FilesystemFormatAnswer{0, 0});
  ui.listStyleAnswers.push_back(1);
  doc.request.driveRoot = std::string(1, letter) + ":\\";
  doc.request.scanMethod = ScanMethod::PictureRescue;
  ScanDrives(doc, nullptr);
  ASSERT_EQ(doc.operation.lastScanOutcome, ScanOutcome::Completed);
  const FoundFileList& list = doc.foundFileList;
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list.firstClusterArray[0], 30);
  EXPECT_EQ(list.conditionArray[0], Condition::Good);
  EXPECT_EQ(list.fileSizeArray[0], cut.size());
  EXPECT_EQ(list.pictureDamagedAtArray[0], 0u);
  ASSERT_NE(list.ExtentsOf(0), nullptr);
  EXPECT_EQ(*list.ExtentsOf(0), (VolumeExtents{{30, 6}, {rest, ClustersOf(cut) - 6}}));
  EXPECT_EQ(list.conditionArray[1], Condition::Good);
  EXPECT_EQ(list.ExtentsOf(1), nullptr);
}
