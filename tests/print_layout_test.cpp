// The printed list's pages: how many, and what stands where on each.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "listview/print_layout.h"
#include "scan/orvane_doc.h"

namespace {

// Checks how many pages a printed list takes and what text stands where on them. AddFiles fills
// the document with entries whose fields follow from their index, PrintPageTexts lays out one page
// of that list, and At gathers the texts at one height as "x:text" strings, so that a whole row
// compares as one vector.
class PrintLayoutTest : public ::testing::Test {
 protected:
  // Numbering restarts at 0 on each call. Sizes start at 1000 bytes, so entries 0 and 20 (1020
  // bytes) both print as 1KB.
  void AddFiles(int count) {
    for (int i = 0; i < count; ++i) {
      FoundFile file;
      file.name = "file" + std::to_string(i) + ".txt";
      file.directory = "C:\\dir";
      file.size = static_cast<uint32_t>(1000 + i);
      file.attributes = 0x20;
      file.condition = Condition::Good;
      file.mftNum = 100 + i;
      file.firstCluster = i == 0 ? -1 : 500 + i;
      AddFoundFile(doc_, nullptr, std::move(file));
    }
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
    // Matches keep the page's order, so the expected vectors also fix the order in which a row's
    // texts are produced.
    std::vector<std::string> found;
    for (const PrintedText& t : texts)
      if (t.y == y) found.push_back(std::to_string(t.x) + ":" + t.text);
    return found;
  }

  COrvaneDoc doc_;
  // Must stay below doc_: members are initialised in declaration order, and this refers into doc_.
  const FoundFileList& list_ = doc_.foundFileList;
};

TEST_F(PrintLayoutTest, PageCounts) {
  // The edges of 20 rows a page: 20 entries still fit on one page, the 21st opens a second, and an
  // empty list has none.
  const std::pair<size_t, int> cases[] = {{0, 0}, {1, 1}, {20, 1}, {21, 2}, {40, 2}, {41, 3}, {1000000, 50000}};
  for (const auto& [entries, pages] : cases) EXPECT_EQ(PrintPageCount(entries), pages) << entries;
}

TEST_F(PrintLayoutTest, FirstPageHoldsTitleHeadingsFooterAndTwentyRows) {
  AddFiles(21);
  const std::vector<PrintedText> page = PrintPageTexts(list_, 1, Today());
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
  // Seven frame texts (title, five headings, footer) plus six a row (path and five fields): 7 +
  // 120 = 127.
  EXPECT_EQ(page.size(), 7u + 20u * 6u);
}

TEST_F(PrintLayoutTest, SecondPageHoldsTheRest) {
  AddFiles(21);
  const std::vector<PrintedText> page = PrintPageTexts(list_, 2, Today());
  EXPECT_EQ(At(page, 6300), (std::vector<std::string>{"1800:Page 2"}));
  EXPECT_EQ(At(page, 500), (std::vector<std::string>{"0:C:\\dir\\file20.txt"}));
  // Row positions start again at 600 on each page, while the values are those of entry 20: 100 +
  // 20 and 500 + 20.
  EXPECT_EQ(At(page, 600), (std::vector<std::string>{"300:1KB", "1000:1601/1/1 0:00", "2000:Good", "3000:120",
                                                     "4000:520"}));
  EXPECT_EQ(page.size(), 7u + 6u);
  // A page past the end has its frame and no rows.
  EXPECT_EQ(PrintPageTexts(list_, 3, Today()).size(), 7u);
}

TEST_F(PrintLayoutTest, EveryPositionFitsTheLayoutPage) {
  // 45 entries make two full pages and a third with five rows.
  AddFiles(45);
  for (int p = 1; p <= PrintPageCount(list_.size()); ++p)
    for (const PrintedText& t : PrintPageTexts(list_, p, Today())) {
      EXPECT_GE(t.x, 0);
      EXPECT_LT(t.x, kPrintLayoutWidth);
      EXPECT_GE(t.y, 0);
      EXPECT_LT(t.y, kPrintLayoutHeight);
    }
}

}  // namespace
