// The list view's cells: which entry each row shows and the text of every column.
#include <gtest/gtest.h>

#include <string>

#include "listview/list_cells.h"
#include "listview/list_sort.h"
#include "scan/orvane_doc.h"

namespace {

// Checks the text of list cells and the mapping from rows to entries, without any window. Each
// test fills the document's list through Add, then reads it back with CellText or EntryOfRow.
// Request settings and picture hooks live on the shared document, so a test sets them before the
// Add they are meant for.
class ListCellsTest : public ::testing::Test {
 protected:
  // Goes through AddFoundFile rather than writing to the list, so the document's current request
  // and operation apply to the entry. For the three trailing numbers, -1 means there is none.
  void Add(const std::string& name, const std::string& directory, uint32_t size, FILETIME lastWrite,
           Condition condition, int32_t mftNum, int32_t mftCluster, int32_t firstCluster) {
    FoundFile file;
    file.name = name;
    file.directory = directory;
    file.size = size;
    file.attributes = 0x20;
    file.lastWrite = lastWrite;
    file.condition = condition;
    file.mftNum = mftNum;
    file.mftCluster = mftCluster;
    file.firstCluster = firstCluster;
    AddFoundFile(doc_, nullptr, std::move(file));
  }

  COrvaneDoc doc_;
  // Bound to a member of doc_, so doc_ must stay declared first.
  const FoundFileList& list_ = doc_.foundFileList;
};

// EXPECT_TRUE rather than ASSERT_TRUE, which cannot be used in a function returning a value.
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
  Add("a.jpg", "C:\\Photos\\", 2048, Time(2004, 3, 7, 9, 5), Condition::Good, 1234, -1, 50);
  Add("small.ini", "C:\\", 300, Time(2011, 12, 31, 0, 0), Condition::Excellent, 77, -1, -1);
  doc_.request.scanMethod = ScanMethod::ClusterScan;
  Add("found.doc", "D:\\?\\", 1048577, FILETIME{}, Condition::Poor, -1, 12345, 600);
  doc_.request.scanMethod = ScanMethod::DeletedFiles;
  Add("?EPORT.DOC", "E:\\DOCS\\", 0, FILETIME{}, Condition::Hopeless, -1, -1, 0);
  // Sizes round up: 300 bytes give 1KB, and 1048577, one byte over 1MB, gives 2MB. The record
  // column falls back to the record cluster when there is no record number, as 12345 shows. A
  // first cluster of 0 is printed; only -1 leaves the cell blank.
  const std::string expected[4][kListColumnCount] = {
      {"a.jpg", "C:\\Photos\\", "2KB", "2004/3/7 9:05", "Good", "1234", "50"},
      {"small.ini", "C:\\", "1KB", "2011/12/31 0:00", "Excellent", "77", ""},
      {"found.doc", "D:\\?\\", "2MB", "", "Poor", "12345", "600"},
      {"?EPORT.DOC", "E:\\DOCS\\", "0  ", "", "Hopeless", "", "0"},
  };
  for (int32_t e = 0; e < 4; ++e)
    for (int c = 0; c < kListColumnCount; ++c) EXPECT_EQ(CellText(list_, e, c), expected[e][c]) << e << "," << c;
  // A column or entry just past the end, or entry -1, gives empty text.
  EXPECT_EQ(CellText(list_, 0, kListColumnCount), "");
  EXPECT_EQ(CellText(list_, 4, kColumnName), "");
  EXPECT_EQ(CellText(list_, -1, kColumnName), "");
}

TEST_F(ListCellsTest, PictureEntriesInThumbnailsAndDetails) {
  doc_.operation.pictureSteps = [](ListObserver*, PictureStepFacts& facts) {
    if (facts.file.name == "?.jpg") {
      facts.width = 640;
      facts.height = 480;
    }
  };
  doc_.request.scanMethod = ScanMethod::PictureRescue;
  doc_.request.listStyle = 0;
  Add("?.jpg", "F:\\?", 50000, Time(2004, 3, 7, 9, 5), Condition::Good, -1, -1, 100);
  Add("?.png", "F:\\?", 50000, FILETIME{}, Condition::Good, -1, -1, 200);
  // Cleared before any cell is read, so the 640 by 480 below must come from what was stored when
  // the entry was added.
  doc_.operation.pictureSteps = nullptr;
  const CellStyle thumbnails{true, true};
  const CellStyle details{false, true};
  EXPECT_EQ(CellText(list_, 0, kColumnName, thumbnails), "?.jpg  (640w X 480h)\r\n2004/3/7 9:05");
  // With neither dimensions nor a time, the caption is the bare name, without a second line.
  EXPECT_EQ(CellText(list_, 1, kColumnName, thumbnails), "?.png");
  EXPECT_EQ(CellText(list_, 0, kColumnName, details), "?.jpg");
  EXPECT_EQ(CellText(list_, 0, kColumnDirectory, details), "(640w X 480h)");
  EXPECT_EQ(CellText(list_, 1, kColumnDirectory, details), "F:\\?");  // no size known
  EXPECT_EQ(CellText(list_, 0, kColumnDirectory, CellStyle{}), "F:\\?");  // not a picture rescue list
}

TEST_F(ListCellsTest, RowsMapThroughTheDisplayOrder) {
  EXPECT_EQ(EntryOfRow(list_, 0), -1);
  Add("b.txt", "C:\\", 1, FILETIME{}, Condition::Good, 20, -1, 10);
  EXPECT_EQ(EntryOfRow(list_, 0), 0);  // one entry: the row is the entry
  Add("a.txt", "C:\\", 1, FILETIME{}, Condition::Good, 21, -1, 11);
  // Sorting reorders rows, not entries: a.txt stays entry 1 but moves to row 0.
  SortRows(doc_.foundFileList, kColumnName, true);
  EXPECT_EQ(EntryOfRow(list_, 0), 1);
  EXPECT_EQ(EntryOfRow(list_, 1), 0);
  EXPECT_EQ(EntryOfRow(list_, 2), -1);
  EXPECT_EQ(EntryOfRow(list_, -1), -1);
}

}  // namespace
