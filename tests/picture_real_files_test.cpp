// Pictures made by ImageMagick and exiftool, measured from memory and from the
// cluster starts of FAT volumes made with mkfs.fat and mtools: the measured
// length is the file's length, and the width, height and time are as written.
// Cut and corrupted copies end as damaged or shorter, never read outside their
// bytes. The sample cards' pictures are measured as their manifests describe.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "ntfs/volume_load.h"
#include "picture/picture_endian.h"
#include "picture_test_support.h"
#include "platform_support.h"
#include "sample_support.h"
#include "ui/scripted_ui.h"
#include "volume/system_services.h"

using namespace picture_test;

namespace {

// Builds real pictures with shell commands and checks that the analysis reports the length, size,
// time and name each was made with. The table's rows become files once per suite, and the fixture
// keeps their bytes; its tests then lay those bytes out as on a card, copy the files to FAT
// volumes, cut them, corrupt them or reorder their segments before measuring. The scratch folder
// and the kept bytes are shared between these tests, so each one changes copies and leaves the
// originals alone. The last test stands outside the fixture and measures the sample cards'
// pictures against their manifests.
struct Made {
  const char* file;
  // Rows run in table order in one folder, and some use files left by earlier rows: thumb.psd
  // needs the small.jpg made for thumbnail.jpg, and xmp.jpg, com.jpg and ducky.jpg start as copies
  // of dqt.jpg. Moving such a row above its source breaks it.
  const char* commands;  // shell commands run in the picture folder
  // The size the analysis must report, which for a file of several images is a choice: pages.tif
  // holds a 300x200 page and then a 100x80 one, and 100x80 is expected.
  int width;
  int height;
  // Compared as text, so month, day and hour carry no leading zero. With both dates written the
  // modify date is expected: exif.jpg has 2003 there and 2004 as the original date, and must give
  // 2003. With only the original date, as in original.jpg, that one is expected.
  const char* time;  // as the list shows it, "0" for none
  // The value "Holiday.psd" also tells SetUpTestSuite to add a slices resource to the file. The
  // resource holds just "Holiday"; the extension belongs to the expected result.
  const char* name;  // a PSD's document name
};

// {p} is the plasma picture every command starts from.
const Made kMade[] = {
    {"jfif.jpg", "convert {p} -resize 320x240! jfif.jpg", 320, 240, "0", ""},
    {"exif.jpg",
     "convert {p} -resize 320x240! exif.jpg && exiftool -q -overwrite_original -Make=QUORVEL -Model=QZ-7 "
     "'-ModifyDate=2003:07:15 09:05:30' '-DateTimeOriginal=2004:01:02 03:04:05' exif.jpg",
     320, 240, "2003/7/15 9:05:30", ""},
    {"original.jpg",
     "convert {p} -resize 333x222! original.jpg && exiftool -q -overwrite_original "
     "'-DateTimeOriginal=2005:06:07 08:09:10' original.jpg",
     333, 222, "2005/6/7 8:09:10", ""},
    {"progressive.jpg", "convert {p} -resize 400x300! -interlace Plane progressive.jpg", 400, 300, "0", ""},
    {"thumbnail.jpg",
     "convert -size 64x48 xc:blue small.jpg && convert {p} -resize 320x240! thumbnail.jpg && exiftool -q "
     "-overwrite_original '-ThumbnailImage<=small.jpg' '-DateTimeOriginal=2006:01:01 00:00:01' thumbnail.jpg",
     320, 240, "2006/1/1 0:00:01", ""},
    {"le.tif", "convert {p} -compress none -define tiff:rows-per-strip=16 le.tif", 300, 200, "0", ""},
    {"be.tif", "convert {p} -compress none -define tiff:endian=msb -define tiff:rows-per-strip=16 be.tif", 300, 200,
     "0", ""},
    {"tiles.tif", "convert {p} -define tiff:tile-geometry=64x64 tiles.tif", 300, 200, "0", ""},
    {"dated.tif",
     "convert {p} -compress lzw dated.tif && exiftool -q -overwrite_original '-ModifyDate=2007:08:09 10:11:12' "
     "dated.tif",
     300, 200, "2007/8/9 10:11:12", ""},
    {"pages.tif", "convert {p} \\( {p} -resize 100x80! \\) -compress zip pages.tif", 100, 80, "0", ""},
    {"chunks.png", "convert {p} chunks.png && exiftool -q -overwrite_original -PNG:Comment='a comment' chunks.png",
     300, 200, "0", ""},
    {"old.gif", "convert {p} -colors 16 gif87:old.gif", 300, 200, "0", ""},
    {"new.gif", "convert {p} -resize 200x150! new.gif", 200, 150, "0", ""},
    {"anim.gif", "convert -delay 20 -size 120x90 xc:red \\( {p} -resize 120x90! \\) gradient:blue-yellow -loop 0 anim.gif",
     120, 90, "0", ""},
    {"raw.psd", "convert {p} raw.psd", 300, 200, "0", ""},
    {"rle.psd", "convert {p} -resize 150x100! -compress RLE rle.psd", 150, 100, "0", ""},
    {"thumb.psd",
     "convert {p} -compress RLE thumb.psd && exiftool -q -overwrite_original '-PhotoshopThumbnail<=small.jpg' "
     "thumb.psd",
     300, 200, "0", ""},
    {"named.psd", "convert {p} -resize 120x90! -compress RLE named.psd", 120, 90, "0", "Holiday.psd"},
    {"pic.bmp", "convert {p} bmp3:pic.bmp", 300, 200, "0", ""},
    // Every start a JPEG writer gives: tables first (no application segment),
    // XMP, a comment, a Ducky segment, Adobe's segment (CMYK).
    {"dqt.jpg", "convert {p} -resize 320x240! dqt.jpg && exiftool -q -overwrite_original -JFIF:all= dqt.jpg", 320,
     240, "0", ""},
    {"xmp.jpg", "cp dqt.jpg xmp.jpg && exiftool -q -overwrite_original -XMP-dc:Title=quorvel xmp.jpg", 320, 240, "0", ""},
    {"com.jpg", "cp dqt.jpg com.jpg && exiftool -q -overwrite_original -Comment=hello com.jpg", 320, 240, "0", ""},
    {"ducky.jpg", "cp dqt.jpg ducky.jpg && exiftool -q -overwrite_original -Ducky:Quality=60 ducky.jpg", 320, 240, "0",
     ""},
    {"cmyk.jpg", "convert {p} -resize 320x240! -colorspace CMYK cmyk.jpg", 320, 240, "0", ""},
    // Bitmaps of the core (12-byte) and version 5 (124-byte) headers, and RLE.
    {"core.bmp", "convert {p} bmp2:core.bmp", 300, 200, "0", ""},
    {"v5.bmp", "convert {p} v5.bmp", 300, 200, "0", ""},
    {"rle.bmp", "convert {p} -colors 200 -compress RLE bmp3:rle.bmp", 300, 200, "0", ""},
};

// Points into the constant table, so the pointer stays good for the whole run. The bytes equal the
// file in the scratch folder, the added slices resource included.
struct Picture {
  const Made* made;
  std::vector<uint8_t> bytes;
};

// Adds a slices resource naming the document `name` to a PSD's image resources.
void AddSlicesName(std::vector<uint8_t>& psd, const std::u16string& name) {
  // A PSD has a 26-byte header and then the colour data, led by its 4-byte length. The resource
  // section's own length field therefore stands at 30 plus that length, or at 30 when there is no
  // colour data.
  const size_t resources = 30 + be32(psd, 26);
  const uint32_t length = be32(psd, resources);
  // The name's length is counted in UTF-16 units, not bytes. "Holiday" has 7 units, so the data
  // takes 4 + 16 + 4 + 14 + 8 = 46 bytes. The sum is even for every name, so the block needs no
  // padding byte.
  std::vector<uint8_t> data = Cat({Be32(6), std::vector<uint8_t>(16, 0), Be32(static_cast<uint32_t>(name.size()))});
  for (char16_t c : name) data = Cat({data, Be16(c)});
  data = Cat({data, std::vector<uint8_t>(8, 0)});
  // The four zero digits are the resource's empty name, padded to two bytes. The block's head is 4
  // + 2 + 2 + 4 = 12 bytes, which makes 58 in all for "Holiday".
  const std::vector<uint8_t> block = Cat({Text("8BIM"), Be16(1050), Hex("0000"), Be32(static_cast<uint32_t>(data.size())), data});
  // Goes in after the last existing resource: the 4 bytes skipped are the section's length field,
  // which does not count itself.
  psd.insert(psd.begin() + static_cast<std::ptrdiff_t>(resources + 4 + length), block.begin(), block.end());
  // The length field lies before the insertion, so its offset still holds. Unless it grows by the
  // block's size, a reader would end the section too early and take the new block for the section
  // that follows.
  PutBe32(psd, resources, length + static_cast<uint32_t>(block.size()));
}

class RealPictures : public ::testing::Test {
 protected:
  // Returning early leaves the list of pictures empty, which is how SetUp learns that the tests
  // must be skipped.
  static void SetUpTestSuite() {
    if (!RunQuietly("command -v convert") || !RunQuietly("command -v exiftool")) return;
    dir_ = std::make_unique<ScratchDir>();
    const std::string d = dir_->path();
    // The fixed seed asks for the same plasma on each run. Its 300x200 is the size expected of the
    // rows that do not resize.
    if (!RunQuietly("cd '" + d + "' && convert -seed 7 -size 300x200 plasma:fractal plasma.ppm")) return;
    for (const Made& m : kMade) {
      // The braces are escaped because a regular expression would otherwise read them as a repeat
      // count. Every {p} in a row is replaced, and pages.tif has two.
      const std::string commands = std::regex_replace(m.commands, std::regex(R"(\{p\})"), "plasma.ppm");
      // A failed row is reported and left out, so the remaining pictures are still tested.
      if (!RunQuietly("cd '" + d + "' && " + commands)) {
        ADD_FAILURE() << "could not make " << m.file << ": " << commands;
        continue;
      }
      Picture p{&m, volume_test_bytes(d + "/" + m.file)};
      if (std::string(m.name) == "Holiday.psd") {
        AddSlicesName(p.bytes, u"Holiday");
        // The FAT test copies the files from the folder but compares with the kept bytes, so the
        // changed PSD has to be written back.
        WriteWholeFile(d + "/" + m.file, std::string(p.bytes.begin(), p.bytes.end()));
      }
      pictures_.push_back(std::move(p));
    }
  }
  static void TearDownTestSuite() {
    pictures_.clear();
    dir_.reset();
  }
  // Runs before each test. A partly filled list does not skip: the tests then run on the pictures
  // that could be made.
  void SetUp() override {
    if (pictures_.empty()) GTEST_SKIP() << "ImageMagick (convert) and exiftool are needed";
  }
  static std::vector<uint8_t> volume_test_bytes(const std::string& path) {
    const std::string s = ReadWholeFile(path);
    return std::vector<uint8_t>(s.begin(), s.end());
  }

