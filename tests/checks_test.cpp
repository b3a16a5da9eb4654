/*
 * Feeds prepared answers to the message boxes that ConsistencyCheck and QCHECK raise, and checks
 * the text shown and the value or exception that comes back; ShowLastError is checked by its boxes
 * alone. Nothing hands ui to the code under test, so each ScriptedInterface has to exist before
 * the first call, and its boxes list grows over the whole test.
 */
#include <gtest/gtest.h>

#include "ui/scripted_ui.h"
#include "volume/checks.h"

TEST(ConsistencyCheck, ShowsThreeLinesAndMapsAnswers) {
  struct Case {
    int answer;
    // 1 means abort and 0 means carry on: Cancel counts as Abort, and Retry as Ignore.
    int expected;
  } cases[] = {{IDABORT, 1}, {IDRETRY, 0}, {IDIGNORE, 0}, {IDCANCEL, 1}};
  for (const Case& c : cases) {
    ScriptedInterface ui;
    ui.boxAnswers = {c.answer};
    EXPECT_EQ(ConsistencyCheck("ntfs/mft_record.cpp", 42, "Vcb->TotalClusters > 0"), c.expected);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text,
              "Internal Program consistency check failed.\n"
              "In ntfs/mft_record.cpp at 42: Vcb->TotalClusters > 0\n"
              "Abort the program, or Ignore and continue?");
    EXPECT_EQ(ui.boxes[0].caption, "Application Internal Error");
    // The mask keeps just the button set; MB_SETFOREGROUND lies outside it and needs its own
    // check.
    EXPECT_EQ(ui.boxes[0].style & MB_TYPEMASK, unsigned{MB_ABORTRETRYIGNORE});
    EXPECT_TRUE(ui.boxes[0].style & MB_SETFOREGROUND);
  }
}

TEST(ConsistencyCheck, MacroCapturesSiteAndContinuesOnIgnore) {
  ScriptedInterface ui;
  // Used in order: x == 4 fails and is ignored, x == 5 fails and aborts, x == 3 passes and needs
  // no answer.
  ui.boxAnswers = {IDIGNORE, IDABORT};
  int reached = 0;
  int x = 3;
  QCHECK(x == 4);
  reached = 1;
  EXPECT_EQ(reached, 1);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_NE(ui.boxes[0].text.find("In tests/checks_test.cpp at "), std::string::npos);
  EXPECT_NE(ui.boxes[0].text.find(": x == 4\n"), std::string::npos);
  try {
    QCHECK(x == 5);
    FAIL() << "Abort must throw";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "AssertExit:  Assertion failed, so throwing exception");
  }
  QCHECK(x == 3);  // a passing check shows nothing
  EXPECT_EQ(ui.boxes.size(), 2u);
}

TEST(ShowLastError, TextsByCode) {
  ScriptedInterface ui;
  ShowLastError(0);
  EXPECT_TRUE(ui.boxes.empty());
  ShowLastError(ENOENT);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, "No such file or directory");
  EXPECT_EQ(ui.boxes[0].caption, "Quorvel Zevu");
  ShowLastError(987654);
  ASSERT_EQ(ui.boxes.size(), 2u);
  EXPECT_EQ(ui.boxes[1].text, "Unknown System Error");
}
