// The recovery commands through the scripted interface: which boxes appear, in
// which order, with which texts, and what lands in the destination.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>
#include <unistd.h>

#include "recover/recover_commands.h"
#include "recover/recovery_file.h"
#include "recover_test_support.h"
#include "resources/strings.h"
#include "ui/scripted_ui.h"
#include "volume/raw_io.h"

using namespace recover_test;

namespace {

const Condition kHopeless = Condition::Hopeless;
const Condition kDirectory = Condition::Directory;

// A FAT16 volume made by mkfs.fat whose every cluster holds a text naming it;
// the FAT marks nothing in use, so a file from cluster c of n clusters is c .. c+n-1.
class CommandsTest : public ::testing::Test {
 protected:
  // The order matters: the clusters are filled and saved before the image's path is handed to the
  // drive table, and the root path is built from the letter that Attach returns. A letter of 0
  // means no drive, and the fatal assertion then keeps the test body from running at all.
  void SetUp() override {
    image_ = std::make_unique<FatImage>(tmp_ / "vol.img", 16, 8192);
    image_->FillClusters();
    image_->Save();
    letter_ = drives.Attach(image_->path());
    ASSERT_NE(letter_, 0);
    root_ = std::string(1, letter_) + ":\\";
    doc_.operation.drives = &drives;
    doc_.operation.currentRootPath = root_;
  }
  // The tests expect the command to have freed the volume itself. This call covers a test that
  // stopped early on a failed assertion, and it runs while the document and the drive table it
  // points to still exist.
  void TearDown() override { FreeVolume(doc_.operation.loadedVolume); }

  // The bytes a file of `size` bytes from cluster `first` has.
  std::string Data(uint32_t first, size_t size) const {
    std::string d;
    // Whole clusters are appended until at least `size` bytes are there, and the surplus is cut
    // off below. A size of 0 reads no cluster and gives an empty string.
    for (uint32_t c = first; d.size() < size; ++c) d += image_->Cluster(c);
    d.resize(size);
    return d;
  }
  // Returns the entry's index in the document's found-file list, which is what
  // RecoverSelectedFiles takes as an item. `subdir` is appended straight to the root, so it has to
  // bring its own trailing backslash: "DCIM\\" gives the root followed by DCIM\.
  int32_t File(const std::string& name, uint32_t first, uint32_t size, Condition condition = Condition::Good,
               const std::string& subdir = "") {
    return AddEntry(doc_, name, root_ + subdir, size, -1, -1, static_cast<int32_t>(first), condition);
  }

  // Declared first and therefore destroyed last, so the directory outlives the image, the drive
  // table and the document that work with paths inside it.
  TempDir tmp_;
  std::unique_ptr<FatImage> image_;
  char letter_ = 0;
  std::string root_;
  DriveTable drives;  // declared before the document, which refers to it
  COrvaneDoc doc_;
};

}  // namespace

// Directories do not count as files to recover. With two of them and nothing else, the command
// stops at one box and returns false before a destination or a volume comes into play.
TEST_F(CommandsTest, OnlyDirectoriesSelected) {
  ScriptedInterface ui;
  std::vector<int32_t> items = {File("OLDDIR", 64, 0, kDirectory), File("SUB", 67, 0, kDirectory)};
  EXPECT_FALSE(RecoverSelectedFiles(doc_, items));
  EXPECT_EQ(ui.Texts(), std::vector<std::string>{"You didn't select any file to recover"});
  EXPECT_TRUE(ui.saveFileRequests.empty());
  EXPECT_FALSE(doc_.operation.DefragInProgress());
}

// Hopeless entries are dropped before the copying starts, so the note comes first and the summary
// counts what is left: three items, one hopeless, 2 recovered. The summary quotes the destination
// exactly as it was typed.
TEST_F(CommandsTest, HopelessFileIsAnnouncedAndSkipped) {
  ScriptedInterface ui;
  const std::string typed = tmp_ / "dest";  // as typed: no trailing '/'
  ui.saveToAnswers = {typed};
  std::vector<int32_t> items = {File("a.txt", 100, 700), File("b.txt", 200, 1500, kHopeless),
                                File("c.txt", 300, 2048)};
  EXPECT_TRUE(RecoverSelectedFiles(doc_, items));
  ASSERT_EQ(ui.boxes.size(), 2u);
  EXPECT_EQ(ui.boxes[0].text, LoadString(IDS_SOME_DATA_LOST));
  EXPECT_EQ(ui.boxes[0].style, unsigned{MB_ICONINFORMATION | MB_SETFOREGROUND});
  EXPECT_EQ(ui.boxes[1].text, FormatText(LoadString(IDS_RECOVERED_SUMMARY).c_str(), 2, typed.c_str()));
  EXPECT_EQ(ui.boxes[1].caption, "Quorvel Zevu");
  EXPECT_EQ(ui.Ids(), (std::vector<MessageId>{IDS_SOME_DATA_LOST, IDS_RECOVERED_SUMMARY}));
  EXPECT_EQ(Listing(typed), (std::vector<std::string>{"a.txt", "c.txt"}));
  EXPECT_EQ(ReadAll(typed + "/a.txt"), Data(100, 700));
  EXPECT_EQ(ReadAll(typed + "/c.txt"), Data(300, 2048));
  EXPECT_FALSE(doc_.operation.DefragInProgress()) << "the volume is freed at the end";
}

