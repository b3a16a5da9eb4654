// Helpers of the interface to the user: notices held back during a long
// command, and sizes and counts written for people.
#include <gtest/gtest.h>

#include "ui/collected_messages.h"
#include "ui/human_size.h"
#include "ui/scripted_ui.h"

TEST(CollectedMessages, HoldsNoticesAndPassesQuestionsOn) {
  ScriptedInterface ui;
  ui.boxAnswers = {IDNO, IDCANCEL};
  {
    CollectedMessages held;
    EXPECT_EQ(&UI(), &held);
    EXPECT_EQ(AppMessageBox(MSG_LAST_ERROR, "No space left on device", MB_OK | MB_SETFOREGROUND), IDOK);
    EXPECT_EQ(AppMessageBox(IDS_SAME_PARTITION, "Replace it?", MB_YESNO), IDNO);
    EXPECT_EQ(OwnerlessMessageBox(IDS_DEVICE_NOT_READY, "The device is not ready.", "Error", MB_OKCANCEL), IDCANCEL);
    EXPECT_EQ(AppMessageBox(MSG_LAST_ERROR, "File too large", MB_ICONEXCLAMATION), IDOK);
    UI().WaitOpen();
    EXPECT_EQ(held.Texts(), (std::vector<std::string>{"No space left on device", "File too large"}));
  }
  EXPECT_EQ(&UI(), &ui);
  EXPECT_EQ(ui.Texts(), (std::vector<std::string>{"Replace it?", "The device is not ready."}));
  EXPECT_TRUE(ui.waitOpen);
}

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