  // Uses EXPECT throughout, so one run shows every value that is off, with the file and the place
  // it was measured at.
  static void ExpectMeasured(const Picture& p, const PictureInfo& info, const std::string& where) {
    EXPECT_EQ(info.pictureLength, p.bytes.size()) << p.made->file << " " << where;
    EXPECT_EQ(info.width, p.made->width) << p.made->file << " " << where;
    EXPECT_EQ(info.height, p.made->height) << p.made->file << " " << where;
    EXPECT_EQ(TimeText(info.pictureTime), p.made->time) << p.made->file << " " << where;
    EXPECT_EQ(info.pictureName, p.made->name) << p.made->file << " " << where;
  }

  static std::unique_ptr<ScratchDir> dir_;
  static std::vector<Picture> pictures_;
};

std::unique_ptr<ScratchDir> RealPictures::dir_;
std::vector<Picture> RealPictures::pictures_;

TEST_F(RealPictures, MeasuredExactlyFromMemory) {
  // Followed directly by another picture, as on a card, at several cluster sizes.
  for (const Picture& p : pictures_) {
    for (uint32_t cluster : {512u, 4096u, 32768u}) {
      // The filler brings the next picture to a cluster start. A picture of 10000 bytes in
      // 4096-byte clusters leaves 1808 in its last one and gets 2288 bytes of filler, 12288 in
      // all. One that ends exactly on a cluster gets a full cluster of filler.
      const std::vector<uint8_t> card = Cat({p.bytes, std::vector<uint8_t>(cluster - p.bytes.size() % cluster, 0xFF),
                                             pictures_.front().bytes});
      for (bool loadWhole : {true, false}) {
        const Outcome o = AnalyzeBytes(card, cluster, kPictureWindowBytes, loadWhole);
        EXPECT_EQ(o.error, "") << p.made->file << " cluster " << cluster;
        EXPECT_EQ(o.badReads, 0u);
        ExpectMeasured(p, o.info, "cluster " + std::to_string(cluster));
        // Each byte is read at most once, and little past the picture's end.
        EXPECT_LE(o.bytesRead, p.bytes.size() + p.bytes.size() / 4 + 2 * cluster + (16u << 10)) << p.made->file;
        const std::string file = p.made->file;
        // The stricter bound is left out for 32768-byte clusters, where a single cluster is large
        // against pictures this small.
        if (!loadWhole && cluster <= 4096 && (file.ends_with(".tif") || file.ends_with(".psd") || file.ends_with(".bmp"))) {
          EXPECT_LT(o.bytesRead, p.bytes.size()) << file;  // only the headers and directories are read
        }
      }
    }
  }
}

TEST_F(RealPictures, MeasuredExactlyAtClusterStartsOfFatVolumes) {
  struct Volume {
    int fatBits;
    int kib;
    int sectorsPerCluster;
  };
  // The sizes fit each FAT width. With 512-byte sectors, 16384 KiB at 4 sectors gives about 8192
  // clusters, within FAT16's range; 40960 KiB at 1 sector gives about 80000, above the 65525 FAT32
  // needs; 8192 KiB at 8 sectors gives about 2048, below FAT12's limit of 4085.
  for (const Volume& v : {Volume{16, 16384, 4}, Volume{32, 40960, 1}, Volume{12, 8192, 8}}) {
    const std::string image = *dir_ / ("fat" + std::to_string(v.fatBits) + ".img");
    ASSERT_TRUE(MakeFatImage(image, v.fatBits, v.kib, "-s " + std::to_string(v.sectorsPerCluster)));
    std::string files;
    for (const Picture& p : pictures_) files += " '" + (*dir_ / p.made->file) + "'";
    ASSERT_TRUE(RunQuietly("mcopy -i '" + image + "'" + files + " ::/"));

    ScriptedInterface ui;
    DriveTable drives;
    const char letter = drives.Attach(image);
    ASSERT_NE(letter, 0);
    std::unique_ptr<VolumeSession> slot;
    VolumeSession* volume = LoadVolume(slot, drives.Source(letter));
    ASSERT_NE(volume, nullptr);
    // One analyzer measures all the pictures in turn, so a time or name left over from the picture
    // before would show up as a mismatch.
    PictureAnalyzer analyzer;
    for (const Picture& p : pictures_) {
      const std::string chain = RunCommand("mshowfat -i '" + image + "' ::/" + p.made->file);
      std::smatch m;
      // Takes the number before the dash of the first cluster range, for example 5 from "<5-12>".
      // A chain printed without a dash does not match and stops the test.
      ASSERT_TRUE(std::regex_search(chain, m, std::regex(R"(<(\d+)-)"))) << chain;
      const int64_t first = std::stoll(m[1].str());
      bool ran = false;
      // An exception becomes a failure that names the picture, and the loop goes on to the next
      // one.
      try {
        ran = analyzer.analyze(*volume, first, -1, -1);
      } catch (const std::exception& e) {
        ADD_FAILURE() << p.made->file << ": " << e.what();
      }
      EXPECT_TRUE(ran);
      EXPECT_EQ(analyzer.info().startCluster, static_cast<uint64_t>(first));
      ExpectMeasured(p, analyzer.info(), "FAT" + std::to_string(v.fatBits));
      // What is in memory is the picture, for the thumbnail step.
      const ByteSpan data = analyzer.PictureData();
      EXPECT_TRUE(std::equal(data.begin(), data.end(), p.bytes.begin(), p.bytes.begin() + data.size())) << p.made->file;
    }
    FreeVolume(slot);
    EXPECT_TRUE(ui.boxes.empty());
  }
}

TEST_F(RealPictures, CutCopiesAreDamagedOrShorter) {
  for (const Picture& p : pictures_) {
    const size_t size = p.bytes.size();
    // The cuts fall inside the header, in the middle of the data and just before the end. For
    // 90000 bytes they are 20, 30000, 45000, 89900 and 89999. The sizes are unsigned, so a picture
    // must be longer than 100 bytes.
    for (size_t cut : {size_t{20}, size / 3, size / 2, size - 100, size - 1}) {
      const std::vector<uint8_t> part(p.bytes.begin(), p.bytes.begin() + static_cast<std::ptrdiff_t>(cut));
      const Outcome o = AnalyzeBytes(part, 512);
      // Checked whatever the verdict: a copy reported as damaged must not have caused a bad read
      // either.
      EXPECT_EQ(o.badReads, 0u);
      // Damaged, or measured no further than the bytes there are.
      if (o.error.empty()) {
        EXPECT_LE(o.info.pictureLength, cut) << p.made->file << " cut at " << cut;
      }
    }
  }
}

TEST_F(RealPictures, CorruptedCopiesStayInsideTheirBytes) {
  // A fixed seed makes a failing round repeatable.
  std::mt19937 random(14);
  for (const Picture& p : pictures_) {
    for (int round = 0; round < 40; ++round) {
      std::vector<uint8_t> bytes = p.bytes;
      // Even rounds change only the first 1024 bytes, where headers are likely to be hit; odd
      // rounds change bytes anywhere in the file.
      const size_t span = round % 2 ? bytes.size() : std::min<size_t>(bytes.size(), 1024);
      const int flips = 1 + static_cast<int>(random() % 8);
      // The new value may equal the old one or land where it does no harm, so the test cannot
      // demand an error, only a length within the bytes.
      for (int i = 0; i < flips; ++i) bytes[random() % span] = static_cast<uint8_t>(random());
      const Outcome o = AnalyzeBytes(bytes, 512, 1 << 20);
      EXPECT_EQ(o.badReads, 0u) << p.made->file;
      if (o.error.empty()) {
        EXPECT_LE(o.info.pictureLength, bytes.size()) << p.made->file << " round " << round;
      }
    }
  }
}

// Segments in the other orders the standard allows before the scan (every
// table first, a restart interval first, an ICC profile first), made from
// ImageMagick's picture: each is whole for ImageMagick and measured exactly.
TEST_F(RealPictures, JpegSegmentsInAnyOrder) {
  const Picture* dqt = nullptr;
  for (const Picture& p : pictures_)
    if (std::string(p.made->file) == "dqt.jpg") dqt = &p;
  ASSERT_NE(dqt, nullptr);
  const std::vector<uint8_t>& b = dqt->bytes;
  // A quantisation table right after the start marker shows that no application segment comes
  // first.
  ASSERT_EQ(b[3], 0xDB);
  // The segments before the scan, by marker.
  std::vector<std::vector<uint8_t>> tables, frame;
  size_t at = 2;
  while (b.at(at + 1) != 0xDA) {
    // A segment's length counts its own two bytes but not the marker's two, so a length of 67
    // means a step of 69.
    const size_t length = 2 + be16(b, at + 2);
    std::vector<uint8_t> segment(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + length));
    (b[at + 1] == 0xC0 || b[at + 1] == 0xC2 ? frame : tables).push_back(segment);
    at += length;
  }
  ASSERT_EQ(frame.size(), 1u);
  // Everything from the start-of-scan marker to the end of the file stays in one piece and closes
  // each rebuilt copy.
  const std::vector<uint8_t> scan(b.begin() + static_cast<std::ptrdiff_t>(at), b.end());
  std::vector<uint8_t> huffmanFirst, quantisation;
  // Any segment that is not a Huffman table goes with the quantisation tables; within each group
  // the order is kept.
  for (const auto& t : tables) (t[1] == 0xC4 ? huffmanFirst : quantisation).insert((t[1] == 0xC4 ? huffmanFirst : quantisation).end(), t.begin(), t.end());
  const std::vector<uint8_t> icc = Cat({Hex("FFE2 0014"), Text("ICC_PROFILE"), Hex("00 01 01"), std::vector<uint8_t>(4, 0)});
  // The restart interval used here is 0, which means no restart markers, so the unchanged scan
  // still fits it.
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"huffman tables first", Cat({Hex("FFD8"), huffmanFirst, quantisation, frame[0], scan})},
      {"frame header first", Cat({Hex("FFD8"), frame[0], quantisation, huffmanFirst, scan})},
      {"restart interval first", Cat({Hex("FFD8 FFDD 0004 0000"), quantisation, frame[0], huffmanFirst, scan})},
      {"icc profile first", Cat({Hex("FFD8"), icc, quantisation, frame[0], huffmanFirst, scan})},
  };
  for (const auto& c : cases) {
    const std::string path = *dir_ / "order.jpg";
    WriteWholeFile(path, std::string(c.bytes.begin(), c.bytes.end()));
    // With this option a mere warning fails the command too; "null:" throws the decoded picture
    // away.
    EXPECT_TRUE(RunQuietly("convert -regard-warnings '" + path + "' null:")) << c.what;
    // The next picture follows with no filler, so the length must come from the JPEG's own end.
    const Outcome o = AnalyzeBytes(Cat({c.bytes, pictures_.front().bytes}), 4096);
    EXPECT_EQ(o.error, "") << c.what;
    EXPECT_EQ(o.info.pictureLength, c.bytes.size()) << c.what;
    EXPECT_EQ(o.info.width, 320) << c.what;
  }
}

