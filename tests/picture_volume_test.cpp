// The analyzer's three sources on loaded volumes: clusters from a first
// cluster (FAT volumes made with mkfs.fat, pictures written at chosen
// clusters), an NTFS record found by its number, and one found at a cluster
// (NTFS volumes made with mkntfs and ntfscp, and the NTFS sample with its
// fragmented, compressed and resident files).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "ntfs/volume_load.h"
#include "picture_test_support.h"
#include "platform_support.h"
#include "sample_support.h"
#include "ui/message_id.h"
#include "ui/scripted_ui.h"
#include "volume/raw_io.h"
#include "volume/system_services.h"
#include "volume/vcb.h"

using namespace picture_test;

namespace {

// Loads an image for the life of the object.
class LoadedVolume {
 public:
  explicit LoadedVolume(const std::string& image) {
    const char letter = drives.Attach(image);
    if (letter) session_ = LoadVolume(slot_, drives.Source(letter));
  }
  ~LoadedVolume() { FreeVolume(slot_); }
  LoadedVolume(const LoadedVolume&) = delete;
  LoadedVolume& operator=(const LoadedVolume&) = delete;
  bool loaded() const { return session_ != nullptr; }
  VolumeSession& session() { return *session_; }
  VCB& vcb() { return *session_->Vcb; }