// The directory does not rescue the selection: after the two hopeless files are dropped no file
// remains, so the command returns false with the note as its last box. The scripted destination
// still waiting in its queue is the proof that nobody asked for it.
TEST_F(CommandsTest, EveryFileHopelessEndsAfterTheNote) {
  ScriptedInterface ui;
  ui.saveToAnswers = {tmp_ / "dest"};
  std::vector<int32_t> items = {File("a.txt", 100, 700, kHopeless), File("b.txt", 200, 700, kHopeless),
                                File("DIR", 64, 0, kDirectory)};
  EXPECT_FALSE(RecoverSelectedFiles(doc_, items));
  EXPECT_EQ(ui.Texts(), std::vector<std::string>{LoadString(IDS_SOME_DATA_LOST)});
  EXPECT_EQ(ui.saveToAnswers.size(), 1u) << "the destination was not asked";
}

// After a deleted-files scan the note depends on how many names start with '?': one of three gives
// the "some" text, three of three the "all" text. After a cluster scan or picture rescue the same
// general text appears whether one name or every name is affected.
TEST_F(CommandsTest, LostLetterNotesChooseTheirText) {
  struct Case {
    ScanMethod scanMethod;
    std::vector<std::string> names;
    unsigned note;
  } cases[] = {
      {ScanMethod::DeletedFiles, {"?ETTER.DOC", "report.doc", "notes.txt"}, IDS_SOME_FIRST_LETTERS_LOST},
      {ScanMethod::DeletedFiles, {"?ETTER.DOC", "?EPORT.DOC", "?OTES.TXT"}, IDS_ALL_FIRST_LETTERS_LOST},
      {ScanMethod::ClusterScan, {"?ETTER.DOC", "report.doc", "notes.txt"}, IDS_NAMES_LOST},
      {ScanMethod::PictureRescue, {"?ETTER.DOC", "?EPORT.DOC"}, IDS_NAMES_LOST},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("case " + std::to_string(++n));
    // The document belongs to the fixture and lives through all cases, so the entries of the
    // previous case are removed before new ones are added.
    EmptyFoundFileList(doc_.foundFileList, nullptr);
    ScriptedInterface ui;
    ui.saveToAnswers = {tmp_ / ("dest" + std::to_string(n))};
    doc_.request.scanMethod = c.scanMethod;
    std::vector<int32_t> items;
    uint32_t cluster = 100;
    // The cluster is advanced before use, so the files start at 110, 120 and 130, far enough apart
    // that their 600 bytes do not overlap.
    for (const std::string& name : c.names) items.push_back(File(name, cluster += 10, 600));
    EXPECT_TRUE(RecoverSelectedFiles(doc_, items));
    ASSERT_EQ(ui.boxes.size(), 2u);
    EXPECT_EQ(ui.boxes[0].text, LoadString(c.note));
    EXPECT_EQ(ui.boxes[0].style, unsigned{MB_ICONINFORMATION | MB_SETFOREGROUND});
    const std::string dest = tmp_ / ("dest" + std::to_string(n));
    EXPECT_EQ(ui.boxes[1].text,
              FormatText(LoadString(IDS_RECOVERED_SUMMARY).c_str(), static_cast<int>(c.names.size()), dest.c_str()));
    // '?' became '~' on disk.
    for (const std::string& name : Listing(tmp_ / ("dest" + std::to_string(n)))) EXPECT_NE(name[0], '?');
    EXPECT_TRUE(fs::exists(tmp_ / ("dest" + std::to_string(n) + "/~ETTER.DOC")));
  }
}

// An empty optional plays the user closing the destination dialog. Since both files are in good
// condition with whole names, no note comes before it, and the command ends with no box at all and
// returns false.
TEST_F(CommandsTest, CancelledDestinationRecoversNothing) {
  ScriptedInterface ui;
  ui.saveToAnswers = {std::nullopt};
  std::vector<int32_t> items = {File("a.txt", 100, 700), File("b.txt", 200, 700)};
  EXPECT_FALSE(RecoverSelectedFiles(doc_, items));
  EXPECT_TRUE(ui.boxes.empty());
  EXPECT_FALSE(doc_.operation.DefragInProgress());
}

// Covers three rules of the multi-file flow together. Files are named in selection order, so the
// first photo.jpg keeps its name and the second becomes photo[1].jpg. A file with a size but no
// location is reported, while an empty one is simply created. A Poor condition, unlike a Hopeless
// one, neither drops the file nor raises a note.
TEST_F(CommandsTest, SameNamesGetCountersAndUnlocatedFilesAreSkipped) {
  ScriptedInterface ui;
  ui.saveToAnswers = {tmp_ / "dest/"};
  std::vector<int32_t> items = {
      File("photo.jpg", 100, 900, Condition::Good, "DCIM\\"),
      File("photo.jpg", 200, 800, Condition::Poor, "OLD\\"),
      AddEntry(doc_, "nowhere.bin", root_, 512, -1, -1, 0),   // nothing says where its data is
      AddEntry(doc_, "empty.txt", root_, 0, -1, -1, 0),        // ... which does not matter for an empty file
  };
  EXPECT_TRUE(RecoverSelectedFiles(doc_, items));
  EXPECT_EQ(Listing(tmp_ / "dest"), (std::vector<std::string>{"empty.txt", "photo.jpg", "photo[1].jpg"}));
  EXPECT_EQ(ReadAll(tmp_ / "dest/photo.jpg"), Data(100, 900));
  EXPECT_EQ(ReadAll(tmp_ / "dest/photo[1].jpg"), Data(200, 800));
  EXPECT_EQ(ReadAll(tmp_ / "dest/empty.txt"), "");
  // The file nothing locates is not passed over in silence.
  ASSERT_EQ(ui.boxes.size(), 2u);
  // With a single failure the box gives the file's full path and its reason directly, without the
  // "The first of them" wording used for several failures.
  EXPECT_EQ(ui.boxes[0].text, "1 of the selected files could not be recovered:\n" + root_ + "nowhere.bin\n" +
                                  NotRecoveredText(NotRecoveredReason::NothingLocatesData));
  // The count of 3 is the two photos and the empty file; nowhere.bin is left out. The trailing '/'
  // the user typed stays in the text.
  EXPECT_EQ(ui.boxes[1].text, FormatText(LoadString(IDS_RECOVERED_SUMMARY).c_str(), 3, (tmp_ / "dest/").c_str()));
}

