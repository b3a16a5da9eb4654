// The list view's cells: which entry each row shows and the text of every column.
#include <gtest/gtest.h>

#include <string>

#include "listview/list_cells.h"
#include "listview/list_sort.h"
#include "scan/orvane_doc.h"

namespace {

class ListCellsTest : public ::testing::Test {
 protected:
  void SetUp() override { EmptyFoundFileList(nullptr); }
  void TearDown() override { EmptyFoundFileList(nullptr); }
};

FILETIME Time(int year, int month, int day, int hour, int minute) {
  SYSTEMTIME st;
  st.wYear = static_cast<uint16_t>(year);
  st.wMonth = static_cast<uint16_t>(month);
  st.wDay = static_cast<uint16_t>(day);
  st.wHour = static_cast<uint16_t>(hour);
  st.wMinute = static_cast<uint16_t>(minute);
  FILETIME ft;
  EXPECT_TRUE(SystemTimeToFileTime(st, ft));
  return ft;
}

TEST_F(ListCellsTest, EveryColumnOfTypicalEntries) {
  // An NTFS file, a resident NTFS file (no first cluster), a file found by the
  // cluster scan (record cluster only), a FAT file without time, and one with nothing.
  AddFoundFile(nullptr, "a.jpg", "C:\\Photos\\", 2048, 0x20, Time(2004, 3, 7, 9, 5), "Good", 1234, -1, 50, 1, 0);
  AddFoundFile(nullptr, "small.ini", "C:\\", 300, 0x20, Time(2011, 12, 31, 0, 0), "Excellent", 77, -1, -1, 1, 0);
  AddFoundFile(nullptr, "found.doc", "D:\\?\\", 1048577, 0x20, FILETIME{}, "Poor", -1, 12345, 600, 1, 1);
  AddFoundFile(nullptr, "?EPORT.DOC", "E:\\DOCS\\", 0, 0x20, FILETIME{}, "Hopeless", -1, -1, 0, 1, 0);
  const std::string expected[4][kListColumnCount] = {
      {"a.jpg", "C:\\Photos\\", "2KB", "2004/3/7 9:05", "Good", "1234", "50"},
      {"small.ini", "C:\\", "1KB", "2011/12/31 0:00", "Excellent", "77", ""},
      {"found.doc", "D:\\?\\", "2MB", "", "Poor", "12345", "600"},
      {"?EPORT.DOC", "E:\\DOCS\\", "0  ", "", "Hopeless", "", "0"},
  };
  for (int32_t e = 0; e < 4; ++e)
    for (int c = 0; c < kListColumnCount; ++c) EXPECT_EQ(CellText(foundFileList, e, c), expected[e][c]) << e << "," << c;
  EXPECT_EQ(CellText(foundFileList, 0, kListColumnCount), "");
  EXPECT_EQ(CellText(foundFileList, 4, kColumnName), "");
  EXPECT_EQ(CellText(foundFileList, -1, kColumnName), "");
}

TEST_F(ListCellsTest, PictureEntriesInThumbnailsAndDetails) {
  SetPictureSteps([](ListObserver*, PictureStepFacts& facts) {
    if (facts.name == "?.jpg") {
      facts.width = 640;
      facts.height = 480;
    }
  });
  AddFoundFile(nullptr, "?.jpg", "F:\\?", 50000, 0x20, Time(2004, 3, 7, 9, 5), "Good", -1, -1, 100, 0, 2);
  AddFoundFile(nullptr, "?.png", "F:\\?", 50000, 0x20, FILETIME{}, "Good", -1, -1, 200, 0, 2);
  SetPictureSteps({});
  const CellStyle thumbnails{true, true};
  const CellStyle details{false, true};
  EXPECT_EQ(CellText(foundFileList, 0, kColumnName, thumbnails), "?.jpg  (640w X 480h)\r\n2004/3/7 9:05");
  EXPECT_EQ(CellText(foundFileList, 1, kColumnName, thumbnails), "?.png");
  EXPECT_EQ(CellText(foundFileList, 0, kColumnName, details), "?.jpg");
  EXPECT_EQ(CellText(foundFileList, 0, kColumnDirectory, details), "(640w X 480h)");
  EXPECT_EQ(CellText(foundFileList, 1, kColumnDirectory, details), "F:\\?");  // no size known
  EXPECT_EQ(CellText(foundFileList, 0, kColumnDirectory, CellStyle{}), "F:\\?");  // not a picture rescue list
}

TEST_F(ListCellsTest, RowsMapThroughTheDisplayOrder) {
  EXPECT_EQ(EntryOfRow(foundFileList, 0), -1);
  AddFoundFile(nullptr, "b.txt", "C:\\", 1, 0x20, FILETIME{}, "Good", 20, -1, 10, 1, 0);
  EXPECT_EQ(EntryOfRow(foundFileList, 0), 0);  // one entry: the row is the entry
  AddFoundFile(nullptr, "a.txt", "C:\\", 1, 0x20, FILETIME{}, "Good", 21, -1, 11, 1, 0);
  SortRows(foundFileList, kColumnName, true);
  EXPECT_EQ(EntryOfRow(foundFileList, 0), 1);
  EXPECT_EQ(EntryOfRow(foundFileList, 1), 0);
  EXPECT_EQ(EntryOfRow(foundFileList, 2), -1);
  EXPECT_EQ(EntryOfRow(foundFileList, -1), -1);
}

}  // namespace
