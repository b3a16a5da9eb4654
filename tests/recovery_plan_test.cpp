// The plan of a recovery command, decided from the selection alone: the flow,
// the notes before the destination, which rows are tried and why the others
// are not, the single flow's questions and the names the files get.
#include "recover/recovery_plan.h"

#include <gtest/gtest.h>

#include "recover_test_support.h"
#include "resources/strings.h"

using namespace recover_test;

namespace {

// One found file as the tables below spell it. The fields follow the order of AddEntry's arguments
// up to the condition; attributes and time keep that helper's defaults.
struct Row {
  std::string name;
  std::string directory;
  uint32_t size;
  // Places the data might be found from. A file counts as locatable when at least one leads
  // somewhere; -1, 0 and 1 all stand for nowhere in these rows.
  int32_t mft, recordCluster, firstCluster;
  Condition condition;
};

const Row kGood{"a.txt", "D:\\docs\\", 700, -1, -1, 100, Condition::Good};
const Row kGood2{"b.txt", "D:\\", 1500, 40, -1, 200, Condition::Poor};
// Cluster 300 does locate this data, so only the condition can get the row skipped.
const Row kHopeless{"c.txt", "D:\\", 900, -1, -1, 300, Condition::Hopeless};
// Only the condition marks this as a directory, since AddEntry still gives it the default
// attributes 0x20.
const Row kDirectory{"OLD", "D:\\", 0, -1, -1, 64, Condition::Directory};
// Both the name's first letter and part of the path are lost, yet the notes before the destination
// speak of the letter only.
const Row kLost{"?ETTER.DOC", "D:\\?\\mail\\", 1100, -1, -1, 120, Condition::Good};
const Row kNowhere{"nowhere.bin", "D:\\", 512, -1, -1, 0, Condition::Good};  // nothing locates its data
// Located by nothing, like kNowhere, but with no bytes to find it is still tried: it adds one to
// the tried count and 0 to the bytes.
const Row kEmptyNowhere{"empty.txt", "D:\\", 0, -1, -1, 0, Condition::Excellent};
const Row kOnlyRecordOne{"one.bin", "D:\\", 10, 1, 1, 1, Condition::Good};  // 1 locates nothing either

using Skip = std::optional<NotRecoveredReason>;

}  // namespace

// Each case puts its rows in a fresh document, selects all of them and compares the whole plan. No
// volume is attached, because the plan depends only on the list, the scan method and the
// selection.
TEST(RecoveryPlan, SelectionsTable) {
  struct Case {
    const char* what;
    ScanMethod scanMethod;
    std::vector<Row> rows;
    RecoveryFlow flow;
    // Directories are not counted: two hopeless files and a directory give 2, and a directory
    // beside one file still leads to the single flow.
    int32_t fileCount;
    // Compared in order, so the note on lost data has to come before the one on lost names.
    std::vector<StringId> notes;
    // Needs one element per row, since the check loop indexes it by row. An empty value does not
    // mean the row is tried: directories have it too, and so does the single flow, even for a
    // hopeless file.
    std::vector<Skip> skips;  // per row
    int32_t triedCount;
    // Sum of the sizes of the tried rows: kGood and kGood2 give 700 + 1500 = 2200, and a hopeless
    // file between them adds nothing. It stays 0 in the single flow.
    uint64_t triedBytes;
  } cases[] = {
      {"nothing but directories", ScanMethod::DeletedFiles, {kDirectory, kDirectory}, RecoveryFlow::NothingSelected, 0,
       {}, {Skip(), Skip()}, 0, 0},
      {"nothing at all", ScanMethod::DeletedFiles, {}, RecoveryFlow::NothingSelected, 0, {}, {}, 0, 0},
      {"one file and a directory", ScanMethod::DeletedFiles, {kDirectory, kGood}, RecoveryFlow::OneFile, 1, {},
       {Skip(), Skip()}, 0, 0},
      {"one hopeless file is still asked about", ScanMethod::DeletedFiles, {kHopeless}, RecoveryFlow::OneFile, 1, {},
       {Skip()}, 0, 0},
      {"two good files", ScanMethod::DeletedFiles, {kGood, kGood2}, RecoveryFlow::SeveralFiles, 2, {},
       {Skip(), Skip()}, 2, 2200},
      {"a hopeless one among them", ScanMethod::DeletedFiles, {kGood, kHopeless, kGood2}, RecoveryFlow::SeveralFiles,
       3, {IDS_SOME_DATA_LOST}, {Skip(), NotRecoveredReason::Hopeless, Skip()}, 2, 2200},
      {"every file hopeless", ScanMethod::DeletedFiles, {kHopeless, kHopeless, kDirectory},
       RecoveryFlow::EveryFileHopeless, 2, {IDS_SOME_DATA_LOST}, {NotRecoveredReason::Hopeless,
       NotRecoveredReason::Hopeless, Skip()}, 0, 0},
      {"some first letters lost", ScanMethod::DeletedFiles, {kLost, kGood}, RecoveryFlow::SeveralFiles, 2,
       {IDS_SOME_FIRST_LETTERS_LOST}, {Skip(), Skip()}, 2, 1800},
      {"every first letter lost", ScanMethod::DeletedFiles, {kLost, kLost}, RecoveryFlow::SeveralFiles, 2,
       {IDS_ALL_FIRST_LETTERS_LOST}, {Skip(), Skip()}, 2, 2200},
      {"a lost letter in a cluster scan", ScanMethod::ClusterScan, {kLost, kGood}, RecoveryFlow::SeveralFiles, 2,
       {IDS_NAMES_LOST}, {Skip(), Skip()}, 2, 1800},
      {"hopeless and lost letters in a picture rescue", ScanMethod::PictureRescue, {kHopeless, kLost, kGood},
       RecoveryFlow::SeveralFiles, 3, {IDS_SOME_DATA_LOST, IDS_NAMES_LOST},
       {NotRecoveredReason::Hopeless, Skip(), Skip()}, 2, 1800},
      {"nothing locates a file's data", ScanMethod::DeletedFiles, {kGood, kNowhere, kEmptyNowhere, kOnlyRecordOne},
       RecoveryFlow::SeveralFiles, 4, {},
       {Skip(), NotRecoveredReason::NothingLocatesData, Skip(), NotRecoveredReason::NothingLocatesData}, 2, 700},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    COrvaneDoc doc;
    std::vector<int32_t> selected;
    // The same Row may appear twice in a case; each gets its own list entry and item number.
    for (const Row& r : c.rows)
      selected.push_back(AddEntry(doc, r.name, r.directory, r.size, r.mft, r.recordCluster, r.firstCluster, r.condition));
    const RecoveryPlan plan = PlanRecovery(doc.foundFileList, c.scanMethod, selected);
    EXPECT_EQ(plan.flow, c.flow);
    EXPECT_EQ(plan.fileCount, c.fileCount);
    EXPECT_EQ(plan.notes, c.notes);
    // Stops the test here on a mismatch, because the loop below would otherwise read past the end
    // of plan.rows.
    ASSERT_EQ(plan.rows.size(), c.rows.size());
    for (size_t i = 0; i < c.rows.size(); ++i) {
      SCOPED_TRACE("row " + std::to_string(i));
      EXPECT_EQ(plan.rows[i].itemNum, selected[i]);
      EXPECT_EQ(plan.rows[i].skip, c.skips[i]);
      // AddEntry takes the drive from the directory's first character, which is D in all the rows
      // above.
      EXPECT_EQ(plan.rows[i].drive, 'D');
      // Only the single flow asks a question per row.
      EXPECT_EQ(plan.rows[i].question.empty(), c.flow != RecoveryFlow::OneFile);
    }
    EXPECT_EQ(plan.triedCount, c.triedCount);
    EXPECT_EQ(plan.triedBytes, c.triedBytes);
  }
}

