// The analyzer's three sources on loaded volumes: clusters from a first
// cluster (FAT volumes made with mkfs.fat, pictures written at chosen
// clusters), an NTFS record found by its number, and one found at a cluster
// (NTFS volumes made with mkntfs and ntfscp, and the NTFS sample with its
// fragmented, compressed and resident files).
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "ntfs/volume_load.h"
#include "picture_test_support.h"
#include "platform_support.h"
#include "sample_support.h"
#include "ui/scripted_ui.h"
#include "volume/system_services.h"
#include "volume/vcb.h"

using namespace picture_test;

namespace {

// Loads an image for the life of the object.
class LoadedVolume {
 public:
  explicit LoadedVolume(const std::string& image) {
    ClearDriveTable();
    const char letter = AttachSource(image);
    if (letter) handle_ = LoadVolume(std::string(1, letter));
  }
  ~LoadedVolume() {
    if (handle_ > 0) FreeVolume(handle_);
  }
  HANDLE handle() const { return handle_; }

 private:
  HANDLE handle_ = 0;
};

void WriteAt(const std::string& path, int64_t offset, const std::vector<uint8_t>& bytes) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(offset);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> FileBytes(const std::string& path) {
  const std::string s = ReadWholeFile(path);
  return std::vector<uint8_t>(s.begin(), s.end());
}

// The analyzer's stream read to its end.
std::vector<uint8_t> Stream(PictureAnalyzer& analyzer) {
  std::vector<uint8_t> out;
  for (int c = analyzer.NextByte(); c >= 0; c = analyzer.NextByte()) out.push_back(static_cast<uint8_t>(c));
  return out;
}

std::string AnalyzeError(PictureAnalyzer& analyzer, HANDLE volume, int64_t first, int32_t mftNumber,
                         int32_t mftCluster) {
  try {
    analyzer.analyze(volume, first, mftNumber, mftCluster);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

const std::vector<uint8_t> kTinyJpeg = Hex(
    "FFD8 FFE0 0010 4A46494600 0101 00 0001 0001 0000 FFC0 0011 08 0008 0010 03 011100 021101 031101 "
    "FFDA 000C 03 0100 0211 0311 003F00 0123456789 FFD9");

class FatPictures : public ::testing::Test {
 protected:
  void SetUp() override {
    image_ = dir_ / "card.img";
    ASSERT_TRUE(MakeFatImage(image_, 16, 16384, "-s 4"));
  }
  // The byte offset of FAT cluster `cluster` on the loaded volume.
  static int64_t ClusterOffset(int64_t cluster) {
    return Vcb->AllocationSupport.FileAreaLbo + (cluster - 2) * static_cast<int64_t>(Vcb->BytesPerCluster);
  }
  ScratchDir dir_;
  std::string image_;
};

TEST_F(FatPictures, AnalysesThatCannotStart) {
  ScriptedInterface ui;
  PictureAnalyzer analyzer;
  // No volume loaded at all.
  EXPECT_FALSE(analyzer.analyze(5, 10, -1, -1));
  LoadedVolume v(image_);
  ASSERT_GT(v.handle(), 0);
  const int64_t last = Vcb->TotalClusters + 1;
  struct Case {
    HANDLE volume;
    int64_t first;
  };
  for (const Case& c : {Case{0, 10}, Case{INVALID_HANDLE_VALUE, 10}, Case{v.handle(), last + 1},
                        Case{v.handle(), -1}, Case{v.handle(), INT64_MAX}}) {
    EXPECT_FALSE(analyzer.analyze(c.volume, c.first, -1, -1)) << c.volume << " " << c.first;
    EXPECT_EQ(analyzer.info().kind, ContentOther);
    EXPECT_EQ(analyzer.info().pictureLength, 0u);
    EXPECT_EQ(analyzer.info().width, 0);
    EXPECT_EQ(analyzer.NextByte(), -1);
  }
  EXPECT_TRUE(analyzer.analyze(v.handle(), last, -1, -1));
  EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(FatPictures, PicturesUpToTheLastClusterAndNoFurther) {
  ScriptedInterface ui;
  LoadedVolume v(image_);
  ASSERT_GT(v.handle(), 0);
  const int64_t last = Vcb->TotalClusters + 1;
  PictureAnalyzer analyzer;

  // A picture in the last cluster.
  WriteAt(image_, ClusterOffset(last), kTinyJpeg);
  ASSERT_TRUE(analyzer.analyze(v.handle(), last, -1, -1));
  EXPECT_EQ(analyzer.info().kind, ContentJpeg);
  EXPECT_EQ(analyzer.info().pictureLength, kTinyJpeg.size());
  EXPECT_EQ(analyzer.info().width, 16);
  EXPECT_EQ(analyzer.info().height, 8);

  // One whose end would lie past the volume's end.
  std::vector<uint8_t> longer(kTinyJpeg.begin(), kTinyJpeg.end() - 2);
  longer.resize(Vcb->BytesPerCluster, 0x11);
  WriteAt(image_, ClusterOffset(last), longer);
  EXPECT_EQ(AnalyzeError(analyzer, v.handle(), last, -1, -1), "Premature EOF in JPEG file");
  EXPECT_EQ(analyzer.info().width, 16);  // set before the data ended

  // A bitmap in cluster 2, the first of the data area.
  std::vector<uint8_t> bmp = Hex("424D 3A000000 00000000 36000000 28000000 01000000 01000000 0100 1800 00000000");
  bmp.resize(0x3A, 0x7F);
  WriteAt(image_, ClusterOffset(2), bmp);
  ASSERT_TRUE(analyzer.analyze(v.handle(), 2, -1, -1));
  EXPECT_EQ(analyzer.info().kind, ContentBmp);
  EXPECT_EQ(analyzer.info().pictureLength, 0x3Au);
  EXPECT_TRUE(ui.boxes.empty());
}

// NTFS volumes made with mkntfs, the pictures copied in with ntfscp.
class NtfsPictures : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!RunQuietly("command -v ntfscp") || !RunQuietly("command -v convert") || !RunQuietly("command -v fls"))
      GTEST_SKIP() << "ntfs-3g, ImageMagick and The Sleuth Kit are needed";
    image_ = dir_ / "ntfs.img";
    ASSERT_TRUE(MakeNtfsImage(image_, 16));
    const std::string d = dir_.path();
    ASSERT_TRUE(RunQuietly("cd '" + d + "' && convert -seed 3 -size 320x200 plasma:fractal photo.jpg && "
                           "convert photo.jpg -resize 100x60! chart.png && convert -size 8x8 xc:red tiny.png"));
    for (const char* name : {"photo.jpg", "chart.png", "tiny.png"})
      ASSERT_TRUE(RunQuietly("ntfscp '" + image_ + "' '" + (dir_ / name) + "' " + name));
    const std::string listing = RunCommand("fls '" + image_ + "'");
    for (const char* name : {"photo.jpg", "chart.png", "tiny.png"}) {
      std::smatch m;
      ASSERT_TRUE(std::regex_search(listing, m, std::regex(std::string(R"(r/r (\d+)-128-\d+:\s+)") + name)))
          << listing;
      records_[name] = std::stoi(m[1].str());
    }
  }
  ScratchDir dir_;
  std::string image_;
  std::map<std::string, int32_t> records_;
};

TEST_F(NtfsPictures, MeasuredFromTheFilesData) {
  ScriptedInterface ui;
  LoadedVolume v(image_);
  ASSERT_GT(v.handle(), 0);
  const uint32_t recordsPerCluster = Vcb->BytesPerCluster / Vcb->BytesPerFileRecordSegment;
  PictureAnalyzer analyzer;
  int byCluster = 0;
  struct Case {
    const char* name;
    int width;
    int height;
  };
  for (const Case& c : {Case{"photo.jpg", 320, 200}, Case{"chart.png", 100, 60}, Case{"tiny.png", 8, 8}}) {
    const std::vector<uint8_t> file = FileBytes(dir_ / c.name);
    const int32_t record = records_[c.name];
    // By the record's number, and by the cluster that holds it when it starts one.
    std::vector<std::pair<int32_t, int32_t>> ways = {{record, -1}};
    if (recordsPerCluster > 0 && record % recordsPerCluster == 0) {
      ways.push_back({-1, static_cast<int32_t>(Vcb->MftStartLcn + record / recordsPerCluster)});
      ++byCluster;
    }
    for (const auto& [number, cluster] : ways) {
      ASSERT_TRUE(analyzer.analyze(v.handle(), 0, number, cluster)) << c.name;
      EXPECT_EQ(analyzer.info().pictureLength, file.size()) << c.name << " " << number << " " << cluster;
      EXPECT_EQ(analyzer.info().width, c.width) << c.name;
      EXPECT_EQ(analyzer.info().height, c.height) << c.name;
      EXPECT_EQ(analyzer.info().mftNumber, number);
      EXPECT_EQ(analyzer.info().mftCluster, cluster);
      EXPECT_EQ(Stream(analyzer), file) << c.name;
    }
  }
  EXPECT_GE(byCluster, 1);

  // A record that cannot be read, and a cluster that holds no record.
  EXPECT_EQ(AnalyzeError(analyzer, v.handle(), 0, 100000, -1), "Could not read MFT in PictureAnalyzer::analyze");
  EXPECT_EQ(AnalyzeError(analyzer, v.handle(), 0, -1, static_cast<int32_t>(Vcb->TotalClusters - 1)),
            "Could not read MFT in PictureAnalyzer::analyze");
  EXPECT_EQ(AnalyzeError(analyzer, v.handle(), 0, -1, static_cast<int32_t>(Vcb->TotalClusters + 5)),
            "Could not read MFT in PictureAnalyzer::analyze");
}

// The NTFS sample's fragmented, compressed and resident files read through
// their records: the stream gives the file's data, whole.
TEST(NtfsSampleFiles, TheStreamReadsTheFileThroughItsRuns) {
  const SampleManifest manifest = LoadSampleManifest("ntfs");
  ScriptedInterface ui;
  LoadedVolume v(SamplePath(manifest.image));
  ASSERT_GT(v.handle(), 0);
  const uint32_t recordsPerCluster = Vcb->BytesPerCluster / Vcb->BytesPerFileRecordSegment;
  PictureAnalyzer analyzer;
  int checked = 0;
  for (const SampleFile& f : manifest.files) {
    if (f.path != "\\fragmented.bin" && f.path != "\\Compressed\\log.txt" && f.path != "\\Compressed\\old_log.txt" &&
        f.path != "\\resident.txt" && f.path != "\\multi.bin")
      continue;
    std::vector<std::pair<int32_t, int32_t>> ways = {{static_cast<int32_t>(f.mft), -1}};
    if (f.mft % recordsPerCluster == 0)
      ways.push_back({-1, static_cast<int32_t>(Vcb->MftStartLcn + f.mft / recordsPerCluster)});
    for (const auto& [number, cluster] : ways) {
      ASSERT_TRUE(analyzer.analyze(v.handle(), 0, number, cluster)) << f.path;
      EXPECT_EQ(analyzer.info().kind, ContentOther);
      EXPECT_EQ(analyzer.info().pictureLength, static_cast<uint64_t>(f.size)) << f.path;
      const std::vector<uint8_t> data = Stream(analyzer);
      EXPECT_EQ(Sha256Hex(data.data(), data.size()), f.sha256) << f.path << " " << number << " " << cluster;
      ++checked;
    }
  }
  EXPECT_GE(checked, 6);
}

}  // namespace
