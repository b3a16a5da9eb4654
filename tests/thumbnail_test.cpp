// Thumbnails: the pictures of the sample card of every kind decoded by the
// thumbnail worker from the analyzer's bytes and scaled into 160 x 120 with
// their aspect kept, a Photoshop document shown by its embedded JPEG (and
// undecodable without one), damaged bytes reported as "invalid Picture", and
// quorvel-cli scan --thumbnails writing PNGs that open with the pictures'
// proportions.
#ifdef QUORVEL_THUMBNAILS
#include <gtest/gtest.h>

#include <wx/init.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <tuple>
#include <string>
#include <vector>

#include "picture/malformed_picture.h"
#include "picture/picture_analyzer.h"
#include "picture/picture_source.h"
#include "tests/picture_test_support.h"
#include "tests/sample_support.h"
#include "tests/scan_test_support.h"
#include "thumbnail/thumbnail_image.h"
#include "thumbnail/thumbnail_worker.h"
#include "base/le_reader.h"

namespace {

using picture_test::WholeThumbnail;

class Thumbnails : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    wx_ = new wxInitializer();
    ASSERT_TRUE(wx_->IsOk());
    worker_ = new ThumbnailWorker();
    std::string error;
    ASSERT_TRUE(worker_->Start(error)) << error;
  }
  static void TearDownTestSuite() {
    delete worker_;
    worker_ = nullptr;
    delete wx_;
    wx_ = nullptr;
  }
  // The thumbnail of `bytes` as a picture of `kind`, decoded by the worker.
  static WorkerThumbnail Decode(ContentKind kind, ByteSpan bytes) {
    return worker_->Make(kind, ThumbnailOutput::Pixels, bytes);
  }
  static wxInitializer* wx_;
  static ThumbnailWorker* worker_;
};
wxInitializer* Thumbnails::wx_ = nullptr;
ThumbnailWorker* Thumbnails::worker_ = nullptr;

std::vector<uint8_t> Bytes(const std::string& path) {
  const std::string s = ReadWholeFile(path);
  return std::vector<uint8_t>(s.begin(), s.end());
}

// The analyzer over `bytes` as a picture found in memory.
std::unique_ptr<PictureAnalyzer> Analyzed(const std::vector<uint8_t>& bytes) {
  auto analyzer = std::make_unique<PictureAnalyzer>();
  analyzer->analyze(std::make_unique<MemoryPictureSource>(ByteSpan(bytes), 2048));
  return analyzer;
}

// Takes the first "digits x digits" in the notes, so "640x480" gives {640, 480}. Notes without
// such a pair give {0, 0}, which then fails the size comparison.
std::pair<int, int> NotedSize(const std::string& notes) {
  std::smatch m;
  if (!std::regex_search(notes, m, std::regex("(\\d+)x(\\d+)"))) return {0, 0};
  return {std::stoi(m[1]), std::stoi(m[2])};
}

// The thumbnail fills the box one way and keeps the picture's proportions
// to within the rounding of one pixel.
void ExpectFitsTheBox(int thumbWidth, int thumbHeight, int width, int height) {
  EXPECT_LE(thumbWidth, kThumbnailBoxWidth);
  EXPECT_LE(thumbHeight, kThumbnailBoxHeight);
  EXPECT_TRUE(thumbWidth == kThumbnailBoxWidth || thumbHeight == kThumbnailBoxHeight) << thumbWidth << "x" << thumbHeight;
  EXPECT_NEAR(static_cast<double>(thumbWidth) * height / width, thumbHeight, 1.0) << width << "x" << height;
}

// The pictures of the card, each from its own clusters.
struct CardPicture {
  std::string path;
  std::vector<uint8_t> bytes;
  int width = 0;
  int height = 0;
};
std::vector<CardPicture> CardPictures() {
  const SampleManifest manifest = LoadSampleManifest("fat32-card-formatted");
  const std::string image = SamplePath("fat32-card-formatted.img");
  const std::vector<uint8_t> boot = ReadBytes(image, 0, 512);
  const ByteSpan b(boot.data(), boot.size());
  // FAT32 boot sector: (reserved sectors + number of FATs * sectors per FAT) * bytes per sector.
  // With 32 reserved, 2 FATs of 1000 sectors and 512-byte sectors that is 2032 * 512 = 1040384.
  // The uint64_t factor keeps the FAT product from overflowing 32 bits.
  const uint64_t dataStart = (le16(b, 14) + uint64_t{b[16]} * le32(b, 36)) * le16(b, 11);
  std::vector<CardPicture> pictures;
  for (const SampleFile& f : manifest.files) {
    if (f.dir) continue;
    CardPicture p;
    p.path = f.path;
    // Cluster numbers start at 2, so cluster 5 lies three clusters past dataStart. The file is
    // read in one piece, which holds only while the sample's pictures occupy consecutive clusters.
    p.bytes = ReadBytes(image, dataStart + static_cast<uint64_t>(f.firstCluster - 2) * manifest.bytesPerCluster,
                        static_cast<size_t>(f.size));
    std::tie(p.width, p.height) = NotedSize(f.notes);
    pictures.push_back(p);
  }
  return pictures;
}