// Plans one file at a time, which selects the single flow and so fills in the question. The cases
// vary the scan method, name and directory.
TEST(RecoveryPlan, NamesPathsAndQuestions) {
  struct Case {
    ScanMethod scanMethod;
    std::string name, directory;
    // In the target a leading '?' becomes '~'. The volume path joins directory and target, adding
    // a backslash only if the directory lacks one, and keeps any '?' in the directory: "D:\\?" and
    // "?.jpg" give "D:\\?\\~.jpg".
    std::string target, volumePath;
    bool letterLost, pathLost;
    // For deleted files letter and path have separate notes, letter first; in the other two scan
    // methods a single note covers either loss.
    std::vector<StringId> notes;
  } cases[] = {
      {ScanMethod::DeletedFiles, "a.txt", "D:\\docs", "a.txt", "D:\\docs\\a.txt", false, false, {}},
      {ScanMethod::DeletedFiles, "?ETTER.DOC", "D:\\docs\\", "~ETTER.DOC", "D:\\docs\\~ETTER.DOC", true, false,
       {IDS_NOTE_FIRST_LETTER_LOST}},
      {ScanMethod::DeletedFiles, "a.txt", "D:\\?\\mail\\", "a.txt", "D:\\?\\mail\\a.txt", false, true,
       {IDS_NOTE_PATH_LOST}},
      {ScanMethod::DeletedFiles, "?.txt", "D:\\?\\", "~.txt", "D:\\?\\~.txt", true, true,
       {IDS_NOTE_FIRST_LETTER_LOST, IDS_NOTE_PATH_LOST}},
      // The root and a '?' alone, as picture rescue records it, is no lost path.
      {ScanMethod::PictureRescue, "?.jpg", "D:\\?", "~.jpg", "D:\\?\\~.jpg", true, false, {IDS_NOTE_NAME_LOST}},
      {ScanMethod::ClusterScan, "a.txt", "D:\\?\\x\\", "a.txt", "D:\\?\\x\\a.txt", false, true, {IDS_NOTE_NAME_LOST}},
      {ScanMethod::ClusterScan, "a.txt", "D:\\x\\", "a.txt", "D:\\x\\a.txt", false, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " in " + c.directory);
    COrvaneDoc doc;
    // Good condition and cluster 50 keep the other reasons for a note or a skip out of the result.
    const int32_t item = AddEntry(doc, c.name, c.directory, 100, -1, -1, 50, Condition::Good);
    const RecoveryPlan plan = PlanRecovery(doc.foundFileList, c.scanMethod, {item});
    ASSERT_EQ(plan.rows.size(), 1u);
    const PlannedRow& row = plan.rows[0];
    EXPECT_EQ(row.name, c.name) << "the name as stored, for the copy to change";
    EXPECT_EQ(row.TargetName(), c.target);
    EXPECT_EQ(row.VolumePath(), c.volumePath);
    EXPECT_EQ(row.letterLost, c.letterLost);
    EXPECT_EQ(row.pathLost, c.pathLost);
    // The expected text is rebuilt from the same string resources, so rewording them does not
    // break the test. The parts are joined with no separator, in the order path, loss notes,
    // partition note, and the path shown already has the '~'.
    std::string question = LoadString(IDS_RECOVER_THE_FILE) + " \"" + c.volumePath + "\"?";
    for (StringId note : c.notes) question += LoadString(note);
    question += LoadString(IDS_NOTE_OTHER_PARTITION);
    EXPECT_EQ(row.question, question);
  }
}
