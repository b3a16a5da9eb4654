// The boxes a recovery command ends with, made from what became of each file.
#include "recover/recovery_summary.h"

#include <gtest/gtest.h>

#include "resources/strings.h"
#include "ui/user_interface.h"

namespace {

// Sets attempted along with recovered, since a file can't be recovered without being tried. The
// reason and detail keep the defaults of FileOutcome.
FileOutcome Recovered(const std::string& path) {
  FileOutcome o;
  o.volumePath = path;
  o.attempted = o.recovered = true;
  return o;
}

// Leaves recovered at its default. Whether a copy was attempted is passed apart from the reason:
// the Failed rows below pass true, the rows with another reason pass false. An empty detail stands
// for a failure that brought no text of its own.
FileOutcome NotRecoveredFile(const std::string& path, NotRecoveredReason reason, bool attempted,
                             const std::string& detail = "") {
  FileOutcome o;
  o.volumePath = path;
  o.attempted = attempted;
  o.reason = reason;
  o.detail = detail;
  return o;
}

// Formats the expected text from the string resource itself, so a new wording does not break the
// rows. The folder has to equal the tally's destination set in the loop below.
std::string Summary137(int n) { return FormatText(LoadString(IDS_RECOVERED_SUMMARY).c_str(), n, "/tmp/dest"); }

}  // namespace

// Each row hands SummaryMessages a made-up tally and compares the boxes it returns. Two Failed
// outcomes and one recovered file, for example, give a failure box that counts 2 but names only
// the first path, then a summary counting 1. Hopeless and Stopped outcomes add nothing to the
// failure count.
TEST(RecoverySummary, MessagesFromOutcomes) {
  const auto several = RecoveryFlow::SeveralFiles;
  const auto one = RecoveryFlow::OneFile;
  using R = NotRecoveredReason;
  struct Case {
    const char* what;
    RecoveryFlow flow;
    std::vector<FileOutcome> outcomes;
    // The rows fill these by position: true, true, false means stopped, in the middle of a file,
    // with no drive lost.
    bool stopped, stoppedInFile, driveLost;
    // ids and texts run in parallel, one entry per box in the order of showing. Two empty lists
    // expect no box.
    std::vector<MessageId> ids;
    std::vector<std::string> texts;
  } cases[] = {
      {"every file recovered", several, {Recovered("D:\\a"), Recovered("D:\\b"), Recovered("D:\\c")}, false, false,
       false, {IDS_RECOVERED_SUMMARY}, {Summary137(3)}},
      {"a file nothing locates", several,
       {Recovered("D:\\a"), NotRecoveredFile("D:\\n", R::NothingLocatesData, false), Recovered("D:\\c")}, false,
       false, false, {MSG_RECOVERY_FAILURES, IDS_RECOVERED_SUMMARY},
       {"1 of the selected files could not be recovered:\nD:\\n\nnothing locates its data", Summary137(2)}},
      {"two copies failed: the first is named", several,
       {NotRecoveredFile("D:\\x", R::Failed, true, "No space left on device"), Recovered("D:\\b"),
        NotRecoveredFile("D:\\y", R::Failed, true, "Input/output error")},
       false, false, false, {MSG_RECOVERY_FAILURES, IDS_RECOVERED_SUMMARY},
       {"2 of the selected files could not be recovered. The first of them:\nD:\\x\nNo space left on device",
        Summary137(1)}},
      {"a failure without a text", several, {NotRecoveredFile("D:\\x", R::Failed, true)}, false, false, false,
       {MSG_RECOVERY_FAILURES},
       {"1 of the selected files could not be recovered:\nD:\\x\n" + LoadString(IDS_NOT_RECOVERED)}},
      {"hopeless and stopped files were announced or explained otherwise", several,
       {NotRecoveredFile("D:\\h", R::Hopeless, false), Recovered("D:\\b"), NotRecoveredFile("D:\\s", R::Stopped, false)},
       true, false, false, {IDS_RECOVERED_SUMMARY}, {Summary137(1)}},
      {"a stop while a file was written", several,
       {Recovered("D:\\a"), NotRecoveredFile("D:\\b", R::Stopped, false), NotRecoveredFile("D:\\c", R::Stopped, false)},
       true, true, false, {IDS_RECOVERED_SUMMARY, MSG_RECOVERY_STOPPED},
       {Summary137(1), "The recovery was stopped: 1 of the 3 selected files were recovered. The file being written "
                       "when it stopped was removed."}},
      {"no file recovered: no summary 137", several, {NotRecoveredFile("D:\\x", R::Failed, true, "e")}, false, false,
       false, {MSG_RECOVERY_FAILURES}, {"1 of the selected files could not be recovered:\nD:\\x\ne"}},
      {"a drive that could not be loaded was reported already", several,
       {NotRecoveredFile("D:\\a", R::DriveNotLoaded, false)}, false, false, true, {}, {}},
      {"nothing tried", several, {NotRecoveredFile("D:\\h", R::Hopeless, false)}, false, false, false,
       {IDS_NOTHING_SELECTED}, {LoadString(IDS_NOTHING_SELECTED)}},
      {"one file recovered: it showed its own box", one, {Recovered("D:\\a")}, false, false, false, {}, {}},
      {"one file whose copy failed", one, {NotRecoveredFile("D:\\a", R::Failed, true)}, false, false, false, {}, {}},
      {"one file, every question answered Cancel", one, {}, false, false, false, {IDS_NOTHING_SELECTED},
       {LoadString(IDS_NOTHING_SELECTED)}},
      {"one file, stopped before it was asked", one, {NotRecoveredFile("D:\\a", R::Stopped, false)}, true, false,
       false, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecoveryTally tally;
    tally.flow = c.flow;
    // Stays 3 even for rows with one outcome or none. The row whose text says "1 of the 3" has
    // three outcomes as well, so a row with another count would need a field of its own.
    tally.fileCount = 3;
    tally.destination = "/tmp/dest";
    tally.outcomes = c.outcomes;
    tally.stopped = c.stopped;
    tally.stoppedInFile = c.stoppedInFile;
    tally.driveLost = c.driveLost;
    const std::vector<SummaryMessage> messages = SummaryMessages(tally);
    std::vector<MessageId> ids;
    std::vector<std::string> texts;
    for (const SummaryMessage& m : messages) {
      ids.push_back(m.id);
      texts.push_back(m.text);
      // Holds for whatever the row, so it is checked here and not listed in the table.
      EXPECT_NE(m.style & MB_SETFOREGROUND, 0u);
    }
    // Comparing whole vectors also catches a missing box, an extra one or a wrong order. EXPECT
    // lets the remaining rows run after a mismatch.
    EXPECT_EQ(ids, c.ids);
    EXPECT_EQ(texts, c.texts);
  }
}