// Two ways for a destination to be impossible: the path is itself a plain file, or it runs through
// one. Both come down to the same "Not a directory" error. It concerns the folder and not a file,
// so three selected files still give one box, and the command returns false.
TEST_F(CommandsTest, DestinationThatCannotTakeFilesIsReportedOnce) {
  WriteAll(tmp_ / "blocker", "x");  // a plain file where the destination directory should be
  for (const std::string& typed : {tmp_ / "blocker", tmp_ / "blocker/below/deeper"}) {
    SCOPED_TRACE(typed);
    ScriptedInterface ui;
    ui.saveToAnswers = {typed};
    std::vector<int32_t> items = {File("a.txt", 100, 700), File("b.txt", 200, 700), File("c.txt", 300, 700)};
    EXPECT_FALSE(RecoverSelectedFiles(doc_, items));
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, "The files cannot be recovered into the folder \"" + typed + "\":\nNot a directory");
    EXPECT_EQ(ReadAll(tmp_ / "blocker"), "x");
    EXPECT_FALSE(doc_.operation.DefragInProgress());
    // Emptied at the end of the pass, so that the second destination is tried with a list of three
    // entries again and not six.
    EmptyFoundFileList(doc_.foundFileList, nullptr);
  }
}

TEST_F(CommandsTest, FilesThatFailAreReportedInOneSummary) {
  // The host refuses files above 4096 bytes: the two large ones fail half-way.
  struct rlimit previous;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
  struct rlimit small = previous;
  // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
  // soft one again afterwards without special rights.
  small.rlim_cur = 4096;
  // A write beyond the limit raises SIGXFSZ, which by default ends the process. With the signal
  // ignored the write fails with EFBIG instead, and that is the error text expected in the box
  // further down.
  void (*previousHandler)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);

  ScriptedInterface ui;
  ui.saveToAnswers = {tmp_ / "dest"};
  std::vector<int32_t> items = {File("big1.bin", 100, 9000), File("small.txt", 200, 700), File("big2.bin", 300, 9000)};
  EXPECT_TRUE(RecoverSelectedFiles(doc_, items));
  // The limit and the handler are put back before the first check below, because a failing ASSERT
  // returns from the test and would leave later tests unable to write files above 4096 bytes.
  setrlimit(RLIMIT_FSIZE, &previous);
  signal(SIGXFSZ, previousHandler);

  ASSERT_EQ(ui.boxes.size(), 2u);
  EXPECT_EQ(ui.Ids(), (std::vector<MessageId>{MSG_RECOVERY_FAILURES, IDS_RECOVERED_SUMMARY}));
  // Two failures share one box that names only the first in selection order, with the system's
  // text for its error. The small file between them is still recovered, so the command returns
  // true and the summary counts 1.
  EXPECT_EQ(ui.boxes[0].text, "2 of the selected files could not be recovered. The first of them:\n" + root_ +
                                  "big1.bin\n" + std::strerror(EFBIG));
  EXPECT_EQ(ui.boxes[0].style, unsigned{MB_ICONEXCLAMATION | MB_SETFOREGROUND});
  EXPECT_EQ(ui.boxes[1].text, FormatText(LoadString(IDS_RECOVERED_SUMMARY).c_str(), 1, (tmp_ / "dest").c_str()));
  EXPECT_EQ(ReadAll(tmp_ / "dest/small.txt"), Data(200, 700));
  EXPECT_FALSE(doc_.operation.DefragInProgress());
}

