// The picture kinds of today's cameras and phones: videos made by ffmpeg
// (MP4, MOV, 3GP, AVI), HEIC and AVIF made by ImageMagick, camera raw files
// of the TIFF family (a NEF written by exiftool over an ImageMagick TIFF,
// CR2, ORF, RW2 and RAF laid out as their cameras lay them out around real
// JPEG previews). Each is measured to its exact length, named by its kind,
// carved from a quick-formatted card and recovered byte-exact (everything
// PhotoRec brings back whole from that card included); hostile box
// and chunk fixtures end damaged or where the structure ends, never past
// their bytes.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <random>
#include <set>
#include <regex>
#include <string>
#include <vector>

#include "picture/picture_endian.h"
#include "tests/picture_test_support.h"
#include "tests/platform_support.h"
#include "tests/scan_test_support.h"

using namespace picture_test;

namespace {

std::vector<uint8_t> Le16(uint16_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
std::vector<uint8_t> Le32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

// The bytes of a string literal, zeros inside it included.
template <size_t N>
std::vector<uint8_t> Lit(const char (&text)[N]) {
  return std::vector<uint8_t>(text, text + N - 1);
}

std::vector<uint8_t> FileBytes(const std::string& path) {
  const std::string s = ReadWholeFile(path);
  return std::vector<uint8_t>(s.begin(), s.end());
}

// A little-endian TIFF-family raw file as cameras lay it out: `header`
// (its first IFD's offset at 4 is filled in), IFD0 with the size, the
// photometric interpretation, the maker and one strip of raw data, IFD1 with
// the JPEG preview; then the maker's text, the preview and the raw data.
std::vector<uint8_t> RawFile(std::vector<uint8_t> header, const std::string& make, uint16_t width, uint16_t height,
                             uint16_t photometric, const std::vector<uint8_t>& preview, size_t rawBytes) {
  const uint32_t ifd0 = static_cast<uint32_t>(header.size());
  const uint32_t ifd1 = ifd0 + 2 + 6 * 12 + 4;
  const uint32_t makeAt = ifd1 + 2 + 2 * 12 + 4;
  const uint32_t makeBytes = static_cast<uint32_t>(make.size() + 1);
  const uint32_t previewAt = makeAt + makeBytes + (makeBytes & 1);
  const uint32_t rawAt = previewAt + static_cast<uint32_t>(preview.size() + (preview.size() & 1));
  auto entry = [](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    std::vector<uint8_t> v = type == 3 && count == 1 ? Cat({Le16(static_cast<uint16_t>(value)), Le16(0)}) : Le32(value);
    return Cat({Le16(tag), Le16(type), Le32(count), v});
  };
  for (int i = 0; i < 4; ++i) header[4 + i] = static_cast<uint8_t>(ifd0 >> (8 * i));
  std::vector<uint8_t> file = Cat({header, Le16(6), entry(256, 3, 1, width), entry(257, 3, 1, height),
                                   entry(262, 3, 1, photometric), entry(271, 2, makeBytes, makeAt),
                                   entry(273, 4, 1, rawAt), entry(279, 4, 1, static_cast<uint32_t>(rawBytes)), Le32(ifd1),
                                   Le16(2), entry(513, 4, 1, previewAt),
                                   entry(514, 4, 1, static_cast<uint32_t>(preview.size())), Le32(0), Text(make),
                                   std::vector<uint8_t>(1 + (makeBytes & 1), 0), preview,
                                   std::vector<uint8_t>(preview.size() & 1, 0)});
  for (size_t i = 0; i < rawBytes; ++i) file.push_back(static_cast<uint8_t>(i * 7 + 3));
  return file;
}

// A Fujifilm RAF: its header naming `model`, the JPEG preview (with its
// EXIF data), a CFA header giving the sensor's size, the CFA data.
std::vector<uint8_t> RafFile(const std::string& model, const std::vector<uint8_t>& jpeg, uint16_t width,
                             uint16_t height, size_t cfaBytes) {
  std::vector<uint8_t> header = Cat({Text("FUJIFILMCCD-RAW 0201FF383501"), std::vector<uint8_t>(80, 0)});
  std::copy(model.begin(), model.end(), header.begin() + 28);
  const std::vector<uint8_t> cfaHeader = Cat({Be32(1), Be16(0x100), Be16(4), Be16(height), Be16(width)});
  const uint32_t jpegAt = 108, cfaHeaderAt = jpegAt + static_cast<uint32_t>(jpeg.size());
  const uint32_t cfaAt = cfaHeaderAt + static_cast<uint32_t>(cfaHeader.size());
  PutBe32(header, 84, jpegAt);
  PutBe32(header, 88, static_cast<uint32_t>(jpeg.size()));
  PutBe32(header, 92, cfaHeaderAt);
  PutBe32(header, 96, static_cast<uint32_t>(cfaHeader.size()));
  PutBe32(header, 100, cfaAt);
  PutBe32(header, 104, static_cast<uint32_t>(cfaBytes));
  std::vector<uint8_t> file = Cat({header, jpeg, cfaHeader});
  for (size_t i = 0; i < cfaBytes; ++i) file.push_back(static_cast<uint8_t>(i * 13 + 1));
  return file;
}

// An ISO media file without its first `drop` bytes (its ftyp box, or that
// and the "wide" atom after it), every chunk offset of its tracks moved down
// by as much: an old QuickTime movie as cameras wrote them before ftyp,
// starting with the atom that followed. Empty when a box is not where a
// movie has it.
std::vector<uint8_t> WithoutFirstBoxes(const std::vector<uint8_t>& file, size_t drop) {
  std::vector<uint8_t> out(file.begin() + static_cast<std::ptrdiff_t>(drop), file.end());
  bool moved = false;
  // The boxes from `at` to `end`: into the containers, the chunk tables moved.
  auto walk = [&](auto& self, size_t at, size_t end) -> void {
    while (at + 8 <= end) {
      const size_t size = be32(out, at);
      if (size < 8 || size > end - at) return;
      const std::string type(out.begin() + static_cast<std::ptrdiff_t>(at + 4),
                             out.begin() + static_cast<std::ptrdiff_t>(at + 8));
      if (type == "moov" || type == "trak" || type == "mdia" || type == "minf" || type == "stbl") self(self, at + 8, at + size);
      if (type == "stco") {
        for (size_t i = 0, n = be32(out, at + 12); i < n; ++i)
          PutBe32(out, at + 16 + 4 * i, static_cast<uint32_t>(be32(out, at + 16 + 4 * i) - drop));
        moved = true;
      }
      at += size;
    }
  };
  walk(walk, 0, out.size());
  return moved ? out : std::vector<uint8_t>();
}

struct MediaFile {
  std::string file;
  ContentKind kind;
  std::string start;  // the name a carved copy gets
  int width;
  int height;
  std::string taken;   // TimeText of DateTimeOriginal, "0" for none
  std::string camera;  // make and model
  bool preview;        // its thumbnail is an embedded JPEG
  std::vector<uint8_t> bytes;
};

class MediaFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const char* tool : {"ffmpeg", "convert", "exiftool"})
      if (!RunQuietly(std::string("command -v ") + tool)) return;
    dir_ = std::make_unique<ScratchDir>();
    const std::string d = dir_->path();
    const std::string ff = "cd '" + d + "' && ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i ";
    struct Made {
      const char* file;
      std::string commands;
      ContentKind kind;
      const char* start;
      int width, height;
    };
    std::vector<Made> made = {
        {"clip.mp4", ff + "testsrc=size=320x240:rate=10 -t 1 -c:v libx264 -pix_fmt yuv420p clip.mp4", ContentMp4,
         "?.mp4", 320, 240},
        {"fast.mp4", ff + "testsrc=size=192x108:rate=10 -t 1 -c:v mpeg4 -movflags +faststart fast.mp4", ContentMp4,
         "?.mp4", 192, 108},
        {"clip.mov", ff + "testsrc=size=320x240:rate=10 -t 1 -c:v mpeg4 clip.mov", ContentMov, "?.mov", 320, 240},
        {"fast.mov", ff + "testsrc=size=192x108:rate=10 -t 1 -c:v mpeg4 -movflags +faststart fast.mov", ContentMov,
         "?.mov", 192, 108},
        {"clip.3gp", ff + "testsrc=size=176x144:rate=10 -t 1 -c:v h263 clip.3gp", Content3gp, "?.3gp", 176, 144},
        {"clip.avi", ff + "testsrc=size=320x240:rate=10 -t 1 -c:v mjpeg clip.avi", ContentAvi, "?.avi", 320, 240},
    };
    const std::string formats = RunCommand("convert -list format");
    if (std::regex_search(formats, std::regex(R"(\bHEIC\*? +HEIC +rw)")))
      made.push_back({"photo.heic", "cd '" + d + "' && convert -size 200x100 plasma:fractal photo.heic", ContentHeic,
                      "?.heic", 200, 100});
    if (std::regex_search(formats, std::regex(R"(\bAVIF\*? +HEIC +rw)")))
      made.push_back({"photo.avif", "cd '" + d + "' && convert -size 200x100 plasma:fractal photo.avif", ContentAvif,
                      "?.avif", 200, 100});
    for (const Made& m : made) {
      if (!RunQuietly(m.commands)) {
        ADD_FAILURE() << "could not make " << m.file << ": " << m.commands;
        continue;
      }
      files_.push_back({m.file, m.kind, m.start, m.width, m.height, "0", "", false, FileBytes(*dir_ / m.file)});
    }

