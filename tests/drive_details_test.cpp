// What the choose-drive dialog shows about a drive: size and label of the
// sample images, and labels made fit to show.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "volume/drive_details.h"
#include "volume/system_services.h"

TEST(DriveDetails, SampleImagesGiveTheirSizeAndLabel) {
  struct Case {
    const char* image;
    const char* label;
  } cases[] = {{"fat16.img", "QZFAT16"}, {"ntfs.img", "QZNTFS"}, {"fat32.img", ""}};
  DriveTable drives;
  for (const Case& c : cases) {
    const std::string path = std::string(QUORVEL_SOURCE_DIR) + "/samples/" + c.image;
    const char letter = drives.Attach(path);
    ASSERT_NE(letter, 0) << path;
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    const DriveDetails details = DescribeDrive(*drives.Find(letter));
    EXPECT_EQ(details.sizeBytes, static_cast<uint64_t>(st.st_size)) << c.image;
    EXPECT_EQ(details.label, c.label) << c.image;
  }
}

TEST(DriveDetails, LabelsFromTheVolumeAreMadeFitToShow) {
  const std::pair<std::string, std::string> cases[] = {
      {"PHOTOS", "PHOTOS"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},                                  // valid UTF-8 stays
      {"a\x01" "b\x7F", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},              // control characters
      {"x\xFF\xC3", "x\xEF\xBF\xBD\xEF\xBF\xBD"},                      // malformed and cut sequences
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                        // an overlong '/'
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},        // a surrogate
      {std::string(100, 'L'), std::string(64, 'L')},
  };
  for (const auto& [raw, shown] : cases) EXPECT_EQ(DisplayableLabel(raw), shown) << raw;
}