 private:
  DriveTable drives;
  std::unique_ptr<VolumeSession> slot_;
  VolumeSession* session_ = nullptr;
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

std::string AnalyzeError(PictureAnalyzer& analyzer, VolumeSession& volume, int64_t first, int32_t mftNumber,
                         int32_t mftCluster) {
  try {
    analyzer.analyze(volume, first, mftNumber, mftCluster);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// A 16 x 8 grey JPEG as ImageMagick writes it.
const std::vector<uint8_t> kTinyJpeg = Hex(
    "ffd8ffe000104a46494600010100000100010000ffdb004300100b0c0e0c0a100e0d0e1211101318281a181616183123251d283a333d"
    "3c3933383740485c4e404457453738506d51575f626768673e4d71797064785c656763ffc0000b080008001001011100ffc4001400010000"
    "0000000000000000000000000000ffc400171000030100000000000000000000000000001663a1ffda0008010100003f00244b0244b0ffd9");

class FatPictures : public ::testing::Test {
 protected:
  void SetUp() override {
    image_ = dir_ / "card.img";
    ASSERT_TRUE(MakeFatImage(image_, 16, 16384, "-s 4"));
  }
  // The byte offset of FAT cluster `cluster` on the loaded volume.
  static int64_t ClusterOffset(const VCB& vcb, int64_t cluster) {
    return vcb.AllocationSupport.FileAreaLbo + (cluster - 2) * static_cast<int64_t>(vcb.BytesPerCluster);
  }
  ScratchDir dir_;
  std::string image_;
};

TEST_F(FatPictures, AnalysesThatCannotStart) {
  ScriptedInterface ui;
  PictureAnalyzer analyzer;
  auto expectNothing = [&](const std::string& what) {
    EXPECT_EQ(analyzer.info().kind, ContentOther) << what;
    EXPECT_EQ(analyzer.info().pictureLength, 0u) << what;
    EXPECT_EQ(analyzer.info().width, 0) << what;
    EXPECT_EQ(analyzer.NextByte(), -1) << what;
  };
  // No volume loaded at all.
  VolumeSession none;
  EXPECT_FALSE(analyzer.analyze(none, 10, -1, -1));
  expectNothing("no volume");

  LoadedVolume v(image_);
  ASSERT_TRUE(v.loaded());
  const int64_t last = v.vcb().TotalClusters + 1;
  WriteAt(image_, ClusterOffset(v.vcb(), 10), kTinyJpeg);
  // A volume whose handle is not open (0, or -1 when the open failed).
  const HANDLE open = v.vcb().hVolume;
  for (HANDLE closed : {HANDLE{0}, INVALID_HANDLE_VALUE}) {
    v.vcb().hVolume = closed;
    EXPECT_FALSE(analyzer.analyze(v.session(), 10, -1, -1)) << closed;
    expectNothing("handle " + std::to_string(closed));
  }
  v.vcb().hVolume = open;
  // First clusters outside the data area, which runs from 2 to last.
  for (int64_t first : {int64_t{-1}, int64_t{0}, int64_t{1}, last + 1, int64_t{INT64_MAX}}) {
    EXPECT_FALSE(analyzer.analyze(v.session(), first, -1, -1)) << first;
    expectNothing("cluster " + std::to_string(first));
  }
  ASSERT_TRUE(analyzer.analyze(v.session(), 10, -1, -1));
  EXPECT_EQ(analyzer.info().kind, ContentJpeg);
  EXPECT_TRUE(analyzer.analyze(v.session(), last, -1, -1));
  EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(FatPictures, PicturesUpToTheLastClusterAndNoFurther) {
  ScriptedInterface ui;
  LoadedVolume v(image_);
  ASSERT_TRUE(v.loaded());
  const int64_t last = v.vcb().TotalClusters + 1;
  PictureAnalyzer analyzer;

  // A picture in the last cluster.
  WriteAt(image_, ClusterOffset(v.vcb(), last), kTinyJpeg);
  ASSERT_TRUE(analyzer.analyze(v.session(), last, -1, -1));
  EXPECT_EQ(analyzer.info().kind, ContentJpeg);
  EXPECT_EQ(analyzer.info().pictureLength, kTinyJpeg.size());
  EXPECT_EQ(analyzer.info().width, 16);
  EXPECT_EQ(analyzer.info().height, 8);

  // One whose end would lie past the volume's end.
  std::vector<uint8_t> longer(kTinyJpeg.begin(), kTinyJpeg.end() - 2);
  longer.resize(v.vcb().BytesPerCluster, 0x11);
  WriteAt(image_, ClusterOffset(v.vcb(), last), longer);
  EXPECT_EQ(AnalyzeError(analyzer, v.session(), last, -1, -1), "Premature EOF in JPEG file");
  EXPECT_EQ(analyzer.info().width, 16);  // set before the data ended

  // A bitmap in cluster 2, the first of the data area.
  std::vector<uint8_t> bmp = Hex("424D 3A000000 00000000 36000000 28000000 01000000 01000000 0100 1800 00000000");
  bmp.resize(0x3A, 0x7F);
  WriteAt(image_, ClusterOffset(v.vcb(), 2), bmp);
  ASSERT_TRUE(analyzer.analyze(v.session(), 2, -1, -1));
  EXPECT_EQ(analyzer.info().kind, ContentBmp);
  EXPECT_EQ(analyzer.info().pictureLength, 0x3Au);
  EXPECT_TRUE(ui.boxes.empty());
}

// Reads of the volume that fail for one byte range with errno `failErrno`
// (EIO is the bad-cluster case, anything else a failed read).
int64_t failFrom = -1, failTo = -1;
int failErrno = EIO;
long FailingRead(int fd, void* buffer, size_t length, int64_t offset) {
  if (offset < failTo && offset + static_cast<int64_t>(length) > failFrom) {
    errno = failErrno;
    return -1;
  }
  return ::pread(fd, buffer, length, offset);
}

class ReadPrimitiveGuard {
 public:
  ReadPrimitiveGuard() : previous_(SetReadPrimitive(&FailingRead)) { failFrom = failTo = -1; }
  ~ReadPrimitiveGuard() { SetReadPrimitive(previous_); }

 private:
  ReadPrimitive previous_;
};

// A cluster inside the picture that cannot be read ends its data there: the
// picture comes out damaged, nothing past the cluster is taken, and the
// failure is reported as for any read of the volume.
TEST_F(FatPictures, AnUnreadableClusterEndsThePicturesData) {
  LoadedVolume v(image_);
  ASSERT_TRUE(v.loaded());
  const uint32_t cluster = v.vcb().BytesPerCluster;
  const int64_t first = 40;
  // A comment of five clusters before the tables and the scan.
  std::vector<uint8_t> comment(5 * cluster, 0x42);
  std::vector<uint8_t> jpeg = Cat({Hex("FFD8 FFFE"), Be16(static_cast<uint16_t>(comment.size() + 2)), comment,
                                   std::vector<uint8_t>(kTinyJpeg.begin() + 2, kTinyJpeg.end())});
  std::vector<uint8_t> bmp = Hex("424D 00000000 00000000 36000000 28000000 10000000 10000000 0100 1800 00000000");
  bmp.resize(6 * cluster, 0x7F);
  PutBe32(bmp, 2, __builtin_bswap32(static_cast<uint32_t>(bmp.size())));
  struct Case {
    const char* what;
    const std::vector<uint8_t>& bytes;
    const char* error;
  };
  for (const Case& c : {Case{"JPEG", jpeg, "Premature EOF in JPEG file"},
                        Case{"BMP", bmp, "picture data could not be read"}}) {
    WriteAt(image_, ClusterOffset(v.vcb(), first), c.bytes);
    PictureAnalyzer analyzer;
    analyzer.setLoadWholePictures(true);  // a BMP's clusters are read only when it is loaded whole
    {
      ScriptedInterface ui;
      ASSERT_EQ(AnalyzeError(analyzer, v.session(), first, -1, -1), "") << c.what;
      EXPECT_EQ(analyzer.info().pictureLength, c.bytes.size()) << c.what;
      EXPECT_TRUE(ui.boxes.empty()) << c.what;
    }
    const int64_t bad = first + 3;
    ReadPrimitiveGuard reads;
    failFrom = ClusterOffset(v.vcb(), bad);
    failTo = failFrom + cluster;

    // A failed read other than a bad cluster: the system's text, once.
    failErrno = EFAULT;
    {
      ScriptedInterface ui;
      EXPECT_EQ(AnalyzeError(analyzer, v.session(), first, -1, -1), c.error) << c.what;
      EXPECT_LE(analyzer.loadedBytes(), 3u * cluster) << c.what;
      const ByteSpan data = analyzer.PictureData();
      EXPECT_TRUE(std::equal(data.begin(), data.end(), c.bytes.begin())) << c.what;
      ASSERT_EQ(ui.boxes.size(), 1u) << c.what;
      EXPECT_NE(ui.boxes[0].text.find(std::strerror(EFAULT)), std::string::npos) << ui.boxes[0].text;
    }
    // A bad cluster: the advice to image the device the first time (no
    // bad-cluster message), the bad-cluster message when the next read fails
    // too. The second read is not tried on the device: its sectors are known.
    failErrno = EIO;
    {
      ScriptedInterface ui;
      EXPECT_EQ(AnalyzeError(analyzer, v.session(), first, -1, -1), c.error) << c.what;
      EXPECT_LE(analyzer.loadedBytes(), 3u * cluster) << c.what;
      ASSERT_EQ(ui.boxes.size(), 1u) << c.what;
      EXPECT_EQ(ui.boxes[0].id, MSG_UNREADABLE_SECTORS) << c.what;
      EXPECT_EQ(AnalyzeError(analyzer, v.session(), first, -1, -1), c.error) << c.what;
      ASSERT_EQ(ui.boxes.size(), 2u) << c.what;
      EXPECT_NE(ui.boxes[1].text.find("Could not read cluster " + std::to_string(bad)), std::string::npos)
          << ui.boxes[1].text;
    }
    // The picture before the bad cluster stays readable (on the volume read
    // anew: the one read so far remembers its unreadable sectors).
    failFrom = failTo = -1;
    v.session().Vcb->pReadState = std::make_unique<VolumeReadState>();
    ScriptedInterface ui;
    ASSERT_EQ(AnalyzeError(analyzer, v.session(), first, -1, -1), "") << c.what;
    EXPECT_EQ(analyzer.info().pictureLength, c.bytes.size()) << c.what;
  }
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
  ASSERT_TRUE(v.loaded());
  const uint32_t recordsPerCluster = v.vcb().BytesPerCluster / v.vcb().BytesPerFileRecordSegment;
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
      ways.push_back({-1, static_cast<int32_t>(v.vcb().MftStartLcn + record / recordsPerCluster)});
      ++byCluster;
    }
    for (const auto& [number, cluster] : ways) {
      ASSERT_TRUE(analyzer.analyze(v.session(), 0, number, cluster)) << c.name;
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
  EXPECT_EQ(AnalyzeError(analyzer, v.session(), 0, 100000, -1), "Could not read MFT in PictureAnalyzer::analyze");
  EXPECT_EQ(AnalyzeError(analyzer, v.session(), 0, -1, static_cast<int32_t>(v.vcb().TotalClusters - 1)),
            "Could not read MFT in PictureAnalyzer::analyze");
  EXPECT_EQ(AnalyzeError(analyzer, v.session(), 0, -1, static_cast<int32_t>(v.vcb().TotalClusters + 5)),
            "Could not read MFT in PictureAnalyzer::analyze");
}

// The NTFS sample's fragmented, compressed and resident files read through
// their records: the stream gives the file's data, whole.
TEST(NtfsSampleFiles, TheStreamReadsTheFileThroughItsRuns) {
  const SampleManifest manifest = LoadSampleManifest("ntfs");
  ScriptedInterface ui;
  LoadedVolume v(SamplePath(manifest.image));
  ASSERT_TRUE(v.loaded());
  const uint32_t recordsPerCluster = v.vcb().BytesPerCluster / v.vcb().BytesPerFileRecordSegment;
  PictureAnalyzer analyzer;
  int checked = 0;
  for (const SampleFile& f : manifest.files) {
    if (f.path != "\\fragmented.bin" && f.path != "\\Compressed\\log.txt" && f.path != "\\Compressed\\old_log.txt" &&
        f.path != "\\resident.txt" && f.path != "\\multi.bin")
      continue;
    std::vector<std::pair<int32_t, int32_t>> ways = {{static_cast<int32_t>(f.mft), -1}};
    if (f.mft % recordsPerCluster == 0)
      ways.push_back({-1, static_cast<int32_t>(v.vcb().MftStartLcn + f.mft / recordsPerCluster)});
    for (const auto& [number, cluster] : ways) {
      ASSERT_TRUE(analyzer.analyze(v.session(), 0, number, cluster)) << f.path;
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
