// Sorting the list view's rows: header clicks, the orders of each column, and
// the fast comparisons checked against plain ones over random lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cwctype>
#include <random>
#include <string>
#include <vector>

#include "listview/list_sort.h"
#include "scan/orvane_doc.h"

namespace {

// Checks that sorting rearranges only the display order, a list of entry numbers, while the
// entries stay where they were added. ListSort remembers the column and direction between header
// clicks and starts the sort; SortRows does one sort in a given direction. The small sample has
// orders that can be checked by hand, and the last test compares thousands of random entries with
// a plain stable sort. Sorting starts from the current row order, so earlier sorts decide how
// equal keys are placed.
struct Row {
  std::string name;
  std::string dir;
  uint32_t size;
  uint64_t time;
  Condition condition;
  int32_t mft;
  int32_t firstCluster;
};

class ListSortTest : public ::testing::Test {
 protected:
  void Add(const Row& r) {
    // First clusters of 0 or less are never merged; larger ones are unique here.
    FoundFile file;
    file.name = r.name;
    file.directory = r.dir;
    file.size = r.size;
    file.attributes = 0x20;
    file.lastWrite = U64ToFileTime(r.time);
    file.condition = r.condition;
    file.mftNum = r.mft;
    file.firstCluster = r.firstCluster;
    AddFoundFile(doc_, nullptr, std::move(file));
  }

  // The names in row order.
  std::vector<std::string> Names() const {
    // Goes through displayOrderArray, so it gives what the user would see from top to bottom, not
    // the order of adding.
    std::vector<std::string> names;
    for (int32_t e : list_.displayOrderArray) names.push_back(list_.fileNameArray[e]);
    return names;
  }

  COrvaneDoc doc_;
  // Not const, since sorting rewrites the display order inside it.
  FoundFileList& list_ = doc_.foundFileList;