    // Old QuickTime movies, without an ftyp box: starting with the "wide"
    // atom, the media data, the movie (made fast-start) or free space (the
    // ftyp box's bytes turned into a free atom). ffmpeg decodes each whole.
    for (const MediaFile& m : std::vector<MediaFile>(files_)) {
      if (m.file != "clip.mov" && m.file != "fast.mov") continue;
      std::vector<std::pair<std::string, std::vector<uint8_t>>> old;
      const size_t ftyp = be32(m.bytes, 0);
      if (m.file == "clip.mov") {
        old.emplace_back("wide-first.mov", WithoutFirstBoxes(m.bytes, ftyp));
        old.emplace_back("mdat-first.mov", WithoutFirstBoxes(m.bytes, ftyp + 8));
        std::vector<uint8_t> freed = m.bytes;
        std::copy_n("free", 4, freed.begin() + 4);
        old.emplace_back("free-first.mov", freed);
      } else {
        old.emplace_back("moov-first.mov", WithoutFirstBoxes(m.bytes, ftyp));
      }
      for (auto& [file, bytes] : old) {
        WriteWholeFile(d + "/" + file, std::string(bytes.begin(), bytes.end()));
        if (bytes.empty() || !RunQuietly("cd '" + d + "' && test -z \"$(ffmpeg -nostdin -v error -i " + file +
                                         " -f null - 2>&1)\"")) {
          ADD_FAILURE() << "could not make " << file;
          continue;
        }
        files_.push_back({file, ContentMov, "?.mov", m.width, m.height, "0", "", false, std::move(bytes)});
      }
    }

    // A NEF as exiftool leaves it: a TIFF with a Nikon's maker, model, time,
    // orientation and a colour filter array; the same TIFF without the
    // array (a finished picture) stays a TIFF.
    const std::string exif = "-Make='NIKON CORPORATION' -Model='NIKON D70' '-DateTimeOriginal=2008:10:22 16:28:05'";
    if (!RunQuietly("cd '" + d + "' && convert -size 300x200 plasma:fractal -compress none photo.tif && cp photo.tif "
                    "raw.nef && exiftool -q -overwrite_original " + exif +
                    " -Orientation#=6 -PhotometricInterpretation#=32803 raw.nef && exiftool -q -overwrite_original " +
                    exif + " photo.tif && convert -size 160x120 plasma:fractal preview.jpg && exiftool -q "
                    "-overwrite_original -Make=FUJIFILM -Model=X-T3 '-DateTimeOriginal=2019:01:02 03:04:05' "
                    "preview.jpg && cp photo.tif raw.dng && exiftool -q -overwrite_original -Make=QUORVEL "
                    "-Model=QZ-DNG -DNGVersion=1.4.0.0 raw.dng")) {
      ADD_FAILURE() << "could not make the raw files";
      return;
    }
    files_.push_back({"raw.nef", ContentNef, "?.nef", 300, 200, "2008/10/22 16:28:05", "NIKON CORPORATION NIKON D70",
                      false, FileBytes(d + "/raw.nef")});
    files_.push_back({"photo.tif", ContentTiff, "?.tif", 300, 200, "2008/10/22 16:28:05",
                      "NIKON CORPORATION NIKON D70", false, FileBytes(d + "/photo.tif")});
    files_.push_back({"raw.dng", ContentDng, "?.dng", 300, 200, "2008/10/22 16:28:05", "QUORVEL QZ-DNG", false,
                      FileBytes(d + "/raw.dng")});
    const std::vector<uint8_t> preview = FileBytes(d + "/preview.jpg");
    auto add = [&](const std::string& file, ContentKind kind, const char* start, std::vector<uint8_t> bytes,
                   const std::string& camera, const std::string& taken) {
      WriteWholeFile(d + "/" + file, std::string(bytes.begin(), bytes.end()));
      files_.push_back({file, kind, start, 640, 480, taken, camera, true, std::move(bytes)});
    };
    add("raw.cr2", ContentCr2, "?.cr2",
        RawFile(Cat({Text("II*"), Hex("00 00000000"), Text("CR"), Hex("02 00 00000000")}), "Canon", 640, 480, 32803,
                preview, 20000),
        "Canon ", "0");
    add("raw.orf", ContentOrf, "?.orf", RawFile(Lit("IIRO\0\0\0\0"), "OLYMPUS", 640, 480, 32803, preview, 20002),
        "OLYMPUS ", "0");
    add("raw.rw2", ContentRw2, "?.rw2", RawFile(Hex("49495500 00000000"), "Panasonic", 640, 480, 32803, preview, 10000),
        "Panasonic ", "0");
    add("raw.arw", ContentArw, "?.arw", RawFile(Hex("49492A00 00000000"), "SONY", 640, 480, 32803, preview, 5000),
        "SONY ", "0");
    add("raw.pef", ContentPef, "?.pef", RawFile(Hex("49492A00 00000000"), "PENTAX", 640, 480, 32803, preview, 7000),
        "PENTAX ", "0");
    add("raw.raf", ContentRaf, "?.raf", RafFile("X-T3", preview, 640, 480, 30000), "FUJIFILM X-T3",
        "2019/1/2 3:04:05");
  }
  static void TearDownTestSuite() {
    files_.clear();
    dir_.reset();
  }
  void SetUp() override {
    if (files_.empty()) GTEST_SKIP() << "ffmpeg, ImageMagick (convert) and exiftool are needed";
  }

  static std::unique_ptr<ScratchDir> dir_;
  static std::vector<MediaFile> files_;
};