// The data check against ImageMagick's: copies of JPEGs with a stretch of
// their scan overwritten as another file's cluster would (zeros, noise, the
// data of another JPEG) are whole for the analysis exactly when ImageMagick
// reads them without an error or a warning.
TEST_F(RealPictures, DecodeVerdictAgreesWithImageMagick) {
  std::mt19937 random(27);
  int damaged = 0, whole = 0;
  const Picture* other = nullptr;
  for (const Picture& p : pictures_)
    if (std::string(p.made->file) == "jfif.jpg") other = &p;
  ASSERT_NE(other, nullptr);
  for (const Picture& p : pictures_) {
    const std::string file = p.made->file;
    if (file != "jfif.jpg" && file != "progressive.jpg" && file != "cmyk.jpg" && file != "exif.jpg") continue;
    // Where the scan's data begins: past the first start-of-scan marker's segment.
    size_t scan = 2;
    while (!(p.bytes.at(scan) == 0xFF && p.bytes.at(scan + 1) == 0xDA)) scan += 2 + be16(p.bytes, scan + 2);
    for (int round = 0; round < 9; ++round) {
      std::vector<uint8_t> bytes = p.bytes;
      const size_t stretch = 512;
      // Keeps the stretch clear of the end marker. With 30000 bytes and the scan at 600, room is
      // 28886, the start lies between 620 and 29485, and the last byte overwritten is at most
      // 29996. The first 20 bytes are spared because they hold the scan's header.
      const size_t room = bytes.size() - scan - stretch - 2;
      const size_t from = scan + 20 + random() % (room - 20);
      for (size_t i = 0; i < stretch; ++i) {
        switch (round % 3) {
          case 0: bytes[from + i] = 0; break;
          case 1: bytes[from + i] = static_cast<uint8_t>(random()); break;
          default: bytes[from + i] = other->bytes[other->bytes.size() / 2 + i]; break;
        }
      }
      const std::string path = *dir_ / "verdict.jpg";
      WriteWholeFile(path, std::string(bytes.begin(), bytes.end()));
      const bool peerWhole = RunQuietly("convert -regard-warnings '" + path + "' null:");
      const Outcome o = AnalyzeBytes(bytes, 512, kPictureWindowBytes);
      // A picture measured shorter than the file counts as broken too, even without an error.
      const bool ours = o.error.empty() && o.info.pictureLength == bytes.size();
      EXPECT_EQ(ours, peerWhole) << file << " round " << round << " at " << from << ": " << o.error;
      if (!ours) {
        // Only a report too far ahead of the stretch fails: for a stretch at 5000, 4937 passes and
        // 4936 does not.
        EXPECT_GT(o.info.damagedAt + 64, from) << file << " round " << round;  // the decoder reads a little ahead
      }
      (ours ? whole : damaged)++;
    }
  }
  // Four files of nine rounds make 36 copies. Without this floor the two verdicts could agree
  // merely because hardly anything was broken.
  EXPECT_GT(damaged, 20);  // the overwrites mostly break the data
}

