// The found-file list: appends, merges of a file found twice, the control's
// notifications, emptying, and the indexed duplicate search against a plain
// pass over the whole list.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory_resource>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "scan/orvane_doc.h"

namespace {

struct ObserverCall {
  enum Kind { kCount, kUpdate } kind;
  int32_t value;
  unsigned flags;
  // Comparing members lets a test compare whole vectors of calls, so a wrong order or an extra
  // notification fails as well as a wrong value.
  bool operator==(const ObserverCall&) const = default;
};

class RecordingObserver : public ListObserver {
 public:
  void SetItemCount(int32_t count, unsigned flags) override { calls.push_back({ObserverCall::kCount, count, flags}); }
  void UpdateItem(int32_t itemNum) override { calls.push_back({ObserverCall::kUpdate, itemNum, 0}); }
  std::vector<ObserverCall> calls;
};

// What an append passes with the new count: rows already shown are not invalidated and the list
// does not scroll. A count sent with flags 0 is the full redraw that merging and emptying ask for.
constexpr unsigned kAppendFlags = LVSICF_NOINVALIDATEALL | LVSICF_NOSCROLL;

// One call of AddFoundFile.
struct Add {
  std::string name;
  std::string dir;
  int32_t firstCluster;
  int32_t mftNum = -1;
  int32_t mftCluster = -1;
  uint32_t size = 0;
  FILETIME time{};
  Condition condition = Condition::Good;
  uint32_t attributes = 0;
  int64_t slot = -1;  // FAT directory slot, -1 none
};

// The document the adds go to, and its list.
COrvaneDoc& TestDoc() {
  // Built on first use, so the reference below can bind to its list during static initialisation.
  // Every test in this file works on this one document, and whatever a test leaves in it would
  // reach the next one.
  static COrvaneDoc doc;
  return doc;
}
FoundFileList& foundFileList = TestDoc().foundFileList;

int32_t Do(const Add& a, ListObserver* observer = nullptr, ScanMethod scanMethod = ScanMethod::DeletedFiles) {
  FoundFile file;
  file.name = a.name;
  file.directory = a.dir;
  file.drive = a.dir.empty() ? '\0' : a.dir[0];  // as a scan gives it: the letter of its root path
  file.size = a.size;
  file.attributes = a.attributes;
  file.lastWrite = a.time;
  file.condition = a.condition;
  file.mftNum = a.mftNum;
  file.mftCluster = a.mftCluster;
  file.firstCluster = a.firstCluster;
  file.entrySlot = a.slot;
  TestDoc().request.scanMethod = scanMethod;
  return AddFoundFile(TestDoc(), observer, std::move(file));
}

class FoundListTest : public ::testing::Test {
 protected:
  void SetUp() override { EmptyFoundFileList(foundFileList, nullptr); }
  void TearDown() override {
    EmptyFoundFileList(foundFileList, nullptr);
    TestDoc().operation.pictureSteps = nullptr;
  }
};

struct MergeCase {
  const char* what;
  std::vector<Add> adds;
  // The entries expected afterwards: name, directory, size.
  std::vector<std::tuple<std::string, std::string, uint32_t>> entries;
};

TEST_F(FoundListTest, MergesOnlyTheSameFile) {
  const FILETIME t1{0x1111, 0x01D00000};
  // Each case starts from an empty list and makes its adds in order. In the second, both adds have
  // cluster 100, drive D and the ending ".doc" regardless of case, so they are one file. The
  // stored name has 12 characters and the new one 18, so the name is replaced, while the known
  // size 5000 stays.
  const std::vector<MergeCase> cases = {
      {"a lost first letter is replaced by the long name",
       {{"?EPORT.DOC", "D:\\", 100}, {"Report for May.doc", "D:\\", 100}},
       {{"Report for May.doc", "D:\\", 0}}},
      {"an 8.3 name is replaced by a longer one",
       {{"REPORT~1.DOC", "D:\\docs", 100, -1, -1, 5000}, {"Report for May.doc", "D:\\docs", 100}},
       {{"Report for May.doc", "D:\\docs", 5000}}},
      {"a 12-character name is not replaced by a shorter one",
       {{"REPORT~1.DOC", "D:\\docs", 100}, {"REPORT.DOC", "D:\\docs", 100}},
       {{"REPORT~1.DOC", "D:\\docs", 0}}},
      {"same record, equal names: the longer directory wins",
       {{"a.txt", "D:\\?\\", 200, 40, 3000}, {"a.txt", "D:\\docs\\old\\", 200, 40, -1}},
       {{"a.txt", "D:\\docs\\old\\", 0}}},
      {"a longer directory merged into one entry leaves the entries sharing its old one",
       {{"a.txt", "D:\\?\\", 200, 40, 3000}, {"b.txt", "D:\\?\\", 300, 41}, {"c.txt", "D:\\?\\", 400, 42},
        {"a.txt", "D:\\docs\\old\\", 200, 40, -1}},
       {{"a.txt", "D:\\docs\\old\\", 0}, {"b.txt", "D:\\?\\", 0}, {"c.txt", "D:\\?\\", 0}}},
      {"same record, equal names: a shorter directory does not replace",
       {{"a.txt", "D:\\docs\\old\\", 200, 40, -1}, {"a.txt", "D:\\?\\", 200, 40, 3000}},
       {{"a.txt", "D:\\docs\\old\\", 0}}},
      {"names differ: the directory stays",
       {{"AAAA.txt", "D:\\?\\", 200, 40}, {"BBBB.TXT", "D:\\docs\\old\\", 200, 40}},
       {{"AAAA.txt", "D:\\?\\", 0}}},
      {"different extensions sharing a first cluster are two files",
       {{"report.doc", "D:\\", 100}, {"report.xls", "D:\\", 100}},
       {{"report.doc", "D:\\", 0}, {"report.xls", "D:\\", 0}}},
      {"another drive is another file",
       {{"report.doc", "C:\\", 100}, {"report.doc", "D:\\", 100}},
       {{"report.doc", "C:\\", 0}, {"report.doc", "D:\\", 0}}},
      {"first cluster 0 is never merged",
       {{"a.txt", "D:\\", 0, 7}, {"a.txt", "D:\\", 0, 7}},
       {{"a.txt", "D:\\", 0}, {"a.txt", "D:\\", 0}}},
      {"first cluster -1 is never merged",
       {{"a.txt", "D:\\", -1, 7}, {"a.txt", "D:\\", -1, 7}},
       {{"a.txt", "D:\\", 0}, {"a.txt", "D:\\", 0}}},
      {"an earlier entry with first cluster -1 is found by its record number",
       {{"?.txt", "D:\\", -1, 7}, {"a.txt", "D:\\", 55, 7}},
       {{"a.txt", "D:\\", 0}}},
      {"record number 0 is no candidate",
       {{"?.txt", "D:\\", 10, 0}, {"a.txt", "D:\\", 55, 0}},
       {{"?.txt", "D:\\", 0}, {"a.txt", "D:\\", 0}}},
      {"a candidate by MFT cluster",
       {{"?.txt", "D:\\?\\", 10, -1, 900}, {"b.txt", "D:\\?\\", 20, -1, 900}},
       {{"b.txt", "D:\\?\\", 0}}},
      {"the extension compares ignoring case",
       {{"?EPORT.doc", "D:\\", 100}, {"Report for May.DOC", "D:\\", 100}},
       {{"Report for May.DOC", "D:\\", 0}}},
      {"the first matching entry takes the merge",
       {{"x.doc", "D:\\", 5, 9}, {"?.doc", "D:\\", 100}, {"?.doc", "D:\\", 100, 9}},
       {{"x.doc", "D:\\", 0}, {"?.doc", "D:\\", 0}}},
      {"size and time are filled in when missing",
       {{"a.txt", "D:\\", 100}, {"a.txt", "D:\\", 100, -1, -1, 77, t1}},
       {{"a.txt", "D:\\", 77}}},
      {"a known size is kept",
       {{"a.txt", "D:\\", 100, -1, -1, 10}, {"a.txt", "D:\\", 100, -1, -1, 77}},
       {{"a.txt", "D:\\", 10}}},
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share cluster 100 and drive D, so entries left from one case would take the merges
    // of the next.
    EmptyFoundFileList(foundFileList, nullptr);
    for (const Add& a : c.adds) Do(a);
    // The size must be right before the columns are read, as an index past the end throws.
    ASSERT_EQ(foundFileList.size(), c.entries.size());
    for (size_t i = 0; i < c.entries.size(); ++i) {
      EXPECT_EQ(foundFileList.fileNameArray[i], std::get<0>(c.entries[i]));
      EXPECT_EQ(foundFileList.fileDirArray[i], std::get<1>(c.entries[i]));
      EXPECT_EQ(foundFileList.fileSizeArray[i], std::get<2>(c.entries[i]));
    }
  }
}

struct SharedCase {
  const char* what;
  std::vector<Add> adds;
  // The entries expected afterwards: name, condition.
  std::vector<std::pair<std::string, Condition>> entries;
};

// Delete A, write B into its clusters, delete B: two entries of the file
// system (two MFT records, two FAT directory slots) at one cluster are two
// files, and the older lost its clusters.
TEST_F(FoundListTest, EntriesThatSharedClustersAreTwoFilesAndTheOlderIsOverwritten) {
  const FILETIME older{0, 0x01D00000};
  const FILETIME newer{0, 0x01D10000};
  const FILETIME newest{0, 0x01D20000};
  const Condition G = Condition::Good, P = Condition::Poor, H = Condition::Hopeless;
  const std::vector<SharedCase> cases = {
      {"two FAT slots, the older no longer: it is hopeless",
       {{"PHOTO1.JPG", "D:\\DCIM", 50, -1, -1, 3000, older, G, 0, 1000},
        {"PHOTO2.JPG", "D:\\DCIM", 50, -1, -1, 5000, newer, G, 0, 1001}},
       {{"PHOTO1.JPG", H}, {"PHOTO2.JPG", G}}},
      {"the older is longer: its tail may be its own, poor",
       {{"PHOTO1.JPG", "D:\\DCIM", 50, -1, -1, 9000, older, G, 0, 1000},
        {"PHOTO2.JPG", "D:\\DCIM", 50, -1, -1, 5000, newer, G, 0, 1001}},
       {{"PHOTO1.JPG", P}, {"PHOTO2.JPG", G}}},
      {"the older met after the newer is rated all the same",
       {{"PHOTO2.JPG", "D:\\DCIM", 50, -1, -1, 5000, newer, G, 0, 1001},
        {"PHOTO1.JPG", "D:\\DCIM", 50, -1, -1, 3000, older, G, 0, 1000}},
       {{"PHOTO2.JPG", G}, {"PHOTO1.JPG", H}}},
      {"two MFT records at one cluster: two files",
       {{"a.doc", "D:\\", 70, 40, -1, 100, older, G}, {"b.doc", "D:\\docs\\", 70, 41, -1, 100, newer, G}},
       {{"a.doc", H}, {"b.doc", G}}},
      {"one record met twice is one file",
       {{"a.doc", "D:\\?\\", 70, 40, 900, 100, older, G}, {"a.doc", "D:\\docs\\", 70, 40, 901, 100, older, G}},
       {{"a.doc", G}}},
      {"one FAT slot met twice is one file, the long name kept",
       {{"?HOTO1.JPG", "D:\\?", 50, -1, -1, 3000, older, G, 0, 1000},
        {"holiday photo.jpg", "D:\\?\\DCIM", 50, -1, -1, 3000, older, G, 0, 1000}},
       {{"holiday photo.jpg", G}}},
      {"a picture start (no identity) merges with the entry it starts",
       {{"PHOTO1.JPG", "D:\\DCIM", 50, -1, -1, 3000, older, G, 0, 1000}, {"~.jpg", "D:\\?", 50}},
       {{"PHOTO1.JPG", G}}},
      {"equal times tell nothing",
       {{"PHOTO1.JPG", "D:\\DCIM", 50, -1, -1, 3000, older, G, 0, 1000},
        {"PHOTO2.JPG", "D:\\DCIM", 50, -1, -1, 5000, older, G, 0, 1001}},
       {{"PHOTO1.JPG", G}, {"PHOTO2.JPG", G}}},
      {"a newer entry rates every entry of the newest time before it",
       {{"PHOTO1.JPG", "D:\\DCIM", 50, -1, -1, 3000, newer, G, 0, 1000},
        {"PHOTO2.JPG", "D:\\DCIM", 50, -1, -1, 3000, newer, G, 0, 1001},
        {"PHOTO3.JPG", "D:\\DCIM", 50, -1, -1, 3000, newest, G, 0, 1002}},
       {{"PHOTO1.JPG", H}, {"PHOTO2.JPG", H}, {"PHOTO3.JPG", G}}},
      {"a poor entry turns hopeless when the newer file covers it",
       {{"PHOTO1.JPG", "D:\\DCIM", 50, -1, -1, 3000, older, P, 0, 1000},
        {"PHOTO2.JPG", "D:\\DCIM", 50, -1, -1, 5000, newer, G, 0, 1001}},
       {{"PHOTO1.JPG", H}, {"PHOTO2.JPG", G}}},
      {"a damaged entry stays damaged",
       {{"PHOTO1.JPG", "D:\\DCIM", 50, -1, -1, 3000, older, Condition::Damaged, 0, 1000},
        {"PHOTO2.JPG", "D:\\DCIM", 50, -1, -1, 5000, newer, G, 0, 1001}},
       {{"PHOTO1.JPG", Condition::Damaged}, {"PHOTO2.JPG", G}}},
      {"other clusters are not compared",
       {{"PHOTO1.JPG", "D:\\DCIM", 50, -1, -1, 3000, older, G, 0, 1000},
        {"PHOTO2.JPG", "D:\\DCIM", 51, -1, -1, 5000, newer, G, 0, 1001}},
       {{"PHOTO1.JPG", G}, {"PHOTO2.JPG", G}}},
  };
  for (const SharedCase& c : cases) {
    SCOPED_TRACE(c.what);
    EmptyFoundFileList(foundFileList, nullptr);
    for (const Add& a : c.adds) Do(a);
    ASSERT_EQ(foundFileList.size(), c.entries.size());
    for (size_t i = 0; i < c.entries.size(); ++i) {
      EXPECT_EQ(foundFileList.fileNameArray[i], c.entries[i].first);
      EXPECT_EQ(foundFileList.conditionArray[i], c.entries[i].second);
    }
  }
}

// The row whose condition an append changed is drawn again.
TEST_F(FoundListTest, AnOverwrittenEntryIsRedrawn) {
  Do({"PHOTO1.JPG", "D:\\DCIM", 50, -1, -1, 3000, FILETIME{0, 1}, Condition::Good, 0, 1000});
  RecordingObserver observer;
  EXPECT_EQ(Do({"PHOTO2.JPG", "D:\\DCIM", 50, -1, -1, 5000, FILETIME{0, 2}, Condition::Good, 0, 1001}, &observer), 1);
  const std::vector<ObserverCall> expected = {
      {ObserverCall::kCount, 2, kAppendFlags}, {ObserverCall::kUpdate, 1, 0}, {ObserverCall::kUpdate, 0, 0}};
  EXPECT_EQ(observer.calls, expected);
}

TEST_F(FoundListTest, MergeKeepsConditionAttributesAndNumbers) {
  // FILETIME is initialised low half first: 5 is the low part and 6 the high part, as the last two
  // checks expect.
  const FILETIME t{5, 6};
  Do({"?EPORT.DOC", "D:\\", 100, 12, 300, 0, {}, Condition::Poor, 0x20});
  // Found by first cluster 100 and also by record number 12. Only the name, the size and the time
  // are taken over, because the first add had a lost letter, size 0 and no time. The better
  // condition, the other attributes and MFT cluster 400 are dropped.
  Do({"Report for May.doc", "D:\\", 100, 12, 400, 900, t, Condition::Excellent, 0x01});
  ASSERT_EQ(foundFileList.size(), 1u);
  EXPECT_EQ(foundFileList.conditionArray[0], Condition::Poor);
  EXPECT_EQ(foundFileList.fileAttrArray[0], 0x20u);
  EXPECT_EQ(foundFileList.mftNumArray[0], 12);
  EXPECT_EQ(foundFileList.mftClusterArray[0], 300);
  EXPECT_EQ(foundFileList.firstClusterArray[0], 100);
  EXPECT_EQ(foundFileList.fileSizeArray[0], 900u);
  EXPECT_EQ(foundFileList.fileTimeHighArray[0], 6u);
  EXPECT_EQ(foundFileList.fileTimeLowArray[0], 5u);
}

TEST_F(FoundListTest, AppendStoresEveryColumnAndTellsTheControl) {
  RecordingObserver observer;
  const FILETIME t{0xAABBCCDD, 0x01D2};
  EXPECT_EQ(Do({"a.jpg", "E:\\pics\\", 33, 17, 250, 4096, t, Condition::Excellent, 0x21}, &observer), 0);
  EXPECT_EQ(Do({"b.jpg", "E:\\pics\\", 34}, &observer), 1);
  ASSERT_EQ(foundFileList.size(), 2u);
  EXPECT_EQ(foundFileList.mftNumArray[0], 17);
  EXPECT_EQ(foundFileList.displayOrderArray[1], 1);
  EXPECT_EQ(foundFileList.mftClusterArray[0], 250);
  EXPECT_EQ(foundFileList.firstClusterArray[0], 33);
  EXPECT_EQ(foundFileList.fileNameArray[0], "a.jpg");
  EXPECT_EQ(foundFileList.fileDirArray[0], "E:\\pics\\");
  EXPECT_EQ(foundFileList.conditionArray[0], Condition::Excellent);
  EXPECT_EQ(foundFileList.fileTimeHighArray[0], 0x01D2u);
  EXPECT_EQ(foundFileList.fileTimeLowArray[0], 0xAABBCCDDu);
  EXPECT_EQ(foundFileList.fileSizeArray[0], 4096u);
  EXPECT_EQ(foundFileList.fileAttrArray[0], 0x21u);
  EXPECT_EQ(foundFileList.thumbIndexArray[0], 0);
  EXPECT_EQ(foundFileList.pictureWidthArray[0], 0);
  EXPECT_EQ(foundFileList.pictureHeightArray[0], 0);
  // Every append reports the new count first and then the row it filled. The control has to know
  // that a row exists before it is told to draw it.
  const std::vector<ObserverCall> expected = {{ObserverCall::kCount, 1, kAppendFlags},
                                              {ObserverCall::kUpdate, 0, 0},
                                              {ObserverCall::kCount, 2, kAppendFlags},
                                              {ObserverCall::kUpdate, 1, 0}};
  EXPECT_EQ(observer.calls, expected);
  // Two entries are stored, so index 2 is the first one past the end. The columns check their
  // index instead of reading beyond it.
  EXPECT_THROW(foundFileList.fileNameArray[2], std::out_of_range);
  EXPECT_THROW(foundFileList.displayOrderArray[2], std::out_of_range);
}

TEST_F(FoundListTest, MergeRedrawsEveryRowOnlyWhenSomethingChanged) {
  // The size is known from the start, which is why the later add with size 99 has nothing to give.
  // The time is left at zero, so the last add can still fill it in.
  Do({"?EPORT.DOC", "D:\\", 100, -1, -1, 10});
  Do({"other.txt", "D:\\", 200});
  RecordingObserver observer;
  const FILETIME t{1, 1};

  // The same facts again: nothing changes, nothing is drawn.
  EXPECT_EQ(Do({"?EPORT.DOC", "D:\\", 100, -1, -1, 10}, &observer), 0);
  EXPECT_TRUE(observer.calls.empty());
  // Same file, nothing to take over (a known size): no append, no redraw.
  EXPECT_EQ(Do({"?EPORT.DOC", "D:\\", 100, -1, -1, 99}, &observer), 0);
  EXPECT_TRUE(observer.calls.empty());
  // A time to take over: every row is redrawn, the count stays.
  EXPECT_EQ(Do({"?EPORT.DOC", "D:\\", 100, -1, -1, 10, t}, &observer), 0);
  // The observer is never cleared, so this single call also confirms that the two adds before it
  // sent nothing. The count is still 2, and flags 0 are what make the control redraw all rows.
  const std::vector<ObserverCall> expected = {{ObserverCall::kCount, 2, 0}};
  EXPECT_EQ(observer.calls, expected);
  EXPECT_EQ(foundFileList.size(), 2u);
}

TEST_F(FoundListTest, EmptyingResetsEverythingForTheNextScan) {
  Do({"a.txt", "D:\\", 100});
  Do({"b.txt", "D:\\", 101});
  // Leaves the display order at 1, 0. If emptying kept it, the appends of the second scan would
  // not find rows 0 and 1 in plain order below.
  std::swap(foundFileList.displayOrderArray[0], foundFileList.displayOrderArray[1]);  // a sort
  RecordingObserver observer;
  EmptyFoundFileList(foundFileList, &observer);
  const std::vector<ObserverCall> emptied = {{ObserverCall::kCount, 0, 0}};
  EXPECT_EQ(observer.calls, emptied);
  EXPECT_EQ(foundFileList.size(), 0u);
  EXPECT_EQ(foundFileList.fileNameArray.size(), 0u);
  EXPECT_EQ(foundFileList.pictureHeightArray.size(), 0u);
  EXPECT_TRUE(foundFileList.EntriesWithFirstCluster(100).empty());

  // The second scan's entries only; the indexes forgot the first scan's files.
  EXPECT_EQ(Do({"a.txt", "D:\\", 100}), 0);
  EXPECT_EQ(Do({"c.txt", "D:\\", 300}), 1);
  ASSERT_EQ(foundFileList.size(), 2u);
  EXPECT_EQ(foundFileList.displayOrderArray[0], 0);
  EXPECT_EQ(foundFileList.displayOrderArray[1], 1);
  // Exactly one item is expected. An index still holding the first scan's entry for cluster 100
  // would list it as well, or would take this add as a merge.
  EXPECT_EQ(foundFileList.EntriesWithFirstCluster(100), std::vector<int32_t>{0});
}

TEST_F(FoundListTest, PictureStepsRunForPictureRescueOnly) {
  int calls = 0;
  TestDoc().operation.pictureSteps = [&](ListObserver*, PictureStepFacts& f) {
    ++calls;
    EXPECT_EQ(f.file.firstCluster, 500);
    EXPECT_EQ(f.file.directory, "F:\\?");
    if (f.file.name == "?.jpg") f.file.name = "IMG_0001.jpg";
    f.file.size = 123456;
    f.file.condition = Condition::Damaged;
    f.width = 640;
    f.height = 480;
    f.thumbIndex = 3;
  };
  Do({"?.jpg", "F:\\?", 500}, nullptr, ScanMethod::PictureRescue);
  EXPECT_EQ(calls, 1);
  ASSERT_EQ(foundFileList.size(), 1u);
  EXPECT_EQ(foundFileList.fileNameArray[0], "IMG_0001.jpg");
  EXPECT_EQ(foundFileList.fileSizeArray[0], 123456u);
  EXPECT_EQ(foundFileList.conditionArray[0], Condition::Damaged);
  EXPECT_EQ(foundFileList.pictureWidthArray[0], 640);
  EXPECT_EQ(foundFileList.pictureHeightArray[0], 480);
  EXPECT_EQ(foundFileList.thumbIndexArray[0], 3);

  // A merge returns before the picture steps; another scan method never runs them.
  Do({"?.jpg", "F:\\?", 500}, nullptr, ScanMethod::PictureRescue);
  Do({"x.gif", "F:\\?", 600}, nullptr, ScanMethod::ClusterScan);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(foundFileList.pictureWidthArray[1], 0);
}

// ---- Running out of memory in the middle of an append ----

// Memory that fails one block: the `n`th asked for after FailAt(n); FailAt(0) fails none.
class FailingMemory : public std::pmr::memory_resource {
 public:
  void FailAt(int n) { countdown_ = n; }