TEST_F(Thumbnails, EveryKindOfTheCardDecodes) {
  int decoded = 0;
  for (const CardPicture& p : CardPictures()) {
    SCOPED_TRACE(p.path);
    std::unique_ptr<PictureAnalyzer> analyzer = Analyzed(p.bytes);
    if (p.path.size() > 4 && p.path.substr(p.path.size() - 4) == ".psd") {
      // A Photoshop document without an embedded JPEG has no thumbnail.
      EXPECT_EQ(analyzer->ThumbnailKind(), ContentPsd);
      EXPECT_EQ(Decode(analyzer->ThumbnailKind(), ByteSpan(WholeThumbnail(*analyzer))).outcome, ThumbnailOutcome::Invalid);
      continue;
    }
    const std::vector<uint8_t> bytes = WholeThumbnail(*analyzer);
    EXPECT_EQ(bytes, p.bytes);
    const WorkerThumbnail thumbnail = Decode(analyzer->ThumbnailKind(), ByteSpan(bytes));
    ASSERT_EQ(thumbnail.outcome, ThumbnailOutcome::Made);
    EXPECT_EQ(thumbnail.width, p.width);
    EXPECT_EQ(thumbnail.height, p.height);
    const wxImage image = ThumbnailPixelsImage(thumbnail);
    ASSERT_TRUE(image.IsOk());
    ExpectFitsTheBox(image.GetWidth(), image.GetHeight(), p.width, p.height);
    ++decoded;
  }
  EXPECT_EQ(decoded, 9);
}

TEST_F(Thumbnails, PhotoshopDocumentShowsItsEmbeddedJpeg) {
  ScratchDir dir;
  const std::string kit = std::string(QUORVEL_SOURCE_DIR) + "/scripts/samples/pictures.py";
  ASSERT_TRUE(RunQuietly("convert -seed 4 -size 300x200 plasma:fractal -depth 8 -strip PSD:'" + (dir / "a.psd") + "'"));
  ASSERT_TRUE(RunQuietly("convert -seed 5 -size 150x100 plasma:fractal -strip JPEG:'" + (dir / "t.jpg") + "'"));
  ASSERT_TRUE(RunQuietly("python3 '" + kit + "' psd-thumbnail '" + (dir / "a.psd") + "' '" + (dir / "b.psd") + "' '" +
                         (dir / "t.jpg") + "'"));
  const std::vector<uint8_t> psd = Bytes(dir / "b.psd");
  std::unique_ptr<PictureAnalyzer> analyzer = Analyzed(psd);
  EXPECT_EQ(analyzer->info().width, 300);
  EXPECT_EQ(analyzer->info().pictureLength, psd.size());
  const std::vector<uint8_t> thumbnailBytes = WholeThumbnail(*analyzer);
  const ByteSpan embedded(thumbnailBytes);
  const std::vector<uint8_t> jpeg = Bytes(dir / "t.jpg");
  ASSERT_EQ(embedded.size(), jpeg.size());
  EXPECT_TRUE(std::equal(embedded.begin(), embedded.end(), jpeg.begin()));
  EXPECT_EQ(analyzer->ThumbnailKind(), ContentJpeg);
  const WorkerThumbnail thumbnail = Decode(analyzer->ThumbnailKind(), embedded);
  ASSERT_EQ(thumbnail.outcome, ThumbnailOutcome::Made);
  EXPECT_EQ(thumbnail.width, 150);
  EXPECT_EQ(thumbnail.height, 100);
  ExpectFitsTheBox(static_cast<int>(thumbnail.thumbWidth), static_cast<int>(thumbnail.thumbHeight), 150, 100);
}