TEST_F(CommandsTest, LongRecoveryShowsProgressAndCancelKeepsWhatWasRecovered) {
  ScriptedInterface ui;
  ui.saveToAnswers = {tmp_ / "dest"};
  // Every pump takes a while, as painting a window would; once the progress
  // has shown for a few pumps, the user presses Cancel.
  int pumpsWhileOpen = 0;
  ui.onPump = [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    // Pumps are counted only while the progress dialog is open, because `&&` skips the increment
    // otherwise. The sixth such pump sets the flag that stands for the Cancel button, which leaves
    // time for files to be written before and for others to remain after.
    if (ui.waitOpen && ++pumpsWhileOpen == 6) doc_.operation.scanCancelled = true;
    return false;
  };
  std::vector<int32_t> items;
  // The files start two clusters apart, at 100, 102 and so on up to 218. Sixty files of 600 bytes
  // make 36000 bytes, which is the "35 KB" total expected in the progress text below.
  for (uint32_t i = 0; i < 60; ++i) items.push_back(File("f" + std::to_string(i) + ".txt", 100 + 2 * i, 600));
  // Cancelling during the copy still counts as a recovery, so the result is true and a summary
  // appears, unlike cancelling the destination dialog.
  EXPECT_TRUE(RecoverSelectedFiles(doc_, items));

  const std::vector<std::string> written = Listing(tmp_ / "dest");
  EXPECT_GT(written.size(), 0u);
  EXPECT_LT(written.size(), 60u);
  // Cancel must not leave a cut-off file behind: whatever is in the destination has its full 600
  // bytes.
  for (const std::string& name : written) EXPECT_EQ(ReadAll(tmp_ / "dest/" + name).size(), 600u) << name;
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, FormatText(LoadString(IDS_RECOVERED_SUMMARY).c_str(), static_cast<int>(written.size()),
                                         (tmp_ / "dest").c_str()));
  // The dialog opened, showed files and bytes, and closed again before the summary.
  EXPECT_NE(std::find(ui.log.begin(), ui.log.end(), "wait open"), ui.log.end());
  // Guards the two look-backs below. The dialog has to be closed before the summary box opens, so
  // "wait close" must be the last entry but one, and the last must begin with "box ".
  ASSERT_GE(ui.log.size(), 2u);
  EXPECT_EQ(ui.log[ui.log.size() - 2], "wait close");
  EXPECT_EQ(ui.log.back().rfind("box ", 0), 0u) << ui.log.back();
  ASSERT_FALSE(ui.waitTexts.empty());
  EXPECT_EQ(ui.waitTexts.front(), "Recovering files, please wait...");
  const std::string last = ui.waitTexts.back();
  EXPECT_NE(last.find(" of 60 files, "), std::string::npos) << last;
  EXPECT_NE(last.find(" of 35 KB"), std::string::npos) << last;
  EXPECT_FALSE(ui.waitOpen);
  EXPECT_FALSE(doc_.operation.DefragInProgress());
}

TEST_F(CommandsTest, TwoDrivesReloadTheVolume) {
  // A second volume on another letter; entries alternate between the drives,
  // and each recovery needs its own drive loaded (LowLevelRecover checks it).
  FatImage second(tmp_ / "second.img", 12, 1024);
  second.FillClusters();
  second.Save();
  char letter2 = drives.Attach(second.path());
  ASSERT_NE(letter2, 0);
  ASSERT_NE(letter2, letter_);
  const std::string root2 = std::string(1, letter2) + ":\\";

  ScriptedInterface ui;
  ui.saveToAnswers = {tmp_ / "dest"};
  // The order is first drive, second, first, second, so the loaded volume has to change before
  // every file after the first. AddEntry is called directly for the second drive because File()
  // puts the fixture's root in front.
  std::vector<int32_t> items = {File("one.txt", 100, 600), AddEntry(doc_, "two.txt", root2, 600, -1, -1, 20),
                                File("three.txt", 300, 600), AddEntry(doc_, "four.txt", root2, 600, -1, -1, 40)};
  EXPECT_TRUE(RecoverSelectedFiles(doc_, items));
  ASSERT_EQ(ui.boxes.size(), 1u) << ui.boxes[0].text;
  EXPECT_EQ(ui.boxes[0].text, FormatText(LoadString(IDS_RECOVERED_SUMMARY).c_str(), 4, (tmp_ / "dest").c_str()));
  EXPECT_EQ(ReadAll(tmp_ / "dest/one.txt"), Data(100, 600));
  // Data() reads the fixture's own image, so the expected bytes of the second volume are put
  // together here from its clusters. Bytes read from the wrong drive would not match.
  EXPECT_EQ(ReadAll(tmp_ / "dest/two.txt"), (second.Cluster(20) + second.Cluster(21)).substr(0, 600));
  EXPECT_EQ(ReadAll(tmp_ / "dest/three.txt"), Data(300, 600));
  EXPECT_EQ(ReadAll(tmp_ / "dest/four.txt"), (second.Cluster(40) + second.Cluster(41)).substr(0, 600));
  EXPECT_FALSE(doc_.operation.DefragInProgress());
}

// Two files on a letter without a drive take the multi-file flow, which returns false here. The
// destination folder must not have been created either, although an answer for it is scripted.
TEST_F(CommandsTest, DriveThatCannotBeLoaded) {
  ScriptedInterface ui;
  ui.saveToAnswers = {tmp_ / "dest"};
  // Drive letters nothing is attached to.
  std::vector<int32_t> items = {AddEntry(doc_, "a.txt", "Y:\\", 600, -1, -1, 100), AddEntry(doc_, "b.txt", "Y:\\", 600, -1, -1, 200)};
  EXPECT_FALSE(RecoverSelectedFiles(doc_, items));
  ASSERT_FALSE(ui.boxes.empty());
  EXPECT_EQ(ui.boxes.back().text, "Could not open drive, so could not recover files");
  EXPECT_FALSE(doc_.operation.DefragInProgress());
  EXPECT_FALSE(fs::exists(tmp_ / "dest"));
}

// ---------------------------------------------------------------- the single-file flow