 private:
  void* do_allocate(size_t bytes, size_t alignment) override {
    if (countdown_ > 0 && --countdown_ == 0) throw std::bad_alloc();
    return std::pmr::new_delete_resource()->allocate(bytes, alignment);
  }
  void do_deallocate(void* p, size_t bytes, size_t alignment) override {
    std::pmr::new_delete_resource()->deallocate(p, bytes, alignment);
  }
  bool do_is_equal(const memory_resource& other) const noexcept override { return this == &other; }

  int countdown_ = 0;
};

std::vector<FoundEntry> EntriesOf(const FoundFileList& list) {
  std::vector<FoundEntry> entries;
  for (size_t i = 0; i < list.size(); ++i) entries.push_back(list.Entry(i));
  return entries;
}

// Every column as long as the list.
void ExpectColumnsOfLength(const FoundFileList& list, size_t length) {
#define EXPECT_COLUMN_LENGTH(ColumnType, column, field) EXPECT_EQ(list.column.size(), length) << #column;
  QUORVEL_FOUND_FILE_COLUMNS(EXPECT_COLUMN_LENGTH)
#undef EXPECT_COLUMN_LENGTH
}

// Each append is tried with its first, second, third ... block refused
// until one succeeds, so that every column's growth (and the directory
// texts') fails once somewhere. After each failure the list must be exactly
// what it was; at the end the duplicate search must still find every file.
TEST(FoundListMemoryTest, AnAppendThatRunsOutOfMemoryLeavesTheListAsItWas) {
  // Enough entries that the one-byte drive column fills more than one block.
  constexpr int kFiles = 1100;
  auto fileNumber = [](int i) {
    FoundFile file;
    file.name = "file number " + std::to_string(i) + (i % 2 ? ".doc" : ".jpg");
    file.directory = "D:\\folder " + std::to_string(i / 7) + "\\";  // seven files to a folder
    file.drive = i % 5 ? 'D' : 'E';
    file.size = static_cast<uint64_t>(i) * 1000;
    file.attributes = 0x20;
    file.lastWrite = FILETIME{static_cast<uint32_t>(i), 0x01D0};
    file.condition = i % 3 ? Condition::Good : Condition::Poor;
    file.mftNum = 16 + i;
    file.mftCluster = i % 4 ? -1 : 5000 + i;
    file.firstCluster = 100 + 3 * i;
    return file;
  };
  FailingMemory memory;
  FoundFileList list(&memory);
  std::vector<FoundEntry> appended;
  int failures = 0;
  for (int i = 0; i < kFiles; ++i) {
    for (int n = 1;; ++n) {
      memory.FailAt(n);
      try {
        list.Append(fileNumber(i), i % 9, static_cast<uint16_t>(i), static_cast<uint16_t>(i + 1));
      } catch (const std::bad_alloc&) {
        ++failures;
        SCOPED_TRACE(testing::Message() << "file " << i << ", block " << n << " refused");
        ExpectColumnsOfLength(list, appended.size());
        ASSERT_EQ(EntriesOf(list), appended);
        continue;
      }
      memory.FailAt(0);
      break;
    }
    ASSERT_EQ(list.size(), appended.size() + 1);
    appended.push_back(list.Entry(appended.size()));
    ASSERT_EQ(appended.back().name, fileNumber(i).name);
  }
  // Each of the fifteen columns grew, and so failed, at least once.
  EXPECT_GE(failures, 15);
  ExpectColumnsOfLength(list, kFiles);
  for (int i = 0; i < kFiles; ++i) {
    ASSERT_EQ(list.FindSameFile(fileNumber(i)), i);
    ASSERT_EQ(list.EntriesWithFirstCluster(100 + 3 * i), std::vector<int32_t>{i});
  }
}

// ---- The indexed search against a plain pass over the list ----

// The list as the plain algorithm keeps it.
struct ReferenceEntry {
  int32_t mftNum, mftCluster, firstCluster;
  std::string name, dir;
  Condition condition;
  uint32_t high, low, size, attributes;
  int64_t identity;  // MFT record number above 0, else the FAT slot (tagged), else -1
  bool rated = false;  // takes part in the shared-cluster rating
};

int64_t ReferenceIdentity(const Add& a) {
  if (a.mftNum > 0) return a.mftNum;
  if (a.slot >= 0) return (int64_t{1} << 56) | a.slot;
  return -1;
}

// Counts UTF-8 characters rather than bytes by skipping continuation bytes, whose top two bits are
// 10. An "é" stored as C3 A9 counts once: C3 & C0 is C0, but A9 & C0 is 80.
size_t CharCount(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

std::string LastFourUpper(const std::string& s) {
  // Names in this test are ASCII.
  std::string tail = s.size() > 4 ? s.substr(s.size() - 4) : s;
  // "Report for May.doc" and "REPORT~1.DOC" both give ".DOC", and a name shorter than four
  // characters is compared whole. The cast to unsigned char is needed because toupper is undefined
  // for negative values other than EOF.
  for (char& c : tail) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return tail;
}

// Returns the entry the add went to, as the straightforward pass does it.
int32_t ReferenceAdd(std::vector<ReferenceEntry>& list, const Add& a) {
  // A record the cluster scan met twice (MFT cluster and number known) is
  // looked for also without a first cluster.
  if (a.firstCluster > 0 || (a.mftCluster > 0 && a.mftNum > 0)) {
    for (size_t i = 0; i < list.size(); ++i) {
      ReferenceEntry& e = list[i];
      const bool candidate = (e.firstCluster == a.firstCluster && a.firstCluster > 0) ||
                             (e.mftCluster == a.mftCluster && a.mftCluster > 0) ||
                             (e.mftNum == a.mftNum && a.mftNum > 0);
      if (!candidate) continue;
      // Two entries of the file system that both know which they are: the same one or two files.
      const int64_t identity = ReferenceIdentity(a);
      if (identity >= 0 && e.identity >= 0 && identity != e.identity) continue;
      // The drive: the directory's letter; an entry without a directory is on
      // the drive being scanned (this document's C:).
      const char d1 = e.dir.empty() ? 'C' : e.dir[0];
      const char d2 = a.dir.empty() ? 'C' : a.dir[0];
      if (d1 != d2 || LastFourUpper(e.name) != LastFourUpper(a.name)) continue;
      if (e.name == a.name && e.dir == a.dir && e.size == a.size && e.high == a.time.dwHighDateTime &&
          e.low == a.time.dwLowDateTime && e.mftNum == a.mftNum && e.mftCluster == a.mftCluster)
        return static_cast<int32_t>(i);
      if (e.name != a.name && e.name[0] == '?') e.name = a.name;
      if (e.name != a.name && CharCount(e.name) == 12 && CharCount(a.name) > 12) e.name = a.name;
      if (e.name == a.name && e.dir != a.dir && CharCount(e.dir) < CharCount(a.dir)) e.dir = a.dir;
      if (e.size == 0 && a.size > 0) e.size = a.size;
      if (e.high == 0 && e.low == 0 && (a.time.dwHighDateTime || a.time.dwLowDateTime)) {
        e.high = a.time.dwHighDateTime;
        e.low = a.time.dwLowDateTime;
      }
      return static_cast<int32_t>(i);
    }
  }
  list.push_back({a.mftNum, a.mftCluster, a.firstCluster, a.name, a.dir, a.condition, a.time.dwHighDateTime,
                  a.time.dwLowDateTime, a.size, a.attributes, ReferenceIdentity(a)});
  const size_t added = list.size() - 1;

  // Shared clusters: the new entry against the newest earlier entries with an
  // identity at its first cluster.
  ReferenceEntry& n = list[added];
  auto timeOf = [](const ReferenceEntry& e) { return uint64_t{e.high} << 32 | e.low; };
  auto rate = [](ReferenceEntry& older, const ReferenceEntry& newer) {
    if (older.identity == newer.identity) return;
    const Condition overwritten = older.size <= newer.size ? Condition::Hopeless : Condition::Poor;
    if (older.condition == Condition::Good || older.condition == Condition::Excellent ||
        (older.condition == Condition::Poor && overwritten == Condition::Hopeless))
      older.condition = overwritten;
  };
  // Entries without a time take no part (a later merge may give them one).
  n.rated = n.identity >= 0 && n.firstCluster > 0 && timeOf(n) != 0;
  if (n.rated) {
    std::vector<size_t> prior;
    for (size_t i = 0; i < added; ++i)
      if (list[i].rated && list[i].firstCluster == n.firstCluster) prior.push_back(i);
    if (!prior.empty()) {
      uint64_t newest = 0;
      for (size_t i : prior) newest = std::max(newest, timeOf(list[i]));
      if (timeOf(n) < newest) {
        for (size_t i : prior)
          if (timeOf(list[i]) == newest) {
            rate(n, list[i]);
            break;
          }
      } else if (timeOf(n) > newest) {
        for (size_t i : prior)
          if (timeOf(list[i]) == newest) rate(list[i], n);
      }
    }
  }
  return static_cast<int32_t>(added);
}

// Keys drawn from small ranges collide often; keys that mostly rise, as a scan
// of records by number or of FAT files by cluster gives them, leave the
// indexes unbuilt until a key comes back from far behind.
TEST_F(FoundListTest, IndexedSearchGivesTheSameListAsAPlainPass) {
  // Shared clusters and record numbers, lost first letters, 8.3 names, names
  // of equal endings, two drives, missing sizes and times.
  const std::vector<std::string> names = {"?EPORT.DOC",  "REPORT~1.DOC", "Report for May.doc", "report.doc",
                                          "?.jpg",       "IMG_0001.JPG", "holiday picture.jpg", "a.txt",
                                          "B.TXT",       "?OTES.TXT",    "NOTESABC.TXT", "notes of the day.txt",
                                          "x",           "ab"};
  const std::vector<std::string> dirs = {"D:\\", "D:\\docs\\", "D:\\docs\\old\\", "D:\\?", "C:\\", "C:\\tmp\\", ""};
  enum class Keys { Random, MostlyRising };
  for (Keys keys : {Keys::Random, Keys::MostlyRising}) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
      SCOPED_TRACE(testing::Message() << (keys == Keys::Random ? "random keys" : "mostly rising keys") << ", seed "
                                      << seed);
      std::mt19937 rng(seed);
      auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
      // A key near `step` (or now and then one from long before), or one of a small range.
      auto key = [&](int step, int range) {
        if (keys == Keys::Random) return pick(1, range);
        return pick(0, 60) == 0 ? pick(1, step / 4 + 1) : step / 4 + pick(0, 2);
      };
      EmptyFoundFileList(foundFileList, nullptr);
      std::vector<ReferenceEntry> reference;
      for (int step = 0; step < 1500; ++step) {
        Add a;
        a.name = names[pick(0, static_cast<int>(names.size()) - 1)];
        a.dir = dirs[pick(0, static_cast<int>(dirs.size()) - 1)];
        a.firstCluster = pick(0, 40) == 0 ? -1 : key(step, 40);
        a.mftNum = pick(0, 3) == 0 ? -1 : key(step, 25);
        a.mftCluster = pick(0, 2) == 0 ? key(step, 15) : -1;
        a.size = static_cast<uint32_t>(pick(0, 2) * 1000);
        a.time = pick(0, 1) ? FILETIME{static_cast<uint32_t>(pick(1, 3)), 7} : FILETIME{};
        a.condition = pick(0, 1) ? Condition::Good : Condition::Poor;
        a.attributes = static_cast<uint32_t>(pick(0, 0x27));
        // FAT entries know their directory slot; NTFS records their number.
        a.slot = a.mftNum < 0 && pick(0, 1) ? key(step, 30) : -1;
        const int32_t expectedItem = ReferenceAdd(reference, a);
        ASSERT_EQ(Do(a), expectedItem) << "step " << step;
      }
      ASSERT_EQ(foundFileList.size(), reference.size());
      for (size_t i = 0; i < reference.size(); ++i) {
        const ReferenceEntry& e = reference[i];
        ASSERT_EQ(foundFileList.fileNameArray[i], e.name) << i;
        ASSERT_EQ(foundFileList.fileDirArray[i], e.dir) << i;
        ASSERT_EQ(foundFileList.fileSizeArray[i], e.size) << i;
        ASSERT_EQ(foundFileList.fileTimeHighArray[i], e.high) << i;
        ASSERT_EQ(foundFileList.fileTimeLowArray[i], e.low) << i;
        ASSERT_EQ(foundFileList.mftNumArray[i], e.mftNum) << i;
        ASSERT_EQ(foundFileList.mftClusterArray[i], e.mftCluster) << i;
        ASSERT_EQ(foundFileList.firstClusterArray[i], e.firstCluster) << i;
        ASSERT_EQ(foundFileList.conditionArray[i], e.condition) << i;
        ASSERT_EQ(foundFileList.fileAttrArray[i], e.attributes) << i;
        ASSERT_EQ(foundFileList.displayOrderArray[i], static_cast<int32_t>(i));
      }
      // The run must have merged and appended both, or it proves little.
      EXPECT_LT(reference.size(), 1500u);
      EXPECT_GT(reference.size(), 300u);
    }
  }
}

}  // namespace