// A photo whose EXIF orientation says how the camera was held: its thumbnail
// stands that way. The picture's quarters are red, blue (top), green, yellow
// (bottom); each orientation puts a known pair in the thumbnail's top corners.
TEST_F(Thumbnails, FollowTheExifOrientation) {
  ScratchDir dir;
  ASSERT_TRUE(RunQuietly("cd '" + dir.path() + "' && convert \\( -size 100x50 xc:red xc:blue +append \\) "
                         "\\( -size 100x50 xc:lime xc:yellow +append \\) -append -quality 95 q.jpg"));
  enum Colour { Red, Blue, Green, Yellow, Other };
  auto colour = [](const std::vector<uint8_t>& rgb, uint32_t width, uint32_t x, uint32_t y) {
    const uint8_t* p = rgb.data() + 3 * (y * width + x);
    const bool r = p[0] > 180, g = p[1] > 180, b = p[2] > 180;
    if (r && !g && !b) return Red;
    if (!r && !g && b) return Blue;
    if (!r && g && !b) return Green;
    if (r && g && !b) return Yellow;
    return Other;
  };
  const struct {
    int orientation;
    Colour topLeft, topRight;
  } cases[] = {{1, Red, Blue},    {2, Blue, Red},   {3, Yellow, Green}, {4, Green, Yellow},
               {5, Red, Green},   {6, Green, Red},  {7, Yellow, Blue},  {8, Blue, Yellow}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.orientation);
    const std::string file = dir / ("o" + std::to_string(c.orientation) + ".jpg");
    ASSERT_TRUE(RunQuietly("cp '" + (dir / "q.jpg") + "' '" + file + "' && exiftool -q -overwrite_original -Orientation#=" +
                           std::to_string(c.orientation) + " '" + file + "'"));
    const std::vector<uint8_t> jpeg = Bytes(file);
    std::unique_ptr<PictureAnalyzer> analyzer = Analyzed(jpeg);
    EXPECT_EQ(analyzer->ThumbnailOrientation(), c.orientation);
    const WorkerThumbnail made =
        worker_->Make(analyzer->ThumbnailKind(), ThumbnailOutput::Pixels, ByteSpan(jpeg), analyzer->ThumbnailOrientation());
    ASSERT_EQ(made.outcome, ThumbnailOutcome::Made);
    // The picture's own size stays as stored; the thumbnail is turned.
    EXPECT_EQ(made.width, 200);
    EXPECT_EQ(made.height, 100);
    const bool quarter = c.orientation >= 5;
    EXPECT_EQ(made.thumbWidth, quarter ? 60u : 160u);
    EXPECT_EQ(made.thumbHeight, quarter ? 120u : 80u);
    EXPECT_EQ(colour(made.bytes, made.thumbWidth, 2, 2), c.topLeft);
    EXPECT_EQ(colour(made.bytes, made.thumbWidth, made.thumbWidth - 3, 2), c.topRight);
  }
}

TEST_F(Thumbnails, UndecodableBytesAreAnInvalidPicture) {
  const std::vector<uint8_t> jpeg = CardPictures().front().bytes;
  std::vector<uint8_t> garbled = jpeg;
  for (size_t i = 20; i < garbled.size(); ++i) garbled[i] = static_cast<uint8_t>(i * 131);
  const std::vector<uint8_t> cases[] = {{}, {0xFF, 0xD8, 0xFF}, std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + 100),
                                        garbled, std::vector<uint8_t>(5000, 0)};
  const pid_t worker = worker_->pid();
  for (const std::vector<uint8_t>& bytes : cases)
    EXPECT_EQ(Decode(ContentJpeg, ByteSpan(bytes)).outcome, ThumbnailOutcome::Invalid) << bytes.size() << " bytes";
  // A picture read by the handler of another kind is not one either.
  EXPECT_EQ(Decode(ContentPng, ByteSpan(jpeg)).outcome, ThumbnailOutcome::Invalid);
  EXPECT_EQ(worker_->pid(), worker) << "damaged bytes cost no worker";
  EXPECT_EQ(worker_->failures(), 0);
}

TEST_F(Thumbnails, FieldCentresTheThumbnail) {
  wxImage thumb(160, 80);
  thumb.SetRGB(wxRect(0, 0, 160, 80), 255, 0, 0);
  const wxImage field = OnThumbnailField(thumb, wxColour(8, 192, 208));
  EXPECT_EQ(field.GetWidth(), kThumbnailBoxWidth);
  EXPECT_EQ(field.GetHeight(), kThumbnailBoxHeight);
  EXPECT_EQ(field.GetRed(80, 10), 8);     // above the picture: the field
  EXPECT_EQ(field.GetRed(80, 60), 255);   // the picture
  EXPECT_EQ(field.GetBlue(80, 110), 208);  // below it
}