// The sample cards (scripts/make-samples.sh): every picture at its first cluster.
TEST(SampleCardPictures, MeasuredAsTheManifestSays) {
  struct Expected {
    const char* file;
    int width;
    int height;
    const char* time;
    const char* name;
  };
  const Expected expected[] = {
      {"IMG_0001.JPG", 640, 480, "2011/7/15 9:05:30", ""}, {"IMG_0002.JPG", 800, 600, "2011/7/16 10:00:00", ""},
      {"IMG_0003.JPG", 320, 240, "0", ""},                 {"IMG_0004.JPG", 640, 480, "2011/7/18 12:00:00", ""},
      {"chart.png", 200, 150, "0", ""},                    {"sunset.png", 240, 160, "0", ""},
      {"anim.gif", 120, 90, "0", ""},                      {"scan.tif", 160, 120, "0", ""},
      {"icon.bmp", 64, 48, "0", ""},                       {"layout.psd", 100, 80, "0", "Holiday.psd"},
  };
  for (const char* sample : {"fat32-card", "fat32-card-formatted"}) {
    const SampleManifest manifest = LoadSampleManifest(sample);
    ScriptedInterface ui;
    DriveTable drives;
    const char letter = drives.Attach(SamplePath(manifest.image));
    ASSERT_NE(letter, 0);
    std::unique_ptr<VolumeSession> slot;
    VolumeSession* volume = LoadVolume(slot, drives.Source(letter));
    ASSERT_NE(volume, nullptr);
    PictureAnalyzer analyzer;
    size_t measured = 0;
    for (const SampleFile& f : manifest.files) {
      for (const Expected& e : expected) {
        // The backslash makes the whole file name match, so a longer name with the same ending is
        // not taken for it.
        if (!f.path.ends_with(std::string("\\") + e.file)) continue;
        ASSERT_TRUE(analyzer.analyze(*volume, f.firstCluster, -1, -1)) << f.path;
        const PictureInfo& info = analyzer.info();
        EXPECT_EQ(info.pictureLength, static_cast<uint64_t>(f.size)) << sample << f.path;
        EXPECT_EQ(info.width, e.width) << f.path;
        EXPECT_EQ(info.height, e.height) << f.path;
        EXPECT_EQ(TimeText(info.pictureTime), e.time) << f.path;
        EXPECT_EQ(info.pictureName, e.name) << f.path;
        const std::vector<uint8_t> whole = WholePicture(analyzer);
        // The hash proves the content as well as the length.
        EXPECT_EQ(Sha256Hex(whole.data(), whole.size()), f.sha256) << f.path;
        ++measured;
      }
    }
    // All ten rows must be met on each card; otherwise a picture missing from the manifest would
    // go unnoticed.
    EXPECT_EQ(measured, std::size(expected)) << sample;
    FreeVolume(slot);
  }
}

}  // namespace