std::unique_ptr<ScratchDir> MediaFiles::dir_;
std::vector<MediaFile> MediaFiles::files_;

TEST_F(MediaFiles, MeasuredExactlyWithTheirKindSizeAndCamera) {
  // Followed by another file, as on a card, at two cluster sizes.
  for (const MediaFile& f : files_) {
    SCOPED_TRACE(f.file);
    for (uint32_t cluster : {512u, 4096u}) {
      const std::vector<uint8_t> card =
          Cat({f.bytes, std::vector<uint8_t>(cluster - f.bytes.size() % cluster, 0), files_.front().bytes});
      PictureAnalyzer analyzer;
      auto source = std::make_unique<CheckingSource>(ByteSpan(card), cluster);
      const CheckingSource* seen = source.get();
      analyzer.analyze(std::move(source));
      const PictureInfo& info = analyzer.info();
      EXPECT_EQ(seen->badReads, 0u);
      EXPECT_EQ(info.kind, f.kind);
      EXPECT_EQ(info.pictureLength, f.bytes.size());
      EXPECT_EQ(info.width, f.width);
      EXPECT_EQ(info.height, f.height);
      EXPECT_EQ(TimeText(info.taken), f.taken);
      if (!f.camera.empty()) {
        EXPECT_EQ(info.make + " " + info.model, f.camera);
      }
      EXPECT_EQ(WholePicture(analyzer), f.bytes);
      // A raw file's thumbnail is its JPEG preview; a video or HEIC brings
      // none (the placeholder), a TIFF is decoded itself.
      EXPECT_EQ(analyzer.ThumbnailKind(), f.preview ? ContentJpeg : f.kind);
      if (f.preview) {
        const std::vector<uint8_t> preview = FileBytes(*dir_ / "preview.jpg");
        EXPECT_EQ(WholeThumbnail(analyzer), preview);
      }
    }
  }
}

// Bytes that begin as an old QuickTime movie does but are none: the media
// data of a movie met on its own (its tracks count from the movie's start),
// a movie cut before its movie atom, a movie whose chunk offsets were not
// moved with it. Each is found not to be a movie at all (no length), never
// measured into a length of junk.
TEST_F(MediaFiles, OldMovieAtomsThatHoldNoMovie) {
  const MediaFile* clip = nullptr;
  const MediaFile* fast = nullptr;
  for (const MediaFile& f : files_) {
    if (f.file == "clip.mov") clip = &f;
    if (f.file == "fast.mov") fast = &f;
  }
  ASSERT_NE(clip, nullptr);
  ASSERT_NE(fast, nullptr);
  const size_t ftyp = be32(clip->bytes, 0);
  const size_t mdatAt = ftyp + 8;  // after ftyp and wide
  const size_t moovAt = mdatAt + be32(clip->bytes, mdatAt);
  auto from = [](const std::vector<uint8_t>& b, size_t at, size_t to) {
    return std::vector<uint8_t>(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(to));
  };
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"the media data of a movie, met on its own", from(clip->bytes, mdatAt, clip->bytes.size())},
      {"the media data with a wide atom before it, its chunks not moved", from(clip->bytes, ftyp, clip->bytes.size())},
      {"a movie cut before its movie atom", from(clip->bytes, ftyp, moovAt)},
      {"a fast-start movie whose chunk offsets were not moved", from(fast->bytes, ftyp, fast->bytes.size())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(ClassifyContent(c.bytes), ContentMov);
    const std::vector<uint8_t> card = Cat({c.bytes, std::vector<uint8_t>(4096, 0)});
    const Outcome o = AnalyzeBytes(card, 512);
    EXPECT_EQ(o.badReads, 0u);
    EXPECT_EQ(o.error, picture_error::kNotAMovieStart);
    EXPECT_EQ(o.info.pictureLength, 0u);
    EXPECT_TRUE(o.info.notAPicture);
  }
}

// Random clusters that begin with the atom header of an old movie (each kind,
// sizes from small to large): none is taken for a movie.
TEST(OldQuickTime, RandomBytesAreNoMovie) {
  std::mt19937 random(61);
  const char* types[] = {"moov", "mdat", "wide", "free", "skip", "pnot"};
  int classified = 0;
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> cluster(4096);
    for (uint8_t& b : cluster) b = static_cast<uint8_t>(random());
    const uint32_t size = round % 3 == 0 ? 8 + random() % 64 : round % 3 == 1 ? random() % 100000 : random();
    PutBe32(cluster, 0, size);
    std::copy_n(types[round % std::size(types)], 4, cluster.begin() + 4);
    if (round % 2 == 0) std::copy_n("mdat", 4, cluster.begin() + 12);  // what a wide atom needs after it
    if (ClassifyContent(cluster) != ContentMov) continue;
    ++classified;
    const Outcome o = AnalyzeBytes(Cat({cluster, std::vector<uint8_t>(8192, 0)}), 512);
    EXPECT_NE(o.error, "") << round;
    EXPECT_EQ(o.info.pictureLength, 0u) << round;
  }
  EXPECT_GT(classified, 100);  // the analysis, not the first bytes alone, refused most of them
}

TEST_F(MediaFiles, NefKeepsItsOrientation) {
  for (const MediaFile& f : files_) {
    if (f.kind != ContentNef) continue;
    const Outcome o = AnalyzeBytes(f.bytes);
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.info.orientation, 6);
  }
}

TEST_F(MediaFiles, CutCopiesAreDamagedOrShorter) {
  for (const MediaFile& f : files_) {
    for (size_t cut : {f.bytes.size() / 2, f.bytes.size() - 1}) {
      const std::vector<uint8_t> part(f.bytes.begin(), f.bytes.begin() + static_cast<std::ptrdiff_t>(cut));
      const Outcome o = AnalyzeBytes(part, 512);
      EXPECT_EQ(o.badReads, 0u);
      EXPECT_LE(o.info.pictureLength, cut) << f.file;
      EXPECT_NE(o.error, "") << f.file << " cut at " << cut;
    }
  }
}

