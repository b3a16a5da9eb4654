// Helpers of the interface to the user: sizes and counts written for people.
#include <gtest/gtest.h>

#include "ui/human_size.h"
#include "ui/scripted_ui.h"

TEST(HumanSize, BytesAndCounts) {
  const std::pair<uint64_t, const char*> sizes[] = {
      {0, "0 bytes"},          {1023, "1023 bytes"},         {1024, "1 KB"},         {1536, "1.5 KB"},
      {1474560, "1.4 MB"},     {8388608, "8 MB"},            {36000, "35 KB"},       {10485760, "10 MB"},
      {1000204886016, "932 GB"}, {UINT64_MAX, "16 EB"},
  };
  for (const auto& [bytes, text] : sizes) EXPECT_EQ(HumanSizeText(bytes), text) << bytes;
  const std::pair<uint64_t, const char*> counts[] = {
      {0, "0"}, {999, "999"}, {1000, "1,000"}, {50000, "50,000"}, {1234567, "1,234,567"}};
  for (const auto& [count, text] : counts) EXPECT_EQ(GroupedCount(count), text) << count;
}