// quorvel-cli scan --method pictures --thumbnails DIR: one PNG per decodable
// picture, named by its entry number, that opens with the picture's proportions.
TEST(CliThumbnails, PngPerEntryWithTheAspectRatio) {
  ScratchDir dir;
  const std::string thumbs = dir / "thumbs";
  int status = -1;
  // Standard error goes to a file of its own, so the captured text holds only the JSON lines.
  const std::string json =
      RunCommand("TZ=UTC '" + std::string(QUORVEL_CLI) + "' scan --method pictures --format json --thumbnails '" +
                     thumbs + "' '" + SamplePath("fat32-card-formatted.img") + "' 2>'" + (dir / "err") + "'",
                 &status);
  ASSERT_EQ(status, 0) << ReadWholeFile(dir / "err");
  EXPECT_NE(ReadWholeFile(dir / "err").find("9 thumbnails written"), std::string::npos) << ReadWholeFile(dir / "err");
  std::istringstream lines(json);
  std::string line;
  int entry = 0;
  // Expects one entry per line with these fields in this order; groups 3 and 4 are the picture's
  // width and height.
  const std::regex fields("\"name\":\"([^\"]*)\".*\"condition\":\"([^\"]*)\".*\"width\":(\\d+),\"height\":(\\d+)");
  // entry advances in the loop header, so the continue for a Photoshop document still uses up its
  // number and later PNG names stay in step.
  for (; std::getline(lines, line); ++entry) {
    SCOPED_TRACE(line);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(line, m, fields));
    const std::string png = thumbs + "/" + std::to_string(entry) + ".png";
    if (m[1].str().size() > 4 && m[1].str().substr(m[1].str().size() - 4) == ".psd") {
      EXPECT_EQ(m[2].str(), "Damaged");  // no embedded JPEG
      EXPECT_TRUE(ReadWholeFile(png).empty());
      continue;
    }
    int identified = -1;
    // An outside tool reads the PNG back, so the check doesn't depend on the program's own
    // decoder.
    const std::string size = RunCommand("identify -format '%w %h' '" + png + "'", &identified);
    ASSERT_EQ(identified, 0) << png;
    int w = 0, h = 0;
    std::istringstream(size) >> w >> h;
    ExpectFitsTheBox(w, h, std::stoi(m[3]), std::stoi(m[4]));
  }
  // Nine entries with thumbnails and one Photoshop document without.
  EXPECT_EQ(entry, 10);
}

// Thumbnail files are always created new: an existing N.png, even a hard
// link to a file elsewhere, is left as it is and named; the others are
// written and the scan says it could not write them all.
TEST(CliThumbnails, AnExistingFileIsNeverWrittenOver) {
  ScratchDir dir;
  const std::string thumbs = dir / "thumbs";
  std::filesystem::create_directories(thumbs);
  {
    std::ofstream precious(dir / "precious.txt");
    precious << "keep me";
  }
  std::filesystem::create_hard_link(dir / "precious.txt", thumbs + "/0.png");
  std::filesystem::create_symlink(dir / "precious.txt", thumbs + "/1.png");
  int status = -1;
  RunCommand("'" + std::string(QUORVEL_CLI) + "' scan --method pictures --thumbnails '" + thumbs + "' '" +
                 SamplePath("fat32-card-formatted.img") + "' >/dev/null 2>'" + (dir / "err") + "'",
             &status);
  const std::string err = ReadWholeFile(dir / "err");
  EXPECT_EQ(status, 1) << err;
  EXPECT_EQ(ReadWholeFile(dir / "precious.txt"), "keep me");
  EXPECT_NE(err.find("7 thumbnails written"), std::string::npos) << err;
  EXPECT_NE(err.find("2 thumbnails could not be written; the first: " + thumbs + "/0.png: exists already; it was left as it is"),
            std::string::npos)
      << err;
  EXPECT_TRUE(std::filesystem::exists(thumbs + "/2.png"));
}

// The decoder is a worker program beside the program: a program without it
// says so and writes nothing, and no scan needs it.
TEST(CliThumbnails, WithoutTheWorkerTheOptionFailsClearly) {
  ScratchDir dir;
  const std::string cli = dir / "quorvel-cli";
  ASSERT_EQ(std::system(("cp '" + std::string(QUORVEL_CLI) + "' '" + cli + "'").c_str()), 0);
  int status = -1;
  RunCommand("'" + cli + "' scan --method pictures --thumbnails '" + (dir / "thumbs") + "' '" +
                 SamplePath("fat32-card-formatted.img") + "' >/dev/null 2>'" + (dir / "err") + "'",
             &status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(ReadWholeFile(dir / "err").find("--thumbnails: the thumbnail decoder cannot be used: no quorvel-thumbnailer"),
            std::string::npos)
      << ReadWholeFile(dir / "err");
  EXPECT_FALSE(std::filesystem::exists(dir / "thumbs/0.png"));

  RunCommand("'" + cli + "' scan --method pictures '" + SamplePath("fat32-card-formatted.img") + "' >/dev/null 2>&1",
             &status);
  EXPECT_EQ(status, 0);
}

}  // namespace
#endif
