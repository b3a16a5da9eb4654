// The clusters of a file found in pieces as a saved list writes them, and
// the reader that takes them back as outside input.
#include <gtest/gtest.h>

#include <string>

#include "listview/cluster_extents_text.h"

TEST(ClusterExtentsText, WrittenAndReadBack) {
  // A stretch is its first cluster and a count, while the text gives first and last: {1200, 4}
  // becomes "1200-1203", and a count of 1 a single number. The order is the file's own, so 7-8
  // stays last.
  const VolumeExtents extents = {{1200, 4}, {1205, 1}, {1210, 41}, {7, 2}};
  std::string text;
  AppendExtentsText(text, extents);
  EXPECT_EQ(text, "1200-1203,1205,1210-1250,7-8");
  std::string error;
  // The two numbers are the lowest and highest cluster allowed, both included.
  const std::optional<VolumeExtents> read = ParseExtentsText(text, 2, 5000, &error);
  ASSERT_TRUE(read) << error;
  EXPECT_EQ(*read, extents);
}

TEST(ClusterExtentsText, RefusesWhatNoScanWrites) {
  struct Case {
    const char* text;
    const char* fault;
  };
  // The two huge numbers fail differently: the one of twenty digits does not fit in 64 bits and is
  // no number, while 9223372036854775807, which is 2^63 - 1, is read and then found outside the
  // volume.
  const Case cases[] = {
      {"", "no cluster"},
      {"12,", "not a cluster number at character 4"},
      {",12", "not a cluster number at character 1"},
      {"12-", "not a cluster number at character 4"},
      {"-12", "not a cluster number at character 1"},
      {"+12", "not a cluster number"},
      {"012", "not a cluster number"},
      {"12 ,13", "not ',' at character 3"},
      {"12;13", "not ',' at character 3"},
      {"12-13-14", "not ',' at character 6"},
      {"10x10", "not ',' at character 3"},
      {"20-10", "a stretch that goes backwards"},
      {"1", "cluster outside the volume (2 to 100)"},
      {"99-101", "cluster outside the volume"},
      {"99999999999999999999", "not a cluster number"},
      {"9223372036854775807", "cluster outside the volume"},
      {"10-20,15", "cluster 15 in two stretches"},
      {"30,10-30", "cluster 30 in two stretches"},
      {"12,12", "cluster 12 in two stretches"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    EXPECT_FALSE(ParseExtentsText(c.text, 2, 100, &error));
    EXPECT_NE(error.find(c.fault), std::string::npos) << error;
  }
  // Stretches that touch are no overlap; the last cluster of the volume is inside it.
  std::string error;
  EXPECT_TRUE(ParseExtentsText("10-19,20-29,100", 2, 100, &error)) << error;
}

TEST(ClusterExtentsText, StretchCountIsBounded) {
  std::string text;
  // Counting up to and including the limit gives one stretch too many. The even numbers leave
  // gaps, and the last, 2 + 2 * 16384 = 32770, lies inside the volume, so the count alone is at
  // fault.
  for (size_t i = 0; i <= kMaxSavedExtents; ++i) text += (i ? "," : "") + std::to_string(2 + 2 * i);
  std::string error;
  EXPECT_FALSE(ParseExtentsText(text, 2, 1 << 20, &error));
  EXPECT_NE(error.find("more than 16384 stretches"), std::string::npos) << error;
  // Cutting at the last comma removes one stretch and leaves exactly the limit, which is accepted.
  text.resize(text.rfind(','));
  EXPECT_TRUE(ParseExtentsText(text, 2, 1 << 20, &error)) << error;
}