  // The values are chosen for ties and extremes: two names equal up to the extension except for
  // case, two directories differing only in case, and -1 beside 0 in the cluster column.
  void AddSample() {
    Add({"banana.txt", "C:\\b\\", 3000, 300, Condition::Good, 40, 500});
    Add({"Apple.doc", "C:\\a\\", 10, 100, Condition::Poor, -1, -1});
    Add({"cherry.jpg", "C:\\A\\", 2000000, 200, Condition::Excellent, 16, 0});
    Add({"apple.TXT", "C:\\c\\", 0, 0, Condition::Hopeless, 17, 7});
  }
};

TEST_F(ListSortTest, HeaderClicksFollowTheColumnsFirstOrderThenReverse) {
  AddSample();
  ListSort sort;
  struct Click {
    int column;
    std::vector<std::string> rows;
    bool ascending;
  };
  // One continuous session: each click starts from the rows the previous one left, so moving a
  // step changes later results. In the last one, cherry.jpg precedes Apple.doc in equal
  // directories because the first cluster sort had put it higher.
  const Click clicks[] = {
      {kColumnName, {"Apple.doc", "apple.TXT", "banana.txt", "cherry.jpg"}, true},
      {kColumnName, {"cherry.jpg", "banana.txt", "apple.TXT", "Apple.doc"}, false},
      {kColumnSize, {"apple.TXT", "Apple.doc", "banana.txt", "cherry.jpg"}, true},
      {kColumnSize, {"cherry.jpg", "banana.txt", "Apple.doc", "apple.TXT"}, false},
      // A new column starts from its first-click order whatever the last one was.
      {kColumnName, {"Apple.doc", "apple.TXT", "banana.txt", "cherry.jpg"}, true},
      // Times: newest first, then oldest first.
      {kColumnModified, {"banana.txt", "cherry.jpg", "Apple.doc", "apple.TXT"}, false},
      {kColumnModified, {"apple.TXT", "Apple.doc", "cherry.jpg", "banana.txt"}, true},
      // Conditions by character code.
      {kColumnCondition, {"cherry.jpg", "banana.txt", "apple.TXT", "Apple.doc"}, true},
      // MFT numbers unsigned: no record (-1) is the largest.
      {kColumnMft, {"cherry.jpg", "apple.TXT", "banana.txt", "Apple.doc"}, true},
      {kColumnFirstCluster, {"cherry.jpg", "apple.TXT", "banana.txt", "Apple.doc"}, true},
      // Directories without regard to case; equal ones keep the order they had.
      {kColumnDirectory, {"cherry.jpg", "Apple.doc", "banana.txt", "apple.TXT"}, true},
  };
  for (const Click& click : clicks) {
    EXPECT_TRUE(sort.HeaderClick(list_, click.column));
    EXPECT_EQ(Names(), click.rows) << "column " << click.column;
    EXPECT_EQ(sort.Ascending(), click.ascending) << "column " << click.column;
    EXPECT_EQ(sort.sortColumn(), click.column);
  }
  // The entries themselves never move.
  EXPECT_EQ(list_.fileNameArray[0], "banana.txt");
  EXPECT_EQ(list_.fileNameArray[3], "apple.TXT");
}

TEST_F(ListSortTest, EmptyListChangesOnlyTheState) {
  ListSort sort;
  // False means there were no rows to sort, yet the click still counts for column and direction.
  EXPECT_FALSE(sort.HeaderClick(list_, kColumnSize));
  EXPECT_EQ(sort.sortColumn(), kColumnSize);
  EXPECT_TRUE(sort.sortFlag());
  EXPECT_FALSE(sort.HeaderClick(list_, kColumnSize));
  EXPECT_FALSE(sort.sortFlag());
  // The state survives a new scan: the next click on the column reverses again.
  AddSample();
  // Third click on the same column: the flag went true, false and now true again, so the sizes
  // rise from 0.
  EXPECT_TRUE(sort.HeaderClick(list_, kColumnSize));
  EXPECT_TRUE(sort.sortFlag());
  EXPECT_EQ(Names(), (std::vector<std::string>{"apple.TXT", "Apple.doc", "banana.txt", "cherry.jpg"}));
}

TEST_F(ListSortTest, OtherColumnsLeaveTheRowsAlone) {
  AddSample();
  ListSort sort;
  // Sorting first makes the rows differ from the order of adding, so a click that reset them would
  // be noticed.
  sort.HeaderClick(list_, kColumnSize);
  const std::vector<std::string> before = Names();
  // Covers a negative column, the first one past the end and one far beyond. int{} gives the three
  // elements the single type a braced list needs.
  for (int column : {-1, int{kListColumnCount}, 99}) {
    sort.HeaderClick(list_, column);
    EXPECT_EQ(Names(), before) << column;
  }
}

TEST_F(ListSortTest, EntriesAddedAfterASortFollowInTheOrderFound) {
  AddSample();
  ListSort sort;
  sort.HeaderClick(list_, kColumnName);
  Add({"aaa.txt", "C:\\", 1, 1, Condition::Good, 50, 900});
  // By name it would come first; it is last because adding appends a row without sorting again.
  EXPECT_EQ(Names().back(), "aaa.txt");
  sort.HeaderClick(list_, kColumnName);  // reversed: Z to A
  // Last again, but now by sorting: from Z to A, aaa.txt comes after both apples.
  EXPECT_EQ(Names().back(), "aaa.txt");
}

TEST_F(ListSortTest, LettersBeyondAsciiFoldInTheUsersLocale) {
  // Copied into a string because a later setlocale call may overwrite the text returned. The
  // locale belongs to the whole process, so each path that changed it puts it back.
  const std::string previous = std::setlocale(LC_CTYPE, nullptr);
  if (!std::setlocale(LC_CTYPE, "C.UTF-8")) GTEST_SKIP() << "no C.UTF-8 locale";
  // A locale can exist without folding accented letters, and the expected order depends on that
  // folding.
  if (std::towlower(L'\u00C9') != L'\u00E9') {
    std::setlocale(LC_CTYPE, previous.c_str());
    GTEST_SKIP() << "the locale does not fold accented letters";
  }
  Add({"\u00C9T\u00C9.txt", "C:\\", 1, 1, Condition::Good, 20, 10});    // ÉTÉ.txt
  Add({"zebra.txt", "C:\\", 1, 1, Condition::Good, 21, 11});
  Add({"\u00E9t\u00E9.doc", "C:\\", 1, 1, Condition::Good, 22, 12});    // été.doc
  Add({"Eagle.txt", "C:\\", 1, 1, Condition::Good, 23, 13});
  Add({"bad\xFFname", "C:\\", 1, 1, Condition::Good, 24, 14});         // a malformed byte sorts by its value
  ListSort sort;
  sort.HeaderClick(list_, kColumnName);
  std::setlocale(LC_CTYPE, previous.c_str());
  EXPECT_EQ(Names(), (std::vector<std::string>{"bad\xFFname", "Eagle.txt", "zebra.txt", "\u00E9t\u00E9.doc",
                                               "\u00C9T\u00C9.txt"}));
}

// Random lists against the plain column comparison, one column and
// direction at a time, starting from a shuffled order so that the stability
// of equal keys is checked too.
TEST_F(ListSortTest, MatchesPlainComparisonsOnRandomLists) {
  // A fixed seed keeps the list the same from run to run, so a failure can be repeated.
  std::mt19937 random(1234);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  // Several pieces share their first eight characters, so a comparison that stopped there would
  // call them equal. The underscore (95) lies between Z (90) and a (97), so folding to upper case
  // instead of lower would put it on the other side of the letters.
  const char* pieces[] = {"a", "A", "ab", "AB", "abcdefgh", "ABCDEFGH", "abcdefghi", "abcdefgh~", "x", "_", "0", "Zz"};
  const Condition conditions[] = {Condition::Good,     Condition::Poor,    Condition::Excellent,
                                  Condition::Hopeless, Condition::Damaged, Condition::Directory};
  for (int i = 0; i < 3000; ++i) {
    std::string name = std::string(pieces[pick(12)]) + pieces[pick(12)];
    // One size in five lies near the top of 32 bits, where a signed comparison would go wrong; the
    // rest are below 50 and often tie. Times below 40 go into either the low or the high half, so
    // 1 in the high half must beat 39 in the low. First clusters of 1000 + i never repeat, so no
    // entries are merged.
    Add({name, std::string("C:\\") + pieces[pick(12)] + "\\", static_cast<uint32_t>(pick(5) == 0 ? 0xFFFFFFF0u + pick(9) : pick(50)),
         static_cast<uint64_t>(pick(40)) << (pick(2) * 32), conditions[pick(6)], pick(4) == 0 ? -1 : pick(60),
         pick(4) == 0 ? -1 : 1000 + i});
  }
  const FoundFileList& list = list_;
  auto folded = [](std::string s) {
    // The cast matters: tolower is undefined for a negative char.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  // Makes each column a string whose plain order is the wanted order. Numbers are padded with
  // zeros to a fixed width, so 9 sorts before 50, and -1 read as unsigned becomes 4294967295, the
  // largest.
  auto key = [&](int column, int32_t e) -> std::string {
    const size_t i = static_cast<size_t>(e);
    char buffer[32];
    switch (column) {
      case kColumnName: return folded(list.fileNameArray[i]);
      case kColumnDirectory: return folded(list.fileDirArray[i]);
      case kColumnCondition: return ConditionText(list.conditionArray[i]);
      case kColumnSize: std::snprintf(buffer, sizeof buffer, "%020llu", static_cast<unsigned long long>(list.fileSizeArray[i])); return buffer;
      case kColumnModified:
        // The high half comes first, ten digits each, which covers any 32-bit value and makes the
        // pair sort as one 64-bit time.
        std::snprintf(buffer, sizeof buffer, "%010u%010u", list.fileTimeHighArray[i], list.fileTimeLowArray[i]);
        return buffer;
      case kColumnMft: std::snprintf(buffer, sizeof buffer, "%010u", static_cast<uint32_t>(list.mftNumArray[i])); return buffer;
      default: std::snprintf(buffer, sizeof buffer, "%010u", static_cast<uint32_t>(list.firstClusterArray[i])); return buffer;
    }
  };
  for (int column = 0; column < kListColumnCount; ++column) {
    for (bool ascending : {true, false}) {
      std::vector<int32_t> start(list.size());
      for (size_t i = 0; i < start.size(); ++i) start[i] = static_cast<int32_t>(i);
      std::shuffle(start.begin(), start.end(), random);
      // Both the tested sort and the expected one must start from this same shuffle, or equal keys
      // would come out differently.
      std::copy(start.begin(), start.end(), list_.displayOrderArray.begin());
      std::vector<int32_t> expected = start;
      std::stable_sort(expected.begin(), expected.end(), [&](int32_t a, int32_t b) {
        // Descending swaps the two sides instead of reversing the ascending result. Entries with
        // equal keys that start as 3, 1 therefore stay 3, 1 in both directions.
        return ascending ? key(column, a) < key(column, b) : key(column, b) < key(column, a);
      });
      SortRows(list_, column, ascending);
      const std::vector<int32_t> rows(list.displayOrderArray.begin(), list.displayOrderArray.end());
      EXPECT_EQ(rows, expected) << "column " << column << (ascending ? " ascending" : " descending");
    }
  }
}

}  // namespace
