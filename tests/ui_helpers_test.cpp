// Helpers of the interface to the user: sizes, counts and progress written for
// people, and the file a save dialog showed.
#include <gtest/gtest.h>

#include <cmath>

#include "ui/dialog_path.h"
#include "ui/human_size.h"
#include "ui/progress_text.h"
#include "ui/scripted_ui.h"

TEST(HumanSize, BytesAndCounts) {
  // Units step by 1024 and the value is rounded: 1474560 / 1048576 is 1.406, shown as 1.4, while
  // 36000 / 1024 is 35.16, shown as 35.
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

// The file chooser read a leading '~' of the name as a home folder and handed
// back a path outside the folder it showed: the name belongs in that folder.
// Paths the user typed (below the folder, elsewhere, with a '/') stay.
TEST(DialogPath, LeadingTildeStaysInTheFolderShown) {
  struct Case {
    const char* returned;
    const char* shown;
    const char* meant;
  };
  const Case cases[] = {
      {"/home/~hart.png", "/home/ann/Recovered", "/home/ann/Recovered/~hart.png"},
      {"/home/ann/~hart.png", "/home/ann/Recovered/", "/home/ann/Recovered/~hart.png"},
      {"/home/ann/Recovered/~hart.png", "/home/ann/Recovered", "/home/ann/Recovered/~hart.png"},
      {"/home/ann/Recovered/sub/~hart.png", "/home/ann/Recovered", "/home/ann/Recovered/sub/~hart.png"},
      {"/~.jpg", "/", "/~.jpg"},
      {"/home/~.jpg", "/", "/home/~.jpg"},
      {"/home/~\xd0\xb0.txt", "/tmp", "/tmp/~\xd0\xb0.txt"},
      {"/tmp/x.png", "/home/ann/Recovered", "/tmp/x.png"},
      {"/home/ann/hart.png", "/home/ann/Recovered", "/home/ann/hart.png"},
      {"/home/ann/Recovered-old/~a", "/home/ann/Recovered", "/home/ann/Recovered/~a"},
      {"~hart.png", "/home/ann", "~hart.png"},
      {"/home/~hart.png", "", "/home/~hart.png"},
  };
  for (const Case& c : cases) EXPECT_EQ(PathTheDialogShowed(c.returned, c.shown), c.meant) << c.returned;
}

TEST(ProgressText, DurationsAndEstimates) {
  const std::pair<double, const char*> durations[] = {
      {0, "0:00"}, {7.4, "0:07"}, {59.6, "1:00"}, {725, "12:05"}, {3723, "1:02:03"}, {-5, "0:00"},
      {1e301, "999:59:59"}, {HUGE_VAL, "999:59:59"}, {NAN, "0:00"}};
  for (const auto& [seconds, text] : durations) EXPECT_EQ(DurationText(seconds), text) << seconds;

  // No estimate before 1% is done or two seconds have passed; then the rate so far.
  const struct {
    double fraction, elapsed, left;
  } estimates[] = {
      {0, 100, -1}, {0.005, 100, -1}, {0.5, 1.5, -1}, {0.25, 60, 180}, {0.5, 10, 10}, {1, 10, 0}, {2, 10, 0},
  };
  for (const auto& c : estimates) {
    ProgressFacts facts;
    facts.fraction = c.fraction;
    facts.elapsedSeconds = c.elapsed;
    EXPECT_DOUBLE_EQ(SecondsLeft(facts), c.left) << c.fraction << " after " << c.elapsed << " s";
  }
}

TEST(ProgressText, SaysWhatIsKnown) {
  ProgressFacts early;
  early.elapsedSeconds = 1;
  early.filesFound = 1;
  EXPECT_EQ(ProgressText(early), "0:01 spent; 1 file found");

  ProgressFacts walk;
  walk.fraction = 0.25;
  walk.elapsedSeconds = 40;
  walk.bytesTotal = 8ull << 30;
  walk.bytesDone = 2ull << 30;
  walk.filesFound = 1234;
  walk.kinds = {{"JPEG", 1200}, {"TIFF", 0}, {"PNG", 34}};
  EXPECT_EQ(ProgressText(walk),
            "0:40 spent, about 2:00 left; 2 GB of 8 GB read at 51 MB/s; 1,234 files found (1,200 JPEG, 34 PNG)");
}