// The card: every file copied to a FAT32 volume by mtools, then the volume
// quick-formatted (a new FAT and root folder; the data stays). The picture
// rescue carves each from its first cluster under its kind's name, with its
// exact size, and quorvel-cli recover writes it back byte-exact.
TEST_F(MediaFiles, CarvedFromAQuickFormattedCardByteExact) {
  ScratchDir work;
  const std::string image = work / "card.img";
  ASSERT_TRUE(MakeFatImage(image, 32, 40960, "-s 1"));
  std::string names;
  for (const MediaFile& f : files_) names += " '" + (*dir_ / f.file) + "'";
  ASSERT_TRUE(RunQuietly("mcopy -i '" + image + "'" + names + " ::/"));
  std::map<int, const MediaFile*> byCluster;
  for (const MediaFile& f : files_) {
    const std::string chain = RunCommand("mshowfat -i '" + image + "' ::/" + f.file);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(chain, m, std::regex(R"(<(\d+)-)"))) << chain;
    byCluster[std::stoi(m[1].str())] = &f;
  }
  // The format wipes the root's first cluster; the entries in its later
  // clusters stay, and name their files (found as a lost folder's).
  std::set<int> namedInFirstRootCluster;
  {
    std::ifstream in(image, std::ios::binary);
    std::vector<uint8_t> boot(512);
    in.read(reinterpret_cast<char*>(boot.data()), 512);
    const uint32_t sectorBytes = boot[11] | boot[12] << 8;
    const uint32_t firstData = (boot[14] | boot[15] << 8) + boot[16] * (boot[36] | boot[37] << 8 | boot[38] << 16);
    std::vector<uint8_t> root(sectorBytes * boot[13]);  // cluster 2
    in.seekg(static_cast<std::streamoff>(firstData) * sectorBytes);
    in.read(reinterpret_cast<char*>(root.data()), static_cast<std::streamsize>(root.size()));
    for (size_t at = 0; at + 32 <= root.size(); at += 32)
      if (root[at + 11] != 0x0F) namedInFirstRootCluster.insert(root[at + 26] | root[at + 27] << 8 | root[at + 20] << 16 | root[at + 21] << 24);
  }
  ASSERT_TRUE(RunQuietly("mkfs.fat -F 32 -s 1 '" + image + "'"));

  int status = -1;
  const std::string json =
      RunCommand("TZ=UTC '" + std::string(QUORVEL_CLI) + "' scan --method pictures --format json '" + image + "'", &status);
  EXPECT_EQ(status, 0);
  const std::regex line(R"re(\{"name":"([^"]*)".*?"size":(\d+).*?"condition":"(\w+)".*?"firstCluster":(\d+))re");
  size_t listed = 0;
  for (auto it = std::sregex_iterator(json.begin(), json.end(), line); it != std::sregex_iterator(); ++it) {
    const auto found = byCluster.find(std::stoi((*it)[4].str()));
    if (found == byCluster.end()) continue;
    const MediaFile& f = *found->second;
    EXPECT_EQ((*it)[1].str(), namedInFirstRootCluster.count(found->first) ? f.start : f.file) << f.file;
    EXPECT_EQ(std::stoull((*it)[2].str()), f.bytes.size()) << f.file;
    EXPECT_EQ((*it)[3].str(), "Good") << f.file;
    ++listed;
  }
  EXPECT_EQ(listed, files_.size()) << json;

  // In the thumbnail style a raw file shows its JPEG preview; a video, a
  // HEIF picture (HEVC or AV1 inside) or a raw file without a preview shows
  // the placeholder and stays "Good", never "Damaged" for want of a decoder.
  const std::string thumbs = work / "thumbs";
  const std::string withThumbnails = RunCommand("TZ=UTC '" + std::string(QUORVEL_CLI) +
                                                    "' scan --method pictures --format json --thumbnails '" + thumbs +
                                                    "' '" + image + "'",
                                                &status);
  EXPECT_EQ(status, 0);
  size_t entry = 0;
  for (auto it = std::sregex_iterator(withThumbnails.begin(), withThumbnails.end(), line); it != std::sregex_iterator();
       ++it, ++entry) {
    const auto found = byCluster.find(std::stoi((*it)[4].str()));
    if (found == byCluster.end()) continue;
    const MediaFile& f = *found->second;
    EXPECT_EQ((*it)[3].str(), "Good") << f.file;
    const bool png = RunQuietly("test -s '" + thumbs + "/" + std::to_string(entry) + ".png'");
    EXPECT_EQ(png, f.preview || f.kind == ContentTiff) << f.file;
  }

  const std::string to = work / "recovered";
  RunCommand("'" + std::string(QUORVEL_CLI) + "' recover --method pictures --to '" + to + "' '" + image + "'", &status);
  EXPECT_EQ(status, 0);
  std::map<std::string, std::string> expected, recovered;
  for (const MediaFile& f : files_) expected[Sha256Hex(f.bytes.data(), f.bytes.size())] = f.start.substr(1);
  // Every file recovered, the recovery's manifest aside.
  const std::string listing =
      RunCommand("cd '" + to + "' && find . -type f ! -name recovery.json -print0 | xargs -0 -r sha256sum");
  const std::regex hashLine(R"(([0-9a-f]{64})  (.*))");
  for (auto it = std::sregex_iterator(listing.begin(), listing.end(), hashLine);
       it != std::sregex_iterator(); ++it) {
    const std::string name = (*it)[2].str();
    recovered[(*it)[1].str()] = name.substr(name.rfind('.'));
  }
  EXPECT_EQ(recovered, expected);

  // PhotoRec as the oracle: every file it brings back whole from the same
  // card, this program brings back whole too.
  if (!RunQuietly("command -v photorec")) return;
  const std::string peer = work / "photorec";
  RunCommand("photorec /log /d '" + peer + "' /cmd '" + image +
             "' partition_none,fileopt,everything,enable,wholespace,search >/dev/null 2>&1");
  const std::string theirs = RunCommand("cd '" + peer + ".1' && find . -type f -print0 | xargs -0 -r sha256sum");
  size_t whole = 0;
  for (auto it = std::sregex_iterator(theirs.begin(), theirs.end(), hashLine); it != std::sregex_iterator(); ++it) {
    if (!expected.count((*it)[1].str())) continue;  // not one of the files, or not whole
    ++whole;
    EXPECT_TRUE(recovered.count((*it)[1].str())) << "PhotoRec brought back " << (*it)[2].str() << " whole, we did not";
  }
  EXPECT_GT(whole, 0u) << theirs;
}

// Files of every newer kind over 10 MB (videos of noise, a HEIC picture of
// noise, raw files around real previews with 11 MB of sensor data, NEF and
// DNG over large TIFFs), on a quick-formatted FAT32 card: each is listed at
// its first cluster with its exact size, "Good", and comes back byte-exact.
TEST(LargeMedia, EveryNewerKindOver10MBComesBackWhole) {
  for (const char* tool : {"ffmpeg", "convert", "exiftool", "mcopy", "mshowfat"})
    if (!RunQuietly(std::string("command -v ") + tool + " >/dev/null")) GTEST_SKIP() << tool << " is needed";
  ScratchDir dir;
  const std::string d = dir.path();
  const std::string noise = "cd '" + d + "' && ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i "
                            "\"nullsrc=s=640x480:d=3,geq=lum='random(1)*255':cb=128:cr=128\" -q:v 1 ";
  const struct {
    const char* file;
    std::string make;
  } made[] = {
      {"big.mp4", noise + "-c:v mpeg4 big.mp4"},
      {"big.mov", noise + "-c:v mpeg4 -s 656x480 big.mov"},
      {"big.avi", noise + "-c:v mjpeg big.avi"},
      {"big.3gp", "cd '" + d + "' && ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i "
                  "\"nullsrc=s=352x288:d=12,geq=lum='random(1)*255':cb=128:cr=128\" -q:v 1 -c:v h263 big.3gp"},
      {"big.heic", "cd '" + d + "' && convert -seed 9 -size 3000x2400 xc: +noise Random -quality 100 HEIC:big.heic"},
      {"big.nef", "cd '" + d + "' && convert -seed 5 -size 2600x1800 xc: +noise Random -depth 8 -compress none "
                  "TIFF:big.nef && exiftool -q -overwrite_original '-Make=NIKON CORPORATION' '-Model=NIKON D70' "
                  "-PhotometricInterpretation#=32803 big.nef"},
      {"big.dng", "cd '" + d + "' && convert -seed 6 -size 2600x1800 xc: +noise Random -depth 8 -compress none "
                  "TIFF:big.dng && exiftool -q -overwrite_original -Make=QUORVEL -Model=QZ-DNG -DNGVersion=1.4.0.0 big.dng"},
  };
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
  for (const auto& m : made) {
    ASSERT_TRUE(RunQuietly(m.make)) << m.make;
    files.emplace_back(m.file, FileBytes(d + "/" + m.file));
  }
  // An old QuickTime movie: the large MOV without its ftyp box.
  files.emplace_back("old.mov", WithoutFirstBoxes(files[1].second, be32(files[1].second, 0)));
  ASSERT_TRUE(RunQuietly("cd '" + d + "' && convert -size 640x480 plasma:fractal preview.jpg"));
  const std::vector<uint8_t> preview = FileBytes(d + "/preview.jpg");
  const size_t sensor = 11'000'000;
  files.emplace_back("big.cr2", RawFile(Cat({Text("II*"), Hex("00 00000000"), Text("CR"), Hex("02 00 00000000")}),
                                        "Canon", 640, 480, 32803, preview, sensor));
  files.emplace_back("big.orf", RawFile(Lit("IIRO\0\0\0\0"), "OLYMPUS", 640, 480, 32803, preview, sensor + 2));
  files.emplace_back("big.rw2", RawFile(Hex("49495500 00000000"), "Panasonic", 640, 480, 32803, preview, sensor + 4));
  files.emplace_back("big.arw", RawFile(Hex("49492A00 00000000"), "SONY", 640, 480, 32803, preview, sensor + 6));
  files.emplace_back("big.pef", RawFile(Hex("49492A00 00000000"), "PENTAX", 640, 480, 32803, preview, sensor + 8));
  files.emplace_back("big.raf", RafFile("X-T3", preview, 640, 480, sensor));

  const std::string image = dir / "card.img";
  ASSERT_TRUE(MakeFatImage(image, 32, 320 * 1024, "-s 8"));
  std::map<int, size_t> byCluster;  // first cluster -> index in files
  std::map<std::string, std::string> expected;  // SHA-256 -> file
  for (size_t i = 0; i < files.size(); ++i) {
    const auto& [file, bytes] = files[i];
    SCOPED_TRACE(file);
    ASSERT_GT(bytes.size(), 10'000'000u);
    WriteWholeFile(d + "/" + file, std::string(bytes.begin(), bytes.end()));
    expected[Sha256Hex(bytes.data(), bytes.size())] = file;
    ASSERT_TRUE(RunQuietly("mcopy -i '" + image + "' '" + d + "/" + file + "' ::/"));
    const std::string chain = RunCommand("mshowfat -i '" + image + "' ::/" + file);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(chain, m, std::regex(R"(<(\d+)-)"))) << chain;
    byCluster[std::stoi(m[1].str())] = i;
  }
  ASSERT_TRUE(RunQuietly("mkfs.fat -F 32 -s 8 '" + image + "'"));

  int status = -1;
  const std::string json =
      RunCommand("TZ=UTC '" + std::string(QUORVEL_CLI) + "' scan --method pictures --format json '" + image + "'", &status);
  EXPECT_EQ(status, 0);
  const std::regex line(R"re(\{"name":"([^"]*)".*?"size":(\d+).*?"condition":"(\w+)".*?"firstCluster":(\d+))re");
  size_t listed = 0;
  for (auto it = std::sregex_iterator(json.begin(), json.end(), line); it != std::sregex_iterator(); ++it) {
    const auto found = byCluster.find(std::stoi((*it)[4].str()));
    if (found == byCluster.end()) continue;
    const auto& [file, bytes] = files[found->second];
    EXPECT_EQ((*it)[1].str(), "?" + file.substr(file.rfind('.'))) << file;
    EXPECT_EQ(std::stoull((*it)[2].str()), bytes.size()) << file;
    EXPECT_EQ((*it)[3].str(), "Good") << file;
    ++listed;
  }
  EXPECT_EQ(listed, files.size()) << json;

  const std::string to = dir / "recovered";
  RunCommand("'" + std::string(QUORVEL_CLI) + "' recover --method pictures --to '" + to + "' '" + image + "' 2>/dev/null",
             &status);
  EXPECT_EQ(status, 0);
  std::map<std::string, std::string> recovered;
  const std::string listing =
      RunCommand("cd '" + to + "' && find . -type f ! -name recovery.json -print0 | xargs -0 -r sha256sum");
  const std::regex hashLine(R"(([0-9a-f]{64})  (.*))");
  for (auto it = std::sregex_iterator(listing.begin(), listing.end(), hashLine); it != std::sregex_iterator(); ++it)
    if (expected.count((*it)[1].str())) recovered[(*it)[1].str()] = expected[(*it)[1].str()];
  EXPECT_EQ(recovered, expected);
}

// Panasonic's RW2 as its cameras write it: IFD0 with the sensor's size, bits
// per sample, raw format, maker, the raw data's offset (StripOffsets and
// RawDataOffset) and a StripByteCounts of `stripBytes` (0: none given), then
// the maker's text and `raw` bytes of raw data.
std::vector<uint8_t> Rw2File(uint16_t width, uint16_t height, uint16_t bits, uint16_t format, uint32_t stripBytes,
                             size_t raw) {
  auto entry = [](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    std::vector<uint8_t> v = type == 3 ? Cat({Le16(static_cast<uint16_t>(value)), Le16(0)}) : Le32(value);
    return Cat({Le16(tag), Le16(type), Le32(count), v});
  };
  const uint32_t entries = 9, makeAt = 8 + 2 + entries * 12 + 4, rawAt = makeAt + 10;
  std::vector<uint8_t> file = Cat({Hex("49495500 08000000"), Le16(entries), entry(0x02, 3, 1, width),
                                   entry(0x03, 3, 1, height), entry(0x0A, 3, 1, bits), entry(0x2D, 3, 1, format),
                                   entry(0x10F, 2, 10, makeAt), entry(0x111, 4, 1, rawAt),
                                   entry(0x116, 3, 1, height), entry(0x117, 4, 1, stripBytes), entry(0x118, 4, 1, rawAt),
                                   Le32(0), Lit("Panasonic\0")});
  for (size_t i = 0; i < raw; ++i) file.push_back(static_cast<uint8_t>(i * 11 + 5));
  return file;
}

// An RW2 whose StripByteCounts is 0 (as many Panasonic cameras write it):
// its raw data's length follows from the sensor's size and the packing its
// RawFormat names (16 KiB blocks of 16-byte packets: 14 pixels a packet up
// to format 4, 10 or 9 in format 5 at 12 or 14 bits), every block whole. A
// packing not known leaves the end unknown: damaged, never cut short as
// "Good"; raw data past the source's end is damaged there.
TEST(Rw2, RawDataWithoutALengthIsMeasuredFromTheSensor) {
  const size_t head = 8 + 2 + 9 * 12 + 4 + 10;
  auto blocks = [](uint64_t packets) { return (packets * 16 + 0x3FFF) / 0x4000 * 0x4000; };
  const struct {
    const char* what;
    uint16_t width, height, bits, format;
    uint32_t stripBytes;
    size_t raw;      // raw data written
    uint64_t length;  // as measured
    const char* error;
  } cases[] = {
      {"format 4, no length", 1400, 100, 12, 4, 0, blocks(1400 * 100 / 14), head + blocks(10000), ""},
      {"format 4, pixels not a whole packet", 1401, 101, 12, 4, 0, blocks((1401 * 101 + 13) / 14),
       head + blocks((1401 * 101 + 13) / 14), ""},
      {"format 2, no length", 700, 64, 12, 2, 0, blocks(3200), head + blocks(3200), ""},
      {"format 5, 12 bits", 1000, 200, 12, 5, 0, blocks(20000), head + blocks(20000), ""},
      {"format 5, 14 bits", 900, 200, 14, 5, 0, blocks(20000), head + blocks(20000), ""},
      {"a length given", 1400, 100, 12, 4, 5000, 5000, head + 5000, ""},
      {"format 7: a packing not known", 1400, 100, 12, 7, 0, 200000, head, picture_error::kRawLengthUnknown},
      {"format 5 of 16 bits", 1000, 200, 16, 5, 0, 200000, head, picture_error::kRawLengthUnknown},
      {"raw data past the source", 1400, 100, 12, 4, 0, 50000, head + 50000, picture_error::kPastEnd},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> rw2 = Rw2File(c.width, c.height, c.bits, c.format, c.stripBytes, c.raw);
    ASSERT_EQ(ClassifyContent(rw2), ContentRw2);
    // Alone at the end of its source, and followed by another file.
    for (bool followed : {false, true}) {
      if (followed && std::string(c.error) == picture_error::kPastEnd) continue;
      const std::vector<uint8_t> card = followed ? Cat({rw2, Hex("FFD8FFE0 0010"), std::vector<uint8_t>(70000, 0x77)}) : rw2;
      const Outcome o = AnalyzeBytes(card, 512);
      EXPECT_EQ(o.error, c.error) << followed;
      EXPECT_EQ(o.info.kind, ContentRw2);
      EXPECT_EQ(o.info.pictureLength, c.length) << followed;
      EXPECT_EQ(o.badReads, 0u);
    }
  }
}

// A box header, big-endian: 32-bit size and type.
std::vector<uint8_t> Box(const char* type, const std::vector<uint8_t>& payload) {
  return Cat({Be32(static_cast<uint32_t>(8 + payload.size())), Text(type), payload});
}
std::vector<uint8_t> Box(uint32_t size, const char* type, const std::vector<uint8_t>& payload) {
  return Cat({Be32(size), Text(type), payload});
}
std::vector<uint8_t> LargeBox(uint64_t size, const char* type, const std::vector<uint8_t>& payload) {
  return Cat({Be32(1), Text(type), Be32(static_cast<uint32_t>(size >> 32)), Be32(static_cast<uint32_t>(size)), payload});
}

// A track header of version 0 for a picture of `width` x `height`.
std::vector<uint8_t> Track(uint32_t width, uint32_t height) {
  std::vector<uint8_t> tkhd(84, 0);
  PutBe32(tkhd, 76, width << 16);
  PutBe32(tkhd, 80, height << 16);
  return Box("trak", Box("tkhd", tkhd));
}

TEST(IsoMediaBoxes, HostileAndTruncatedBoxes) {
  const std::vector<uint8_t> ftyp = Box("ftyp", Lit("isom\0\0\2\0isomavc1"));
  const std::vector<uint8_t> moov = Box("moov", Track(64, 48));
  const std::vector<uint8_t> mdat = Box("mdat", std::vector<uint8_t>(1000, 0xAB));
  const std::vector<uint8_t> after = std::vector<uint8_t>(600, 0);  // the free space after the file
  const size_t whole = ftyp.size() + moov.size() + mdat.size();
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    bool knowsLength;
    uint64_t length;
    const char* error;
  } cases[] = {
      {"whole, then zeros", Cat({ftyp, moov, mdat, after}), false, whole, ""},
      {"whole, then another picture", Cat({ftyp, moov, mdat, Hex("FFD8FFE000104A464946")}), false, whole, ""},
      {"moov last", Cat({ftyp, mdat, moov, after}), false, whole, ""},
      {"64-bit size", Cat({ftyp, moov, LargeBox(16 + 1000, "mdat", std::vector<uint8_t>(1000, 1)), after}), false,
       ftyp.size() + moov.size() + 1016, ""},
      {"64-bit size past the volume", Cat({ftyp, moov, LargeBox(uint64_t{1} << 40, "mdat", after)}), false,
       ftyp.size() + moov.size() + 16 + after.size(), picture_error::kPastEnd},
      {"64-bit size below its header", Cat({ftyp, moov, LargeBox(12, "mdat", after)}), false,
       ftyp.size() + moov.size(), ""},
      {"size below a header", Cat({ftyp, moov, Box(7, "free", after)}), false, ftyp.size() + moov.size(), ""},
      {"32-bit size past the volume", Cat({ftyp, moov, Box(0x7FFFFFFF, "mdat", after)}), false,
       ftyp.size() + moov.size() + 8 + after.size(), picture_error::kPastEnd},
      {"size 0 on a volume", Cat({ftyp, moov, Box(0, "mdat", after)}), false, ftyp.size() + moov.size(),
       picture_error::kOpenEnded},
      {"size 0 in a file", Cat({ftyp, moov, Box(0, "mdat", after)}), true,
       ftyp.size() + moov.size() + 8 + after.size(), ""},
      {"a type no file has at its top", Cat({ftyp, moov, Box("zzzz", after)}), false, ftyp.size() + moov.size(), ""},
      {"a type of unprintable bytes", Cat({ftyp, moov, Box(16, "\x01\x02\x03\x04", after)}), false,
       ftyp.size() + moov.size(), ""},
      {"no movie box", Cat({ftyp, mdat, after}), false, ftyp.size() + mdat.size(), picture_error::kNoMediaDescription},
      {"a track header past its box", Cat({ftyp, Box("moov", Box(20, "trak", Box(200, "tkhd", {}))), mdat}), false,
       ftyp.size() + 24 + mdat.size(), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PictureAnalyzer analyzer;
    auto source = std::make_unique<CheckingSource>(ByteSpan(c.bytes), 512, c.knowsLength);
    const CheckingSource* seen = source.get();
    std::string error;
    try {
      analyzer.analyze(std::move(source));
    } catch (const MalformedPictureException& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(seen->badReads, 0u);
    EXPECT_EQ(analyzer.info().kind, ContentMp4);
    EXPECT_EQ(analyzer.info().pictureLength, c.length);
  }
}

TEST(IsoMediaBoxes, ThousandsOfEmptyBoxesEndWhereTheyEnd) {
  // Boxes of nothing but their header, nested and at the top: every box
  // moves the walk on by at least its header.
  std::vector<uint8_t> file = Cat({Box("ftyp", Lit("isom\0\0\2\0isom")), Box("moov", {})});
  std::vector<uint8_t> empties;
  for (int i = 0; i < 5000; ++i) empties = Cat({empties, Box("free", {})});
  file = Cat({file, Box("moov", empties), empties, std::vector<uint8_t>(64, 0)});
  const Outcome o = AnalyzeBytes(file, 4096);
  EXPECT_EQ(o.error, "");
  EXPECT_EQ(o.info.pictureLength, file.size() - 64);
}

TEST(IsoMediaBoxes, MovieTimeAndHeifSizeAndExif) {
  // A movie header of version 1 with its creation time (seconds since 1904).
  std::vector<uint8_t> mvhd(112, 0);
  mvhd[0] = 1;
  const uint64_t seconds = 3'630'009'600;  // 2019-01-11 0:00 (UTC)
  PutBe32(mvhd, 4, static_cast<uint32_t>(seconds >> 32));
  PutBe32(mvhd, 8, static_cast<uint32_t>(seconds));
  const std::vector<uint8_t> movie = Cat({Box("ftyp", Lit("qt  \0\0\2\0qt  ")), Box("moov", Box("mvhd", mvhd))});
  Outcome o = AnalyzeBytes(movie);
  EXPECT_EQ(o.error, "");
  EXPECT_EQ(o.info.kind, ContentMov);
  EXPECT_EQ(TimeText(o.info.pictureTime), "2019/1/11 0:00:00");

  // A HEIF file: two image extents (a tile and the whole), an Exif item and
  // a JPEG item, read through a small window: the metadata box after the
  // data, the Exif item far from it (reading one is not reading the other),
  // free space after the metadata box, so that the bytes read for the item
  // locations and for the Exif item take windows of one size (what was read
  // for the locations is replaced in place, not left behind in freed memory,
  // when the items are read).
  const std::vector<uint8_t> freeSpace = Box("free", std::vector<uint8_t>(100'000, 0x66));
  const std::vector<uint8_t> tiff = Cat({Hex("4D4D002A 00000008 0001"), Be16(0x110), Be16(2), Be32(6), Be32(26),
                                         Be32(0), Lit("QZ-9\0\0")});
  const std::vector<uint8_t> exifItem = Cat({Be32(6), Lit("Exif\0\0"), tiff});
  const std::vector<uint8_t> jpegItem = Hex("FFD8FFDB 0000 FFD9");
  const std::vector<uint8_t> gap(100'000, 0x55);
  auto ispe = [](uint32_t w, uint32_t h) { return Box("ispe", Cat({Be32(0), Be32(w), Be32(h)})); };
  auto infe = [](uint16_t item, const char* type) { return Box("infe", Cat({Hex("02000000"), Be16(item), Be16(0), Text(type)})); };
  const std::vector<uint8_t> iinf = Box("iinf", Cat({Hex("00000000 0002"), infe(7, "Exif"), infe(8, "jpeg")}));
  const std::vector<uint8_t> ftyp = Box("ftyp", Lit("mif1\0\0\0\0mif1heic"));
  const std::vector<uint8_t> iprp = Box("iprp", Box("ipco", Cat({ispe(512, 512), ispe(4032, 3024)})));
  const std::vector<uint8_t> mdat = Box("mdat", Cat({gap, exifItem, jpegItem, gap, gap}));
  const uint32_t exifAt = static_cast<uint32_t>(ftyp.size() + 8 + gap.size());
  const uint32_t jpegAt = static_cast<uint32_t>(exifAt + exifItem.size());
  // Version 0, 4-byte offsets and lengths, two items of one extent each.
  const std::vector<uint8_t> iloc =
      Box("iloc", Cat({Hex("00000000 4400"), Be16(2), Be16(7), Be16(0), Be16(1), Be32(exifAt),
                       Be32(static_cast<uint32_t>(exifItem.size())), Be16(8), Be16(0), Be16(1), Be32(jpegAt),
                       Be32(static_cast<uint32_t>(jpegItem.size()))}));
  const std::vector<uint8_t> heif = Cat({ftyp, mdat, Box("meta", Cat({Be32(0), iprp, iinf, iloc})), freeSpace});
  o = AnalyzeBytes(heif, 512, 1 << 15, false);
  EXPECT_EQ(o.error, "");
  EXPECT_EQ(o.info.kind, ContentHeic);
  EXPECT_EQ(o.info.pictureLength, heif.size());
  EXPECT_EQ(o.info.width, 4032);
  EXPECT_EQ(o.info.height, 3024);
  EXPECT_EQ(o.info.model, "QZ-9");
  EXPECT_EQ(o.info.thumbnailOffset, jpegAt);
  EXPECT_EQ(o.info.thumbnailLength, jpegItem.size());
}

// A HEIF picture's thumbnail stands as its item properties turn and mirror
// it (irot, imir, applied in the order the item's associations list them):
// the thumbnail item's own, else the primary item's; an Exif orientation in
// the file is only a description and is not applied again.
TEST(IsoMediaBoxes, HeifTurnAndMirrorOrientTheThumbnail) {
  auto ispe = [](uint32_t w, uint32_t h) { return Box("ispe", Cat({Be32(0), Be32(w), Be32(h)})); };
  auto infe = [](uint16_t item, const char* type) { return Box("infe", Cat({Hex("02000000"), Be16(item), Be16(0), Text(type)})); };
  const std::vector<uint8_t> irot1 = Box("irot", Hex("01")), irot2 = Box("irot", Hex("02")), irot3 = Box("irot", Hex("03"));
  const std::vector<uint8_t> imir0 = Box("imir", Hex("00")), imir1 = Box("imir", Hex("01"));
  // Properties 1 ispe, 2 irot 1, 3 irot 2, 4 irot 3, 5 imir 0, 6 imir 1.
  const std::vector<uint8_t> ipco = Box("ipco", Cat({ispe(640, 480), irot1, irot2, irot3, imir0, imir1}));
  // An Exif orientation 6 that must not count: a TIFF of one entry.
  const std::vector<uint8_t> tiff = Cat({Hex("4D4D002A 00000008 0001"), Be16(0x112), Be16(3), Be32(1), Be16(6), Be16(0), Be32(0)});
  const std::vector<uint8_t> exifItem = Cat({Be32(6), Lit("Exif\0\0"), tiff});
  const std::vector<uint8_t> jpegItem = Hex("FFD8FFDB 0000 FFD9");
  const std::vector<uint8_t> ftyp = Box("ftyp", Lit("mif1\0\0\0\0mif1heic"));
  const std::vector<uint8_t> mdat = Box("mdat", Cat({exifItem, jpegItem}));
  const uint32_t exifAt = static_cast<uint32_t>(ftyp.size() + 8), jpegAt = exifAt + static_cast<uint32_t>(exifItem.size());
  const std::vector<uint8_t> iinf = Box("iinf", Cat({Hex("00000000 0003"), infe(1, "hvc1"), infe(7, "Exif"), infe(8, "jpeg")}));
  const std::vector<uint8_t> iloc =
      Box("iloc", Cat({Hex("00000000 4400"), Be16(2), Be16(7), Be16(0), Be16(1), Be32(exifAt),
                       Be32(static_cast<uint32_t>(exifItem.size())), Be16(8), Be16(0), Be16(1), Be32(jpegAt),
                       Be32(static_cast<uint32_t>(jpegItem.size()))}));
  const std::vector<uint8_t> pitm = Box("pitm", Cat({Be32(0), Be16(1)}));
  // The associations of item `item`: 8-bit indexes, the top bit marking them essential.
  auto entry = [](uint16_t item, std::vector<uint8_t> indexes) {
    for (uint8_t& i : indexes) i |= 0x80;
    return Cat({Be16(item), std::vector<uint8_t>{static_cast<uint8_t>(indexes.size())}, indexes});
  };
  struct Case {
    const char* what;
    std::vector<std::vector<uint8_t>> entries;
    uint16_t orientation;
  };
  const Case cases[] = {
      {"no transform", {entry(8, {1})}, 1},
      {"a quarter turn anticlockwise", {entry(8, {1, 2})}, 8},
      {"a half turn", {entry(8, {3})}, 3},
      {"three quarter turns anticlockwise (one clockwise)", {entry(8, {4})}, 6},
      {"mirrored about the vertical axis", {entry(8, {5})}, 2},
      {"mirrored about the horizontal axis", {entry(8, {6})}, 4},
      {"mirrored, then a quarter turn anticlockwise", {entry(8, {5, 2})}, 5},
      {"a quarter turn anticlockwise, then mirrored", {entry(8, {2, 5})}, 7},
      {"a half turn, then mirrored top to bottom", {entry(8, {3, 6})}, 2},
      {"the primary item's, the thumbnail having none", {entry(1, {1, 4}), entry(8, {1})}, 6},
      {"the thumbnail's own before the primary's", {entry(1, {4}), entry(8, {2})}, 8},
      {"an index past the properties", {entry(8, {9, 3})}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> associations;
    for (const auto& e : c.entries) associations = Cat({associations, e});
    const std::vector<uint8_t> ipma =
        Box("ipma", Cat({Be32(0), Be32(static_cast<uint32_t>(c.entries.size())), associations}));
    const std::vector<uint8_t> heif =
        Cat({ftyp, mdat, Box("meta", Cat({Be32(0), pitm, Box("iprp", Cat({ipco, ipma})), iinf, iloc}))});
    const Outcome o = AnalyzeBytes(heif);
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.info.thumbnailOffset, jpegAt);
    EXPECT_EQ(o.info.orientation, c.orientation);
  }
}

TEST(IsoMediaBoxes, CanonCr3MetadataAndPreview) {
  // Canon's metadata box in the movie box: CMT1 (the TIFF header and first
  // directory: maker and model), CMT2 (the Exif directory: when taken),
  // THMB (a small JPEG); the preview box at the top holds PRVW (the larger one).
  auto tiff = [](uint16_t tag, const std::string& text) {
    // "II*", the directory at 8 with one ASCII entry whose text follows it.
    return Cat({Hex("49492A00 08000000 0100"), Le16(tag), Le16(2), Le32(static_cast<uint32_t>(text.size() + 1)), Le32(26),
                Le32(0), Text(text), Hex("00")});
  };
  const std::vector<uint8_t> small = Hex("FFD8FFDB 0000 FFD9"), large = Hex("FFD8FFDB 0000 0000 0000 FFD9");
  const std::vector<uint8_t> thmb = Box("THMB", Cat({Hex("00000000"), Be16(160), Be16(120),
                                                     Be32(static_cast<uint32_t>(small.size())), small}));
  const std::vector<uint8_t> canon = Box("uuid", Cat({Hex("85c0b687820f11e08111f4ce462b6a48"),
                                                      Box("CMT1", Cat({tiff(0x110, "Canon EOS R5")})),
                                                      Box("CMT2", tiff(0x9003, "2021:05:06 07:08:09")), thmb}));
  const std::vector<uint8_t> prvw = Box("PRVW", Cat({std::vector<uint8_t>(16, 0),
                                                     Be32(static_cast<uint32_t>(large.size())), large}));
  const std::vector<uint8_t> preview =
      Box("uuid", Cat({Hex("eaf42b5e1c984b88b9fbb7dc406e4d16"), std::vector<uint8_t>(8, 0), prvw}));
  const std::vector<uint8_t> file = Cat({Box("ftyp", Lit("crx \0\0\0\1crx isom")), Box("moov", Cat({canon, Track(8192, 5464)})),
                                         preview, Box("mdat", std::vector<uint8_t>(3000, 7))});
  const Outcome o = AnalyzeBytes(Cat({file, std::vector<uint8_t>(512, 0)}));
  EXPECT_EQ(o.error, "");
  EXPECT_EQ(o.info.kind, ContentCr3);
  EXPECT_EQ(o.info.pictureLength, file.size());
  EXPECT_EQ(o.info.model, "Canon EOS R5");
  EXPECT_EQ(TimeText(o.info.taken), "2021/5/6 7:08:09");
  EXPECT_EQ(o.info.width, 8192);  // the track's, not the metadata's
  // The larger JPEG is the thumbnail.
  EXPECT_EQ(o.info.thumbnailLength, large.size());
  ASSERT_LE(o.info.thumbnailOffset + large.size(), file.size());
  EXPECT_TRUE(std::equal(large.begin(), large.end(), file.begin() + static_cast<std::ptrdiff_t>(o.info.thumbnailOffset)));
}

std::vector<uint8_t> Riff(const char* form, const std::vector<uint8_t>& payload) {
  return Cat({Text("RIFF"), Le32(static_cast<uint32_t>(4 + payload.size())), Text(form), payload});
}

TEST(AviFiles, RiffLengthAndOpenDmlContinuations) {
  std::vector<uint8_t> avih(56, 0);
  avih[32] = 64, avih[36] = 48;
  const std::vector<uint8_t> header = Cat({Text("LIST"), Le32(4 + 8 + 56), Text("hdrl"), Text("avih"), Le32(56), avih});
  const std::vector<uint8_t> avi = Riff("AVI ", Cat({header, Text("JUNK"), Le32(100), std::vector<uint8_t>(100, 0)}));
  const std::vector<uint8_t> avix = Riff("AVIX", Cat({Text("LIST"), Le32(4), Text("movi")}));
  const std::vector<uint8_t> odd = Riff("AVI ", Cat({header, Text("JUNK"), Le32(3), Hex("010203")}));
  const std::vector<uint8_t> after(700, 0);
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    uint64_t length;
    const char* error;
  } cases[] = {
      {"one RIFF", Cat({avi, after}), avi.size(), ""},
      {"with two AVIX", Cat({avi, avix, avix, after}), avi.size() + 2 * avix.size(), ""},
      {"then a WAVE RIFF", Cat({avi, Riff("WAVE", {}), after}), avi.size(), ""},
      {"odd size, padded", Cat({odd, Hex("00"), after}), odd.size() + 1, ""},
      {"odd size at the very end", odd, odd.size(), ""},
      {"cut short", std::vector<uint8_t>(avi.begin(), avi.end() - 50), avi.size() - 50, picture_error::kPastEnd},
      {"an AVIX cut short", Cat({avi, std::vector<uint8_t>(avix.begin(), avix.end() - 2)}), avi.size() + avix.size() - 2,
       picture_error::kPastEnd},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome o = AnalyzeBytes(c.bytes);
    EXPECT_EQ(o.error, c.error);
    EXPECT_EQ(o.badReads, 0u);
    EXPECT_EQ(o.info.kind, ContentAvi);
    EXPECT_EQ(o.info.pictureLength, c.length);
    EXPECT_EQ(o.info.width, 64);
    EXPECT_EQ(o.info.height, 48);
  }
}

TEST(RafFiles, HostileHeaders) {
  std::vector<uint8_t> raf = RafFile("X-T3", Hex("FFD8FFD9"), 64, 48, 100);
  const size_t size = raf.size();
  EXPECT_EQ(AnalyzeBytes(raf).info.pictureLength, size);
  // A CFA that claims more than there is: damaged, no longer than the bytes.
  PutBe32(raf, 104, 0xFFFFFF00);
  Outcome o = AnalyzeBytes(raf);
  EXPECT_EQ(o.error, picture_error::kPastEnd);
  EXPECT_EQ(o.info.pictureLength, size);
  // A header cut short.
  o = AnalyzeBytes(std::vector<uint8_t>(raf.begin(), raf.begin() + 60));
  EXPECT_EQ(o.error, picture_error::kShortHeader);
}

}  // namespace
