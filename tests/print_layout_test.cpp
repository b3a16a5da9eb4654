// The printed list's pages: how many, and what stands where on each.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "listview/print_layout.h"
#include "scan/orvane_doc.h"

namespace {

class PrintLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override { EmptyFoundFileList(nullptr); }
  void TearDown() override { EmptyFoundFileList(nullptr); }

  static void AddFiles(int count) {
    for (int i = 0; i < count; ++i)
      AddFoundFile(nullptr, "file" + std::to_string(i) + ".txt", "C:\\dir", 1000 + i, 0x20, FILETIME{}, "Good",
                   100 + i, -1, i == 0 ? -1 : 500 + i, 1, 0);
  }

  static SYSTEMTIME Today() {
    SYSTEMTIME st;
    st.wYear = 2024;
    st.wMonth = 3;
    st.wDay = 7;
    return st;
  }

  // The texts at row height y (the row's fields) and y - 100 (its path).
  static std::vector<std::string> At(const std::vector<PrintedText>& texts, int y) {
    std::vector<std::string> found;
    for (const PrintedText& t : texts)
      if (t.y == y) found.push_back(std::to_string(t.x) + ":" + t.text);
    return found;
  }
};

TEST_F(PrintLayoutTest, PageCounts) {
  const std::pair<size_t, int> cases[] = {{0, 0}, {1, 1}, {20, 1}, {21, 2}, {40, 2}, {41, 3}, {1000000, 50000}};
  for (const auto& [entries, pages] : cases) EXPECT_EQ(PrintPageCount(entries), pages) << entries;
}

TEST_F(PrintLayoutTest, FirstPageHoldsTitleHeadingsFooterAndTwentyRows) {
  AddFiles(21);
  const std::vector<PrintedText> page = PrintPageTexts(foundFileList, 1, Today());
  EXPECT_EQ(At(page, 60), (std::vector<std::string>{"0:Deleted files found on 2024/03/07"}));
  EXPECT_EQ(At(page, 200), (std::vector<std::string>{"300:Size", "1000:Last Modified", "2000:Condition (odds)",
                                                     "3000:MFT", "4000:FirstCluster"}));
  EXPECT_EQ(At(page, 6300), (std::vector<std::string>{"1800:Page 1"}));
  // Entry 0: path above, fields on the row; -1 and the 1601 date are printed as they are.
  EXPECT_EQ(At(page, 500), (std::vector<std::string>{"0:C:\\dir\\file0.txt"}));
  EXPECT_EQ(At(page, 600), (std::vector<std::string>{"300:1KB", "1000:1601/1/1 0:00", "2000:Good", "3000:100",
                                                     "4000:-1"}));
  // The twentieth row is entry 19 at 600 + 19 x 260; nothing starts at 5800.
  EXPECT_EQ(At(page, 5540 - 100), (std::vector<std::string>{"0:C:\\dir\\file19.txt"}));
  EXPECT_TRUE(At(page, 5800).empty());
  EXPECT_EQ(page.size(), 7u + 20u * 6u);
}

TEST_F(PrintLayoutTest, SecondPageHoldsTheRest) {
  AddFiles(21);
  const std::vector<PrintedText> page = PrintPageTexts(foundFileList, 2, Today());
  EXPECT_EQ(At(page, 6300), (std::vector<std::string>{"1800:Page 2"}));
  EXPECT_EQ(At(page, 500), (std::vector<std::string>{"0:C:\\dir\\file20.txt"}));
  EXPECT_EQ(At(page, 600), (std::vector<std::string>{"300:1KB", "1000:1601/1/1 0:00", "2000:Good", "3000:120",
                                                     "4000:520"}));
  EXPECT_EQ(page.size(), 7u + 6u);
  // A page past the end has its frame and no rows.
  EXPECT_EQ(PrintPageTexts(foundFileList, 3, Today()).size(), 7u);
}

TEST_F(PrintLayoutTest, EveryPositionFitsTheLayoutPage) {
  AddFiles(45);
  for (int p = 1; p <= PrintPageCount(foundFileList.size()); ++p)
    for (const PrintedText& t : PrintPageTexts(foundFileList, p, Today())) {
      EXPECT_GE(t.x, 0);
      EXPECT_LT(t.x, kPrintLayoutWidth);
      EXPECT_GE(t.y, 0);
      EXPECT_LT(t.y, kPrintLayoutHeight);
    }
}

}  // namespace