TEST_F(CommandsTest, OneFileAsksThenSavesWhereTheDialogSays) {
  ScriptedInterface ui;
  ui.saveFileAnswers = {tmp_ / "picked/Letter to Anna.doc"};
  // One file and one directory: the file count is 1.
  std::vector<int32_t> items = {File("DIR", 64, 0, kDirectory), File("?ETTER.DOC", 120, 1100, Condition::Good, "docs\\old\\")};
  // The directory row is asked about too; Cancel skips it.
  ui.boxAnswers = {IDCANCEL, IDOK};
  EXPECT_TRUE(RecoverSelectedFiles(doc_, items));

  ASSERT_EQ(ui.boxes.size(), 3u);
  EXPECT_EQ(ui.Ids(), (std::vector<MessageId>{IDS_RECOVER_THE_FILE, IDS_RECOVER_THE_FILE, IDS_RECOVERED_AS}));
  // The question already shows the name as it will be saved, with '~' for the lost letter, and
  // then adds its notes in a fixed order: the lost first letter, then the advice about another
  // partition.
  EXPECT_EQ(ui.boxes[1].text, LoadString(IDS_RECOVER_THE_FILE) + " \"" + root_ + "docs\\old\\~ETTER.DOC\"?" +
                                  LoadString(IDS_NOTE_FIRST_LETTER_LOST) + LoadString(IDS_NOTE_OTHER_PARTITION));
  EXPECT_EQ(ui.boxes[1].caption, "Do you want to recover this file?");
  EXPECT_EQ(ui.boxes[1].style, unsigned{MB_OKCANCEL | MB_SETFOREGROUND});
  // The dialog starts in the recovery folder with the entry's name.
  ASSERT_EQ(ui.saveFileRequests.size(), 1u);
  EXPECT_EQ(ui.saveFileRequests[0], DefaultRecoveryDirectory() + "/~ETTER.DOC");
  // The success box names the whole path, so that the file can be found.
  EXPECT_EQ(ui.boxes[2].text,
            FormatText(LoadString(IDS_RECOVERED_AS).c_str(), (tmp_ / "picked/Letter to Anna.doc").c_str()));
  EXPECT_EQ(ReadAll(tmp_ / "picked/Letter to Anna.doc"), Data(120, 1100));
  EXPECT_FALSE(doc_.operation.DefragInProgress());
}

