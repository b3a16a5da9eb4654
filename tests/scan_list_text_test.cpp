// The size and date texts of the list, and the saved-list format.
#include <gtest/gtest.h>

#include <sstream>

#include "listview/list_text.h"
#include "listview/saved_list.h"
#include "scan/orvane_doc.h"
#include "tests/scan_test_support.h"

namespace {

// Pins the exact text of list entries, from a single size, date or path up to a whole saved file.
// The ListText tests call the text functions directly, while the SavedList tests put entries into
// a document's list with AddFoundFile and compare the tab-separated lines built from it. Local and
// Found supply the inputs for both. The expected strings are literal, so a change in spacing,
// padding or line ending fails here.
TEST(ListText, Sizes) {
  // Sizes round up to a whole unit: 1025 bytes need a second KB, and 3000000000 / 1048576 is about
  // 2861.02, shown as 2862MB. The unit changes at exactly 1048576, so one byte less still reads
  // 1024KB.
  const std::pair<uint32_t, const char*> cases[] = {
      {0, "0  "},          {1, "1KB"},        {1024, "1KB"},      {1025, "2KB"},
      {1048575, "1024KB"}, {1048576, "1MB"}, {1048577, "2MB"},   {3000000000u, "2862MB"},
      {4294967295u, "4096MB"}};
  for (const auto& [size, text] : cases) EXPECT_EQ(SizeText(size), text) << size;
}

FILETIME Local(int year, int month, int day, int hour, int minute) {
  SYSTEMTIME st;
  st.wYear = static_cast<uint16_t>(year);
  st.wMonth = static_cast<uint16_t>(month);
  st.wDay = static_cast<uint16_t>(day);
  st.wHour = static_cast<uint16_t>(hour);
  st.wMinute = static_cast<uint16_t>(minute);
  FILETIME ft;
  // EXPECT rather than ASSERT, because ASSERT returns without a value and this helper returns a
  // FILETIME.
  EXPECT_TRUE(SystemTimeToFileTime(st, ft));
  return ft;
}

TEST(ListText, Dates) {
  // Only the minute is padded to two digits.
  EXPECT_EQ(DateText(Local(2004, 3, 7, 9, 5)), "2004/3/7 9:05");
  EXPECT_EQ(DateText(Local(2004, 2, 29, 23, 59)), "2004/2/29 23:59");
  // A zero FILETIME is the start of 1601. DateText prints it like any other date, but the list
  // cell stays blank.
  EXPECT_EQ(DateText(FILETIME{}), "1601/1/1 0:00");
  EXPECT_EQ(ModifiedCellText(FILETIME{}), "");
  EXPECT_EQ(ModifiedCellText(Local(2011, 12, 31, 0, 0)), "2011/12/31 0:00");
}

TEST(ListText, FullPaths) {
  // The separator is added only where the directory doesn't already end in one.
  EXPECT_EQ(FullPathText("C:\\Photos\\", "a.jpg"), "C:\\Photos\\a.jpg");
  EXPECT_EQ(FullPathText("C:\\Photos", "a.jpg"), "C:\\Photos\\a.jpg");
  EXPECT_EQ(FullPathText("C:\\", "a.jpg"), "C:\\a.jpg");
}

FoundFile Found(const std::string& name, const std::string& directory, uint32_t size, FILETIME time,
                Condition condition, int32_t mftNum, int32_t mftCluster, int32_t firstCluster) {
  FoundFile file;
  file.name = name;
  file.directory = directory;
  file.size = size;
  file.attributes = 0x20;
  file.lastWrite = time;
  file.condition = condition;
  file.mftNum = mftNum;
  file.mftCluster = mftCluster;
  file.firstCluster = firstCluster;
  return file;
}

class SavedList : public ::testing::Test {
 protected:
  COrvaneDoc doc;
  // Refers into doc, so what AddFoundFile stores through doc shows up here.
  FoundFileList& foundFileList = doc.foundFileList;
};

TEST_F(SavedList, LinesInEntryOrder) {
  AddFoundFile(doc, nullptr, Found("a.jpg", "C:\\Photos\\", 2048, Local(2004, 3, 7, 9, 5), Condition::Good, 1234, -1, 50));
  AddFoundFile(doc, nullptr, Found("?EPORT.DOC", "C:\\", 0, FILETIME{}, Condition::Poor, -1, 9876, 0));
  EXPECT_EQ(SavedListLine(foundFileList, 0), "a.jpg\tC:\\Photos\\\t2KB\t2004/3/7 9:05\tGood\t1234\r\n");
  // The saved line keeps the 1601 date that the cell would blank, and its last column is mftNum:
  // -1 here, although mftCluster is 9876.
  EXPECT_EQ(SavedListLine(foundFileList, 1), "?EPORT.DOC\tC:\\\t0  \t1601/1/1 0:00\tPoor\t-1\r\n");
  std::ostringstream out;
  EXPECT_TRUE(WriteSavedList(out, foundFileList));
  EXPECT_EQ(out.str(), SavedListLine(foundFileList, 0) + SavedListLine(foundFileList, 1));
}

TEST_F(SavedList, SaveWritesTheFileOrSays145) {
  ScratchDir dir;
  AddFoundFile(doc, nullptr, Found("x.txt", "C:\\", 10, FILETIME{}, Condition::Good, 20, -1, -1));
  ScriptedInterface ui;
  EXPECT_TRUE(SaveFileList(dir / "list.txt", foundFileList));
  EXPECT_EQ(ReadWholeFile(dir / "list.txt"), "x.txt\tC:\\\t1KB\t1601/1/1 0:00\tGood\t20\r\n");
  EXPECT_TRUE(ui.boxes.empty());

  EmptyFoundFileList(foundFileList, nullptr);
  EXPECT_TRUE(SaveFileList(dir / "empty.txt", foundFileList));  // an empty list saves an empty file
  EXPECT_EQ(ReadWholeFile(dir / "empty.txt"), "");

  EXPECT_FALSE(SaveFileList(dir / "no/such/dir.txt", foundFileList));
  // Exactly one box also proves that the two successful saves raised none.
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, "Could not open the specified file");
  EXPECT_NE(ui.boxes[0].style & MB_SETFOREGROUND, 0u);
}

}  // namespace
