// Pictures named by when they were taken and the camera: the camera's name
// from the EXIF maker and model, the date name, and quorvel-cli recover
// --name-by-date on a quick-formatted card of exiftool-dated JPEGs (two of
// the same second and camera numbered as collisions are, a camera name that
// tries to leave the destination made safe, a picture without EXIF and a
// picture of the folders that survived keeping their names); scan --format
// json gives "taken" and "camera" where the picture records them.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "picture/camera_name.h"
#include "recover/date_names.h"
#include "tests/platform_support.h"
#include "tests/scan_test_support.h"

namespace {

TEST(CameraName, MakerAndModel) {
  const struct {
    const char* make;
    const char* model;
    const char* name;
  } cases[] = {
      {"NIKON CORPORATION", "NIKON D70", "NIKON D70"},
      {"Canon", "Canon EOS 5D Mark IV", "Canon EOS 5D Mark IV"},
      {"Apple", "iPhone 12", "Apple iPhone 12"},
      {"OLYMPUS IMAGING CORP.  ", "E-M5", "OLYMPUS E-M5"},
      {"FUJIFILM", "X-T3", "FUJIFILM X-T3"},
      {"nikon", "NIKON D3", "NIKON D3"},  // the maker's word in the model, in any case
      {"", "X100", "X100"},
      {"SONY", "", "SONY"},
      {"", "", ""},
      {"  Pana\tsonic ", " DMC-\nGH4  ", "Pana DMC- GH4"},  // control characters end words
      {"\x1b[31mEvil", "model", "[31mEvil model"},
  };
  for (const auto& c : cases) EXPECT_EQ(CameraName(c.make, c.model), c.name) << c.make << "|" << c.model;
}

TEST(DateName, TimeCameraAndExtension) {
  SYSTEMTIME st{};
  st.wYear = 2008, st.wMonth = 10, st.wDay = 22, st.wHour = 16, st.wMinute = 28, st.wSecond = 5;
  FILETIME t;
  ASSERT_TRUE(SystemTimeToFileTime(st, t));
  EXPECT_EQ(DateName(t, "NIKON D70", "?.jpg"), "2008-10-22 16.28.05 NIKON D70.jpg");
  EXPECT_EQ(DateName(t, "", "?.heic"), "2008-10-22 16.28.05.heic");
  EXPECT_EQ(DateName(t, "X", "?"), "2008-10-22 16.28.05 X");
  EXPECT_EQ(DateName(FILETIME{0, 0}, "NIKON D70", "?.jpg"), "");
}

TEST(NameByDate, CarvedPicturesOfAFormattedCard) {
  if (!RunQuietly("command -v convert") || !RunQuietly("command -v exiftool")) GTEST_SKIP() << "ImageMagick and exiftool are needed";
  ScratchDir dir;
  const std::string d = dir.path();
  ASSERT_TRUE(RunQuietly(
      "cd '" + d + "' && mkdir pics && cd pics && convert -size 120x80 plasma:fractal a.jpg && "
      "convert -size 120x80 plasma:fractal b.jpg && convert -size 120x80 plasma:fractal c.jpg && "
      "convert -size 120x80 plasma:fractal plain.jpg && convert -size 120x80 plasma:fractal e.jpg && "
      "exiftool -q -overwrite_original -Make='NIKON CORPORATION' -Model='NIKON D70' "
      "'-DateTimeOriginal=2008:10:22 16:28:05' '-ModifyDate=2009:01:01 00:00:00' a.jpg b.jpg && "
      "exiftool -q -overwrite_original -Make=Apple '-Model=../../x/y' '-DateTimeOriginal=2021:03:04 05:06:07' c.jpg && "
      "exiftool -q -overwrite_original -Make=Canon -Model='Canon EOS R' '-DateTimeOriginal=2020:02:02 02:02:02' e.jpg"));
  const std::string image = dir / "card.img";
  ASSERT_TRUE(MakeFatImage(image, 32, 40960, "-s 1"));
  ASSERT_TRUE(RunQuietly("cd '" + d + "/pics' && mmd -i '" + image + "' ::/DCIM && mcopy -i '" + image +
                         "' a.jpg b.jpg c.jpg plain.jpg ::/ && mcopy -i '" + image + "' e.jpg ::/DCIM/IMG_0001.JPG"));
  // The quick format leaves DCIM's cluster: its picture keeps its name.
  ASSERT_TRUE(RunQuietly("mkfs.fat -F 32 -s 1 '" + image + "'"));

  int status = -1;
  const std::string cli = std::string(QUORVEL_CLI);
  const std::string json = RunCommand("TZ=UTC '" + cli + "' scan --method pictures --format json '" + image + "'", &status);
  EXPECT_EQ(status, 0);
  // (The volume's fields follow a picture's own.)
  const std::regex nikon(R"re("taken":"2008-10-22T16:28:05","camera":"NIKON D70","drive")re");
  EXPECT_EQ(std::distance(std::sregex_iterator(json.begin(), json.end(), nikon), std::sregex_iterator()), 2) << json;
  EXPECT_NE(json.find(R"("taken":"2021-03-04T05:06:07","camera":"Apple ../../x/y","drive")"), std::string::npos) << json;

  const std::string to = dir / "out";
  RunCommand("TZ=UTC '" + cli + "' recover --method pictures --name-by-date --to '" + to + "' '" + image +
                 "' >/dev/null 2>&1",
             &status);
  EXPECT_EQ(status, 0);
  std::set<std::string> names;
  // Every file recovered, the recovery's manifest aside.
  const std::string listing = RunCommand("cd '" + to + "' && find . -type f ! -name recovery.json");
  const std::regex file(R"(\./(.*))");
  for (auto it = std::sregex_iterator(listing.begin(), listing.end(), file); it != std::sregex_iterator(); ++it)
    names.insert((*it)[1].str());
  const std::set<std::string> expected = {
      "2008-10-22 16.28.05 NIKON D70.jpg", "2008-10-22 16.28.05 NIKON D70[1].jpg",
      "2021-03-04 05.06.07 Apple .._.._x_y.jpg",  // one path component, inside the destination
      "~.jpg",                                    // no time recorded: the name it had
      "IMG_0001.JPG",                             // a name of its own stays
  };
  EXPECT_EQ(names, expected) << listing;
  // The files are the pictures, whatever their names.
  EXPECT_EQ(ReadWholeFile(to + "/~.jpg"), ReadWholeFile(d + "/pics/plain.jpg"));
  EXPECT_EQ(ReadWholeFile(to + "/IMG_0001.JPG"), ReadWholeFile(d + "/pics/e.jpg"));
  EXPECT_EQ(ReadWholeFile(to + "/2021-03-04 05.06.07 Apple .._.._x_y.jpg"), ReadWholeFile(d + "/pics/c.jpg"));
}

}  // namespace