// After a deleted-files scan a lost first letter and a lost path each have their own note, the
// letter's first, and both can appear together. After the other two scans one note covers either
// loss. The advice about another partition ends the question in each case.
TEST_F(CommandsTest, QuestionNotesByScanAndLoss) {
  struct Case {
    ScanMethod scanMethod;
    std::string name, subdir;
    std::vector<unsigned> notes;
  } cases[] = {
      {ScanMethod::DeletedFiles, "a.txt", "docs\\", {}},
      {ScanMethod::DeletedFiles, "?.txt", "docs\\", {IDS_NOTE_FIRST_LETTER_LOST}},
      {ScanMethod::DeletedFiles, "a.txt", "?\\docs\\", {IDS_NOTE_PATH_LOST}},
      {ScanMethod::DeletedFiles, "?.txt", "?\\docs\\", {IDS_NOTE_FIRST_LETTER_LOST, IDS_NOTE_PATH_LOST}},
      {ScanMethod::DeletedFiles, "a.txt", "?", {}},  // the root and '?' alone (picture rescue's form) is no lost path
      {ScanMethod::ClusterScan, "?.txt", "docs\\", {IDS_NOTE_NAME_LOST}},
      {ScanMethod::PictureRescue, "a.txt", "?\\x\\", {IDS_NOTE_NAME_LOST}},
      {ScanMethod::PictureRescue, "a.txt", "?", {}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("case " + std::to_string(++n));
    EmptyFoundFileList(doc_.foundFileList, nullptr);
    ScriptedInterface ui;
    ui.boxAnswers = {IDCANCEL};
    doc_.request.scanMethod = c.scanMethod;
    std::vector<int32_t> items = {File(c.name, 100, 10, Condition::Good, c.subdir)};
    // Declining the question gives false and the "didn't select any file" box. Cancelling the save
    // dialog after an OK is treated differently and gives true.
    EXPECT_FALSE(RecoverSelectedFiles(doc_, items));
    ASSERT_GE(ui.boxes.size(), 1u);
    std::string dir = root_ + c.subdir;
    // A subdirectory of "?" has no trailing backslash, but the question still shows one between
    // directory and name. For a.txt the path reads as the root followed by ?\a.txt.
    if (dir.back() != '\\') dir += '\\';
    std::string name = c.name;
    // Only the first character of the file name is replaced. A '?' in the directory part is shown
    // to the user unchanged.
    if (name[0] == '?') name[0] = '~';
    std::string expected = LoadString(IDS_RECOVER_THE_FILE) + " \"" + dir + name + "\"?";
    for (unsigned note : c.notes) expected += LoadString(note);
    expected += LoadString(IDS_NOTE_OTHER_PARTITION);
    EXPECT_EQ(ui.boxes[0].text, expected);
    // Cancel: nothing was recovered, so nothing was handled.
    EXPECT_EQ(ui.boxes.back().text, "You didn't select any file to recover");
    EXPECT_TRUE(ui.saveFileRequests.empty());
  }
}

// Cluster 0 means that nothing locates the data. For 512 bytes this ends in the "cannot locate"
// box with no file written; for 0 bytes there is nothing to locate, so an empty file is created.
// Both return true, because the user agreed to the question and the item counts as handled.
TEST_F(CommandsTest, OneFileWithoutLocationIsRefusedUnlessEmpty) {
  {
    ScriptedInterface ui;
    ui.saveFileAnswers = {tmp_ / "out/lost.bin"};
    std::vector<int32_t> items = {AddEntry(doc_, "lost.bin", root_, 512, -1, -1, 0)};
    EXPECT_TRUE(RecoverSelectedFiles(doc_, items));
    ASSERT_EQ(ui.boxes.size(), 2u);
    EXPECT_EQ(ui.boxes[0].caption, "Do you want to recover this file?");
    EXPECT_EQ(ui.boxes[1].text, LoadString(IDS_CANNOT_LOCATE_DATA));
    EXPECT_FALSE(fs::exists(tmp_ / "out/lost.bin"));
  }
  {
    ScriptedInterface ui;
    ui.saveFileAnswers = {tmp_ / "out/empty.txt"};
    std::vector<int32_t> items = {AddEntry(doc_, "empty.txt", root_, 0, -1, -1, 0)};
    EXPECT_TRUE(RecoverSelectedFiles(doc_, items));
    EXPECT_EQ(ui.boxes.back().text,
              FormatText(LoadString(IDS_RECOVERED_AS).c_str(), (tmp_ / "out/empty.txt").c_str()));
    EXPECT_TRUE(fs::exists(tmp_ / "out/empty.txt"));
    EXPECT_EQ(ReadAll(tmp_ / "out/empty.txt"), "");
  }
  EXPECT_FALSE(doc_.operation.DefragInProgress());
}

// Two boxes follow the question: first the particular reason, then the general "could not be
// recovered". The counts keep the particular one as their detail, and the content of the existing
// file must stay untouched.
TEST_F(CommandsTest, OneFileOntoAnExistingFileKeepsIt) {
  ScriptedInterface ui;
  WriteAll(tmp_ / "keep.txt", "mine");
  ui.saveFileAnswers = {tmp_ / "keep.txt"};
  std::vector<int32_t> items = {File("keep.txt", 100, 700)};
  RecoveryCounts counts;
  EXPECT_TRUE(RecoverSelectedFiles(doc_, items, &counts));
  ASSERT_EQ(counts.notRecovered.size(), 1u);
  EXPECT_EQ(counts.notRecovered[0].reason, NotRecoveredReason::Failed);
  EXPECT_EQ(counts.notRecovered[0].detail, LoadString(IDS_NEWER_FILE_EXISTS)) << "the reason the user was shown";
  std::vector<std::string> texts = ui.Texts();
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(ui.Ids(), (std::vector<MessageId>{IDS_RECOVER_THE_FILE, IDS_NEWER_FILE_EXISTS, IDS_NOT_RECOVERED}));
  EXPECT_EQ(texts[1], "Can't recover that file, because a newer file by the same name exists");
  EXPECT_EQ(texts[2], "File could not be recovered");
  EXPECT_EQ(ReadAll(tmp_ / "keep.txt"), "mine");
  EXPECT_FALSE(doc_.operation.DefragInProgress());
}

// Giving up in the save dialog is the user's own choice, so no failure box follows the question.
// The result is true even though nothing was written.
TEST_F(CommandsTest, OneFileDialogCancelled) {
  ScriptedInterface ui;
  ui.saveFileAnswers = {std::nullopt};
  std::vector<int32_t> items = {File("a.txt", 100, 700)};
  EXPECT_TRUE(RecoverSelectedFiles(doc_, items));
  EXPECT_EQ(ui.boxes.size(), 1u);  // the question only
  EXPECT_FALSE(doc_.operation.DefragInProgress());
}

// A path counts as lost when '?' is the first directory below the root and is closed by a
// backslash; a '?' deeper down does not count. NearestExistingDirectory climbs until something
// exists, so a/b/c inside the empty temporary directory ends at that directory. An absolute path
// can climb as far as "/" and a relative one as far as ".".
TEST(RecoverPaths, LostPathAndNearestDirectory) {
  EXPECT_TRUE(EntryPathLost("D:\\?\\docs\\"));
  EXPECT_TRUE(EntryPathLost("D:\\?\\"));
  EXPECT_FALSE(EntryPathLost("D:\\?"));
  EXPECT_FALSE(EntryPathLost("D:\\docs\\?\\"));
  EXPECT_FALSE(EntryPathLost("D:\\"));
  TempDir tmp;
  EXPECT_EQ(NearestExistingDirectory(tmp / "a/b/c"), tmp.path());
  EXPECT_EQ(NearestExistingDirectory(tmp.path()), tmp.path());
  EXPECT_EQ(NearestExistingDirectory("/no-such-dir-here/x"), "/");
  EXPECT_EQ(NearestExistingDirectory("no-such-relative/x"), ".");
}

// ---------------------------------------------------------------- the single flow's handlers

namespace {

// Given to RecoverSelectedFiles as its last argument, in place of the check whether a destination
// lies on the scanned drive. Answering yes for every path brings up the same-partition question
// without a mounted volume.
bool AlwaysOnScannedDrive(const COrvaneDoc&, const std::string&, char) { return true; }

}  // namespace

// The single-file flow loads the drive after the question and before the save dialog. Unlike the
// multi-file flow, it returns true when the load fails, and the item is counted as attempted, with
// the drive as the reason.
TEST_F(CommandsTest, OneFileWhoseDriveCannotBeLoaded) {
  ScriptedInterface ui;
  ui.boxAnswers = {IDOK};
  RecoveryCounts counts;
  std::vector<int32_t> items = {AddEntry(doc_, "a.txt", "Y:\\", 600, -1, -1, 100)};  // no drive Y:
  EXPECT_TRUE(RecoverSelectedFiles(doc_, items, &counts));
  ASSERT_GE(ui.boxes.size(), 2u);
  EXPECT_EQ(ui.boxes.front().id, MessageId{IDS_RECOVER_THE_FILE});
  EXPECT_EQ(ui.boxes.back().id, MessageId{IDS_CANNOT_OPEN_DRIVE});
  EXPECT_EQ(ui.boxes.back().text, "Could not open drive, so could not recover files");
  EXPECT_TRUE(ui.saveFileRequests.empty()) << "no destination is asked for a drive that is not there";
  ASSERT_EQ(counts.notRecovered.size(), 1u);
  EXPECT_EQ(counts.notRecovered[0].reason, NotRecoveredReason::DriveNotLoaded);
  EXPECT_EQ(counts.attempted, 1);
  EXPECT_FALSE(doc_.operation.DefragInProgress());
}

TEST_F(CommandsTest, OneFileOntoTheScannedDriveAsksFirst) {
  struct Case {
    const char* what;
    std::vector<int> answers;  // to the same-partition question, in order
    bool recovered;
    std::vector<MessageId> ids;
  } cases[] = {
      {"Yes recovers there", {IDYES}, true, {IDS_RECOVER_THE_FILE, IDS_SAME_PARTITION, IDS_RECOVERED_AS}},
      {"No asks for the path again", {IDNO, IDYES}, true,
       {IDS_RECOVER_THE_FILE, IDS_SAME_PARTITION, IDS_SAME_PARTITION, IDS_RECOVERED_AS}},
      {"Cancel recovers nothing", {IDCANCEL}, false, {IDS_RECOVER_THE_FILE, IDS_SAME_PARTITION}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EmptyFoundFileList(doc_.foundFileList, nullptr);
    const std::string first = tmp_ / ("first" + std::to_string(++n) + "/a.txt");
    const std::string second = tmp_ / ("second" + std::to_string(n) + "/b.txt");
    ScriptedInterface ui;
    ui.boxAnswers = {IDOK};
    // The first answer, OK, goes to the recover question, and the case's own answers then go to
    // the same-partition question each time it appears.
    for (int answer : c.answers) ui.boxAnswers.push_back(answer);
    // Both paths are scripted in each case, but the second is reached only after No: the dialog
    // gives `first`, No opens it again, it gives `second`, and Yes accepts that one.
    ui.saveFileAnswers = {first, second};
    RecoveryCounts counts;
    std::vector<int32_t> items = {File("a.txt", 100, 700)};
    EXPECT_TRUE(RecoverSelectedFiles(doc_, items, &counts, AlwaysOnScannedDrive));
    EXPECT_EQ(ui.Ids(), c.ids);
    EXPECT_EQ(ui.boxes[1].text, LoadString(IDS_SAME_PARTITION));
    EXPECT_EQ(ui.boxes[1].style, unsigned{MB_YESNOCANCEL | MB_ICONQUESTION | MB_SETFOREGROUND});
    EXPECT_EQ(counts.recovered, c.recovered ? 1 : 0);
    const std::string written = c.answers.front() == IDNO ? second : first;
    if (c.recovered) {
      EXPECT_EQ(ReadAll(written), Data(100, 700));
    } else {
      EXPECT_FALSE(fs::exists(first));
      ASSERT_EQ(counts.notRecovered.size(), 1u);
      // Cancel at this question is recorded with its own reason, distinct from the NoDestination
      // of a user who closes the save dialog.
      EXPECT_EQ(counts.notRecovered[0].reason, NotRecoveredReason::DestinationOnScannedVolume);
      EXPECT_STREQ(NotRecoveredText(counts.notRecovered[0].reason), "destination is on the scanned volume");
    }
    if (c.answers.front() == IDNO) {
      // The dialog opened again with the path the user had picked.
      ASSERT_EQ(ui.saveFileRequests.size(), 2u);
      EXPECT_EQ(ui.saveFileRequests[1], first);
      EXPECT_FALSE(fs::exists(first));
    }
    EXPECT_FALSE(doc_.operation.DefragInProgress());
  }
}

// Cluster 1 is not 0, so the entry passes as located, and the copy then trips over the internal
// check that a cluster is above 1. Abort turns that check into an exception. The flow has to catch
// it, keep its message as the detail, show the general failure box and still free the volume.
TEST_F(CommandsTest, OneFileWhoseCopyThrowsIsReportedAndFreesTheVolume) {
  ScriptedInterface ui;
  // OK to the question, then Abort at the internal check of the first cluster.
  ui.boxAnswers = {IDOK, IDABORT};
  ui.saveFileAnswers = {tmp_ / "out/bad.txt"};
  RecoveryCounts counts;
  std::vector<int32_t> items = {AddEntry(doc_, "bad.txt", root_, 600, -1, -1, 1)};  // cluster 1 is no data cluster
  EXPECT_TRUE(RecoverSelectedFiles(doc_, items, &counts));
  EXPECT_EQ(ui.Ids(), (std::vector<MessageId>{IDS_RECOVER_THE_FILE, MSG_INTERNAL_ERROR, IDS_NOT_RECOVERED}));
  EXPECT_NE(ui.boxes[1].text.find("cluster>1"), std::string::npos) << ui.boxes[1].text;
  EXPECT_EQ(ui.boxes[2].text, "File could not be recovered");
  ASSERT_EQ(counts.notRecovered.size(), 1u);
  EXPECT_EQ(counts.notRecovered[0].reason, NotRecoveredReason::Failed);
  EXPECT_EQ(counts.notRecovered[0].detail, "AssertExit:  Assertion failed, so throwing exception");
  EXPECT_FALSE(doc_.operation.DefragInProgress());
}

// Complements the test of the cancelled dialog above by checking the record for the caller: the
// item is listed as not recovered, with the missing destination as its reason.
TEST_F(CommandsTest, OneFileWithoutDestinationIsNotRecovered) {
  ScriptedInterface ui;
  ui.boxAnswers = {IDOK};
  ui.saveFileAnswers = {std::nullopt};
  RecoveryCounts counts;
  EXPECT_TRUE(RecoverSelectedFiles(doc_, {File("a.txt", 100, 700)}, &counts));
  ASSERT_EQ(counts.notRecovered.size(), 1u);
  EXPECT_EQ(counts.notRecovered[0].reason, NotRecoveredReason::NoDestination);
}

// ---------------------------------------------------------------- reads that fail while several files are copied

namespace {

// Reads of the image that touch [failFrom, failTo) fail with failErrno.
struct FailingStretch {
  // A half-open range of byte offsets in the image. The default of 0 to 0 matches no read, since
  // no offset lies below 0.
  int64_t from = 0, to = 0;
  int error = EIO;
};
// Kept at namespace scope because FailingRead's parameters leave no room for settings of its own.
// It has to be filled in before the function is installed.
FailingStretch failing;

long FailingRead(int fd, void* buffer, size_t length, int64_t offset) {
  // True when the read and the stretch share at least one byte; a read that ends exactly at
  // `from`, or starts at `to`, goes through. One shared byte fails the whole read, so good
  // clusters next to the bad one survive only if they are also read apart from it.
  if (offset < failing.to && offset + static_cast<int64_t>(length) > failing.from) {
    errno = failing.error;
    return -1;
  }
  return ::pread(fd, buffer, length, offset);
}

}  // namespace

TEST_F(CommandsTest, ReadFailuresOfSeveralFilesGoToTheSummary) {
  struct Case {
    const char* what;
    int error;
    bool damaged;  // bad.txt is recovered with its unreadable cluster as zeros, and named
  } cases[] = {
      // A refused read leaves a stretch unread; the file is written all the same.
      {"refused read", EACCES, false},
      // An unreadable cluster costs that cluster of that file; it and the others go on.
      // (Last: its sectors stay known to be unreadable for every later load of the drive.)
      {"unreadable cluster", EIO, true},
  };
  // The position inside bad.txt where cluster 201 starts, which is one cluster's length because
  // the file begins at cluster 200. The length is capped at the end of the file: clusters of 1024
  // bytes, for example, would give 1024 and min(1024, 476) = 476.
  const uint64_t badFrom = image_->Offset(201) - image_->Offset(200);
  const uint64_t badLength = std::min<uint64_t>(image_->bytesPerCluster, 1500 - badFrom);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EmptyFoundFileList(doc_.foundFileList, nullptr);
    const std::string dest = tmp_ / ("dest" + std::to_string(++n));
    ScriptedInterface ui;
    ui.saveToAnswers = {dest};
    std::vector<int32_t> items = {File("a.txt", 100, 700), File("bad.txt", 200, 1500), File("c.txt", 300, 700)};
    failing = {static_cast<int64_t>(image_->Offset(201)), static_cast<int64_t>(image_->Offset(202)), c.error};
    // The failing read is in place for the recovery alone. The earlier one is put back before
    // anything is checked, so the checks and later tests read normally.
    ReadPrimitive previous = SetReadPrimitive(&FailingRead);
    RecoveryCounts counts;
    EXPECT_TRUE(RecoverSelectedFiles(doc_, items, &counts));
    SetReadPrimitive(previous);

    // No box while the files were copied but the advice to image the device;
    // then the summary, the damaged file apart from those recovered whole.
    std::vector<MessageId> ids;
    if (c.damaged) ids = {MSG_UNREADABLE_SECTORS, MSG_RECOVERED_DAMAGED};
    ids.push_back(IDS_RECOVERED_SUMMARY);
    EXPECT_EQ(ui.Ids(), ids);
    // The damaged file counts as recovered, so the total is 3 in both cases, although the summary
    // box mentions it separately from the whole ones.
    EXPECT_EQ(counts.recovered, 3);
    EXPECT_TRUE(counts.notRecovered.empty());
    std::string bad = Data(200, 1500);
    if (c.damaged) {
      // The text names the first and the last unreadable byte, both included, hence the -1. A
      // stretch from 1024 with length 476 would read as 1024 to 1499.
      const std::string range = "bytes " + std::to_string(badFrom) + "\u2013" + std::to_string(badFrom + badLength - 1) +
                                " could not be read";
      EXPECT_EQ(ui.boxes[1].text, "1 file was recovered with parts that could not be read (zeros in their place):\n" +
                                      root_ + "bad.txt\n" + range);
      ASSERT_EQ(counts.damaged.size(), 1u);
      EXPECT_EQ(counts.damaged[0].itemNum, items[1]);
      EXPECT_EQ(counts.damaged[0].unreadable, (std::vector<ByteRange>{{badFrom, badLength}}));
      // The entry was added as Good, so the recovery itself must have changed its condition in the
      // list after meeting the unreadable cluster.
      EXPECT_EQ(doc_.foundFileList.conditionArray[static_cast<size_t>(items[1])], Condition::Damaged);
      std::fill(bad.begin() + static_cast<std::ptrdiff_t>(badFrom),
                bad.begin() + static_cast<std::ptrdiff_t>(badFrom + badLength), '\0');
      // The summary of the files recovered whole counts the two others.
      EXPECT_NE(ui.boxes[2].text.find('2'), std::string::npos) << ui.boxes[2].text;
    } else {
      EXPECT_TRUE(counts.damaged.empty());
    }
    EXPECT_EQ(ReadAll(dest + "/a.txt"), Data(100, 700));
    if (c.damaged) {
      EXPECT_EQ(ReadAll(dest + "/bad.txt"), bad);  // full length, zeros in place of the bad cluster
    }
    EXPECT_EQ(ReadAll(dest + "/c.txt"), Data(300, 700));
    EXPECT_FALSE(doc_.operation.DefragInProgress());
  }
}
