/*
 * Turns the selected entries of the found-file list into files on the host and reports what
 * happened to them. RecoverSelectedFiles makes the plan, builds a RecoveryRun on it, and hands
 * over to the one-file or the several-files flow; both copy through LowLevelRecover, which reads
 * the volume that the run's RecoveryVolume has loaded. Results gather as FileOutcome records in
 * the run's tally, from which the summary boxes and, through FillCounts, the caller's
 * RecoveryCounts are made. A volume must be loaded before a copy, and volume and progress are let
 * go before the boxes that report a result.
 */
#include "recover/recover_commands.h"

#include <sys/stat.h>

#include <optional>

#include "recover/destination_check.h"
#include "recover/low_level_recover.h"
#include "recover/recovery_file.h"
#include "recover/recovery_progress.h"
#include "recover/recovery_summary.h"
#include "recover/recovery_volume.h"
#include "recover/unique_names.h"
#include "resources/strings.h"
#include "scan/exception_kind.h"
#include "scan/orvane_doc.h"
#include "ui/user_interface.h"
#include "volume/checks.h"
#include "volume/system_services.h"

namespace {

constexpr unsigned kInfoStyle = MB_ICONINFORMATION | MB_SETFOREGROUND;

FileOutcome OutcomeOf(const PlannedRow& row) {
  FileOutcome outcome;
  outcome.itemNum = row.itemNum;
  outcome.volumePath = row.VolumePath();
  return outcome;
}

// Leaves `attempted` at its default; a caller that really tried the file sets it afterwards.
FileOutcome NotRecoveredOutcome(const PlannedRow& row, NotRecoveredReason reason, std::string detail = {}) {
  FileOutcome outcome = OutcomeOf(row);
  outcome.reason = reason;
  outcome.detail = std::move(detail);
  return outcome;
}

// Splits a picked full path into its directory (ending with '/', or empty for
// the working directory) and its file name.
void SplitPickedPath(const std::string& path, std::string& directory, std::string& name) {
  // Directory and name always join back to the path: "/home/a/pic.jpg" gives "/home/a/" and
  // "pic.jpg", and "/pic.jpg" gives "/" and "pic.jpg". `path` must not be the same string as
  // `directory` or `name`, because `directory` is written before the name is cut from `path`.
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    directory.clear();
    name = path;
  } else {
    directory = path.substr(0, slash + 1);
    name = path.substr(slash + 1);
  }
}

// The box of a file recovered with unreadable stretches.
std::string DamagedFileText(const std::string& path, const std::vector<ByteRange>& unreadable) {
  return "The file was recovered as " + path + ", but not whole: its " + UnreadableRangesText(unreadable) +
         " (they hold zeros). The device has unreadable sectors.";
}

// One recovery command under way: the plan it follows, the volume it reads,
// and what became of each file.
class RecoveryRun {
 public:
  RecoveryRun(COrvaneDoc& document, const RecoveryPlan& plan, DriveTest onScannedDrive)
      : document_(document), plan_(plan), onScannedDrive_(onScannedDrive), volume_(document) {
    tally_.flow = plan.flow;
    tally_.fileCount = plan.fileCount;
  }

  // Handed out writable: RecoverSelectedFiles adds the outcomes of a hopeless selection itself,
  // without running either flow.
  RecoveryTally& tally() { return tally_; }

  // The single-file flow for every selected row: its question, then the file-save dialog.
  void RunOneFile();
  // Every file that can be tried into `destination` (as typed). False when
  // the destination cannot take files (reported; no summary follows).
  bool RunSeveralFiles(const std::string& destination);
  // Frees the volume (also done when the run ends).
  void FreeVolume() { volume_.Free(); }

 private:
  FileOutcome RecoverOneFile(const PlannedRow& row);
  FileOutcome SaveOneFile(const PlannedRow& row);
  // The files from row `from` on, all not recovered for `reason`.
  void RestNotRecovered(size_t from, NotRecoveredReason reason);
  // Entry `itemNum` was recovered with unreadable stretches: its condition is "Damaged".
  void MarkDamaged(int32_t itemNum) {
    // The sign is tested before the cast, since a negative number turned into size_t would become
    // a huge index. Entry numbers start at 0, so the list's size is already out of range.
    if (itemNum >= 0 && static_cast<size_t>(itemNum) < document_.foundFileList.size())
      document_.foundFileList.MarkDamaged(static_cast<size_t>(itemNum));
  }

  COrvaneDoc& document_;
  // Held by reference, so the plan must outlive the run. Names changed in the plan after the run
  // is built, as NameCarvedPicturesByDate may do, are therefore seen by RunSeveralFiles.
  const RecoveryPlan& plan_;
  const DriveTest onScannedDrive_;
  RecoveryVolume volume_;
  RecoveryTally tally_;
};

// Appends to the outcomes already there. A caller passes its current position when the row in hand
// has no outcome yet, and position + 1 when it has one; otherwise a file would be listed twice or
// not at all.
void RecoveryRun::RestNotRecovered(size_t from, NotRecoveredReason reason) {
  for (size_t k = from; k < plan_.rows.size(); ++k)
    if (!plan_.rows[k].isDirectory) tally_.outcomes.push_back(NotRecoveredOutcome(plan_.rows[k], reason));
}

void RecoveryRun::RunOneFile() {
  for (size_t position = 0; position < plan_.rows.size(); ++position) {
    const PlannedRow& row = plan_.rows[position];
    // Tested before the question, so a stop during one file keeps the next question from
    // appearing. The row in hand has no outcome yet and is included in the rest.
    if (UI().StopRequested()) {
      tally_.stopped = true;
      RestNotRecovered(position, NotRecoveredReason::Stopped);
      return;
    }
    // Any answer but OK passes on to the next row before a volume is loaded for this one.
    if (OwnerlessMessageBox(IDS_RECOVER_THE_FILE, row.question, LoadString(IDS_RECOVER_THIS_FILE),
                            MB_OKCANCEL | MB_SETFOREGROUND) != IDOK)
      continue;
    // An empty `skip` compares unequal to the reason, so `*row.skip` below is read when it holds a
    // value. Other skip reasons are not tested in this flow.
    if (row.skip == NotRecoveredReason::NoLength) {
      // Said plainly instead of writing an empty file.
      AppMessageBox(IDS_NOT_RECOVERED, MB_SETFOREGROUND);
      FileOutcome outcome = NotRecoveredOutcome(row, *row.skip);
      outcome.attempted = true;
      tally_.outcomes.push_back(std::move(outcome));
      continue;
    }
    FileOutcome outcome = RecoverOneFile(row);
    // `reason` is set for files that were not recovered; a recovered file keeps the default, which
    // must not be taken for a stop, hence the second test.
    if (outcome.reason == NotRecoveredReason::Stopped && !outcome.recovered) tally_.stopped = true;
    tally_.outcomes.push_back(std::move(outcome));
  }
}

// Wraps SaveOneFile so that an exception from loading, dialogs or copying becomes an outcome of
// this one file and the loop in RunOneFile can go on. The volume is freed before a box is shown,
// because the throw may have skipped the Free in SaveOneFile.
FileOutcome RecoveryRun::RecoverOneFile(const PlannedRow& row) {
  try {
    return SaveOneFile(row);
  } catch (...) {
    const CaughtException caught = ClassifyCaughtException();
    // The kinds are listed without a default, which lets the compiler point here when a kind is
    // added to the enumeration.
    switch (caught.kind) {
      case ExceptionKind::FatalVolume:
        throw;  // the program ends: the front end shows it
      case ExceptionKind::Stopped: {
        volume_.Free();
        FileOutcome outcome = NotRecoveredOutcome(row, NotRecoveredReason::Stopped);
        outcome.attempted = true;
        return outcome;
      }
      case ExceptionKind::SourceShrank: {
        volume_.Free();
        AppMessageBox(MSG_SOURCE_SHRANK, caught.Text(), MB_SETFOREGROUND);
        FileOutcome outcome = NotRecoveredOutcome(row, NotRecoveredReason::Failed, caught.Text());
        outcome.attempted = true;
        return outcome;
      }
      case ExceptionKind::Abort:
      case ExceptionKind::Fault:
      case ExceptionKind::MalformedPicture:
      case ExceptionKind::OutOfMemory:
      case ExceptionKind::Error:
      case ExceptionKind::Unknown: {
        volume_.Free();
        AppMessageBox(IDS_NOT_RECOVERED, MB_SETFOREGROUND);
        FileOutcome outcome = NotRecoveredOutcome(row, NotRecoveredReason::Failed, caught.Text());
        outcome.attempted = true;
        return outcome;
      }
    }
  }
  // Reached if the kind matches no case above; it keeps the function from ending without a value.
  return NotRecoveredOutcome(row, NotRecoveredReason::Failed);
}

// Loads the row's volume, then repeats dialog and checks until the user settles on a path or gives
// up, and copies once. Failures that are expected come back as a reason in the outcome; exceptions
// from the copy go up to RecoverOneFile.
FileOutcome RecoveryRun::SaveOneFile(const PlannedRow& row) {
  FileOutcome outcome = OutcomeOf(row);
  outcome.attempted = true;
  int loadError = 0;
  if (!volume_.Load(row.drive, &loadError)) {
    ShowLastError(loadError);
    AppMessageBox(IDS_CANNOT_OPEN_DRIVE, MB_SETFOREGROUND);
    outcome.reason = NotRecoveredReason::DriveNotLoaded;
    return outcome;
  }

  // The entry's own directory is a path on the scanned volume, not on this
  // machine: the dialog starts in the recovery folder with the entry's name.
  std::string directory = DefaultRecoveryDirectory();
  // The loop below joins directory and name without a separator, so the directory must end in '/'
  // or be empty. SplitPickedPath keeps to the same rule for later rounds.
  if (!directory.empty() && directory.back() != '/') directory += '/';
  // A '/' in a name taken from the volume would otherwise be read as a folder: "a/b" is proposed
  // as "a_b".
  std::string name = SafePathComponent(row.TargetName());

  for (;;) {
    try {
      std::optional<std::string> picked = UI().AskSaveFileName(directory + name);
      // A closed dialog and an empty path both count as no destination.
      if (!picked || picked->empty()) {
        volume_.Free();
        outcome.reason = NotRecoveredReason::NoDestination;
        return outcome;
      }
      SplitPickedPath(ExpandHomeDirectory(*picked), directory, name);
    } catch (...) {
      switch (ClassifyCaughtException().kind) {
        case ExceptionKind::FatalVolume:
        case ExceptionKind::Unknown:
          throw;
        case ExceptionKind::Abort:
        case ExceptionKind::Fault:
        case ExceptionKind::Stopped:
        case ExceptionKind::SourceShrank:
        case ExceptionKind::MalformedPicture:
        case ExceptionKind::OutOfMemory:
        case ExceptionKind::Error:
          AppMessageBox(MSG_FILE_SAVE_PROBLEM, "Problem with 'file save' dialog, unable to get new name",
                        MB_SETFOREGROUND);
          break;
      }
    }

    // Numbers of 0 or less locate nothing. With all three at 0 and a size of 500 the file is given
    // up here; with a size of 0 it goes on, as there is no data to find.
    if (row.mftNum <= 0 && row.firstCluster <= 0 && row.recordCluster <= 0 && row.size != 0) {
      AppMessageBox(IDS_CANNOT_LOCATE_DATA, MB_SETFOREGROUND);
      outcome.reason = NotRecoveredReason::NothingLocatesData;
      return outcome;
    }

    // New files on the volume being recovered can overwrite the very clusters that still hold
    // deleted data, so the user has to agree. Yes goes on to the copy, No reopens the dialog, and
    // any other answer ends this file.
    if (onScannedDrive_(document_, directory, row.drive)) {
      const int answer = AppMessageBox(IDS_SAME_PARTITION, MB_YESNOCANCEL | MB_ICONQUESTION | MB_SETFOREGROUND);
      if (answer == IDNO) continue;  // the dialog again, with the path picked
      if (answer != IDYES) {
        outcome.reason = NotRecoveredReason::DestinationOnScannedVolume;
        return outcome;
      }
    }

    RecoveryResult result;
    {
      // The inner block ends the life of the progress before the result boxes appear. `request`
      // points to it, so it has to exist for the whole copy.
      RecoveryProgress progress(document_, 1, row.size);
      // `makeUnique` stays false and `showFailures` true: a name already taken is a failure shown
      // at once, not a reason for a counter, since the user chose this exact name.
      RecoveryRequest request{row.itemNum, row.mftNum, row.recordCluster, row.firstCluster, directory, name};
      request.progress = &progress;
      result = LowLevelRecover(document_, request);
    }
    volume_.Free();
    outcome.writtenTo = result.path;
    outcome.bytes = result.bytes;
    outcome.sha256 = result.sha256;
    // Tested before the plain `written` case, which would otherwise report a file with gaps as
    // whole.
    if (result.written && !result.unreadable.empty()) {
      outcome.recovered = true;
      outcome.unreadable = result.unreadable;
      MarkDamaged(row.itemNum);
      AppMessageBox(MSG_RECOVERED_DAMAGED, DamagedFileText(JoinPath(directory, name), result.unreadable),
                    MB_ICONEXCLAMATION | MB_SETFOREGROUND);
    } else if (result.written) {
      // The box names the whole path, so that the file can be found.
      UI().ShowRecovered(FormatText(LoadString(IDS_RECOVERED_AS).c_str(), JoinPath(directory, name).c_str()),
                         directory.empty() ? std::string(".") : directory);
      outcome.recovered = true;
    } else if (result.nothingReadable) {
      AppMessageBox(IDS_NOT_RECOVERED, MB_SETFOREGROUND);
      outcome.reason = NotRecoveredReason::Unreadable;
    } else {
      AppMessageBox(IDS_NOT_RECOVERED, MB_SETFOREGROUND);
      outcome.reason = NotRecoveredReason::Failed;
      // The first notice becomes the detail; later ones often follow from it.
      if (!result.notices.empty()) outcome.detail = result.notices.front().text;
    }
    return outcome;
  }
}

// Works through the plan in order with one progress and one destination. Leaving the loop by
// `break` still returns true, so a stop, a lost drive or a shrunken source is followed by the
// summary; a destination that takes no files returns false.
bool RecoveryRun::RunSeveralFiles(const std::string& destination) {
  tally_.destination = destination;
  const std::string hostDestination = ExpandHomeDirectory(destination);
  // An optional, so that reset() can close the progress before a box is shown in the middle of the
  // run.
  std::optional<RecoveryProgress> progress(std::in_place, document_, plan_.triedCount, plan_.triedBytes);
  UniqueNames takenNames;  // the name[n] counters of this recovery
  int32_t attempted = 0;

  for (size_t position = 0; position < plan_.rows.size(); ++position) {
    const PlannedRow& row = plan_.rows[position];
    // NextFile receives the number of files tried so far, so directories and skipped rows do not
    // move it on: it is 0 until the first copy has begun.
    if (progress->NextFile(attempted) || UI().StopRequested()) {
      tally_.stopped = true;  // Cancel in the progress, or Ctrl+C: what was recovered stays
      RestNotRecovered(position, NotRecoveredReason::Stopped);
      break;
    }
    // Keep the loaded volume while the drive stays the same.
    int loadError = 0;
    // A failed load ends the run for this row and the later ones, even if some of them lie on
    // another drive.
    if (!volume_.Use(row.drive, &loadError)) {
      progress.reset();
      ShowLastError(loadError);
      AppMessageBox(IDS_CANNOT_OPEN_DRIVE2, MB_SETFOREGROUND);
      RestNotRecovered(position, NotRecoveredReason::DriveNotLoaded);
      tally_.driveLost = true;
      break;
    }
    // Directories get no outcome, as in RestNotRecovered.
    if (row.isDirectory) continue;
    if (row.skip) {
      tally_.outcomes.push_back(NotRecoveredOutcome(row, *row.skip));
      continue;
    }
    // A destination that cannot take files is reported once, naming it,
    // before the first file is written.
    if (attempted == 0) {
      // An empty text means the directory can be used. Since `attempted` grows just below, rows
      // skipped earlier do not bring on this check, and later files do not repeat it.
      const std::string problem = PrepareDestinationDirectory(hostDestination);
      if (!problem.empty()) {
        volume_.Free();
        progress.reset();
        AppMessageBox(MSG_DESTINATION_PROBLEM, DestinationProblemText(destination, problem),
                      MB_ICONEXCLAMATION | MB_SETFOREGROUND);
        RestNotRecovered(position, NotRecoveredReason::Failed);
        return false;
      }
    }
    ++attempted;
    bool sourceShrank = false;
    FileOutcome outcome = OutcomeOf(row);
    outcome.attempted = true;
    // A file that fails is skipped and the others go on; the failures are
    // reported together at the end instead of a box for each.
    try {
      // The braces fill the fields of RecoveryRequest in their declared order, the last `true`
      // being `makeUnique`. The four numbers have the same type, so reordering them in the struct
      // would still compile but read the wrong data.
      RecoveryRequest request{row.itemNum, row.mftNum, row.recordCluster, row.firstCluster, hostDestination, row.name,
                              true};
      request.showFailures = false;
      request.progress = &*progress;
      // Shared by the whole run so that repeated names can go on counting: the file after
      // "photo[1].jpg" can try "photo[2].jpg" next.
      request.names = &takenNames;
      // A row from "D:\Pics\2019" goes into the folders "Pics" and "2019" below the destination.
      if (document_.request.keepFolders) request.folders = KeptFolders(row.directory);
      const RecoveryResult result = LowLevelRecover(document_, request);
      outcome.recovered = result.written;
      outcome.unreadable = result.unreadable;
      if (result.written && !result.unreadable.empty()) MarkDamaged(row.itemNum);
      if (result.nothingReadable) outcome.reason = NotRecoveredReason::Unreadable;
      outcome.writtenTo = result.path;
      outcome.bytes = result.bytes;
      outcome.sha256 = result.sha256;
      if (!result.written && !result.notices.empty()) outcome.detail = result.notices.front().text;
    } catch (...) {
      // Unlike RecoverOneFile, this neither frees the volume nor shows a box: the next row may use
      // the same volume, and the detail is kept for the end.
      const CaughtException caught = ClassifyCaughtException();
      switch (caught.kind) {
        case ExceptionKind::FatalVolume:
          throw;  // the program ends: the front end shows it
        case ExceptionKind::Stopped:
          // `break` leaves just the switch, so the second flag tells the code after the handler to
          // end the loop.
          tally_.stopped = tally_.stoppedInFile = true;  // the unfinished file was removed
          break;
        case ExceptionKind::SourceShrank:
          // Nothing past the source's new end can be read: the recovery ends
          // here, said once.
          outcome.detail = caught.Text();
          sourceShrank = true;
          break;
        case ExceptionKind::Abort:
        case ExceptionKind::Fault:
        case ExceptionKind::MalformedPicture:
        case ExceptionKind::OutOfMemory:
        case ExceptionKind::Error:
        case ExceptionKind::Unknown:
          outcome.detail = caught.Text();
          break;
      }
    }
    if (tally_.stoppedInFile) {
      // The outcome built for this file is dropped and the file is recorded again with the rest,
      // so it appears once, as stopped.
      RestNotRecovered(position, NotRecoveredReason::Stopped);
      break;
    }
    // Gives a reason to files that failed by exception or by a notice, and keeps the more exact
    // Unreadable where the copy reported it.
    if (!outcome.recovered && outcome.reason != NotRecoveredReason::Unreadable) outcome.reason = NotRecoveredReason::Failed;
    tally_.outcomes.push_back(std::move(outcome));
    if (sourceShrank) {
      // A copy, not a reference: RestNotRecovered adds to the same vector, which may move its
      // elements.
      const std::string text = tally_.outcomes.back().detail;
      volume_.Free();
      progress.reset();
      AppMessageBox(MSG_SOURCE_SHRANK, text, MB_ICONEXCLAMATION | MB_SETFOREGROUND);
      // Marks where the new outcomes begin, so that they alone receive the text. With five files
      // and the third failing, the size is 3 here and outcomes 3 and 4 are filled in.
      const size_t restFrom = tally_.outcomes.size();
      RestNotRecovered(position + 1, NotRecoveredReason::Failed);
      for (size_t k = restFrom; k < tally_.outcomes.size(); ++k) tally_.outcomes[k].detail = text;
      break;
    }
  }
  return true;
}

// Appends to the lists in `counts`, so it expects them empty and may run once per command;
// RecoverSelectedFiles clears them at its start.
void FillCounts(const RecoveryPlan& plan, const RecoveryTally& tally, RecoveryCounts& counts) {
  counts.selected = plan.fileCount;
  counts.attempted = tally.Attempted();
  counts.recovered = tally.Recovered();
  counts.stopped = tally.stopped;
  for (const FileOutcome& o : tally.outcomes) {
    if (!o.recovered) counts.notRecovered.push_back(NotRecovered{o.itemNum, o.reason, o.detail});
    if (o.recovered && !o.unreadable.empty()) counts.damaged.push_back(DamagedFile{o.itemNum, o.unreadable});
  }
  counts.outcomes = tally.outcomes;
  // The tally holds the destination as typed, so '~' is expanded here again. The one-file flow
  // leaves it empty, and the folder comes from the first outcome with a path: "/home/a/x.jpg"
  // gives "/home/a/", and "x.jpg" gives ".".
  if (!tally.destination.empty()) {
    counts.destination = ExpandHomeDirectory(tally.destination);
  } else {
    for (const FileOutcome& o : tally.outcomes) {
      if (o.writtenTo.empty()) continue;
      const size_t slash = o.writtenTo.rfind('/');
      counts.destination = slash == std::string::npos ? "." : o.writtenTo.substr(0, slash + 1);
      break;
    }
  }
}

}  // namespace

// Without a drive table, or with a letter it does not hold, the answer is false and the
// same-partition question is not asked. An empty directory stands for the working directory.
bool DestinationOnDrive(const COrvaneDoc& document, const std::string& directory, char letter) {
  const DriveEntry* drive = document.operation.drives ? document.operation.drives->Find(letter) : nullptr;
  return drive && PathIsOnDrive(NearestExistingDirectory(directory.empty() ? "." : directory), *drive);
}

// Drops one component at a time until stat finds a directory; a plain file on the way is passed
// over like a missing level. If just "/mnt" exists, "/mnt/a/b/" is cut to "/mnt/a" and then
// "/mnt". An empty path gives ".".
std::string NearestExistingDirectory(const std::string& path) {
  std::string p = path;
  while (!p.empty()) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return p;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    size_t slash = p.rfind('/');
    if (slash == std::string::npos) break;
    p = slash == 0 ? "/" : p.substr(0, slash);
    // Cutting "/" again would give "/" for ever, so the root ends the search without another stat.
    if (p == "/") return p;
  }
  return ".";
}

bool RecoverSelectedFiles(COrvaneDoc& document, const std::vector<int32_t>& selectedItems, RecoveryCounts* counts,
                          DriveTest onScannedDrive) {
  RecoveryCounts ignored;
  // From here on `counts` is never null, so the later steps write to it without asking.
  if (!counts) counts = &ignored;
  *counts = RecoveryCounts{};

  // The plan: what is asked and what is tried.
  RecoveryPlan plan =
      PlanRecovery(document.foundFileList, document.request.scanMethod, selectedItems, document.request.nameByDate);
  // Set before the early returns, so that a cancelled destination dialog still reports how many
  // files were selected.
  counts->selected = plan.fileCount;
  if (plan.flow == RecoveryFlow::NothingSelected) {
    AppMessageBox(IDS_NOTHING_SELECTED2, MB_SETFOREGROUND);
    return false;
  }
  for (StringId note : plan.notes) AppMessageBox(note, kInfoStyle);

  RecoveryRun run(document, plan, onScannedDrive);
  if (plan.flow == RecoveryFlow::EveryFileHopeless) {
    for (const PlannedRow& row : plan.rows)
      if (!row.isDirectory) run.tally().outcomes.push_back(NotRecoveredOutcome(row, NotRecoveredReason::Hopeless));
    FillCounts(plan, run.tally(), *counts);
    return false;
  }

  // The execution, one file at a time.
  if (plan.flow == RecoveryFlow::OneFile) {
    run.RunOneFile();
  } else {
    std::optional<std::string> destination =
        UI().AskRecoveryDestination(&document.request.keepFolders, &document.request.writeManifest);
    if (!destination) return false;
    // The destination dialog may have asked for names by date.
    if (document.request.nameByDate) NameCarvedPicturesByDate(document.foundFileList, plan);
    const bool ran = run.RunSeveralFiles(*destination);
    if (!ran) {
      FillCounts(plan, run.tally(), *counts);
      return false;
    }
  }
  // The volume is no longer needed, so it is not kept loaded while the summary boxes wait for the
  // user.
  run.FreeVolume();

  // The summary, from what became of each file (the progress has closed).
  for (const SummaryMessage& message : SummaryMessages(run.tally())) AppMessageBox(message.id, message.text, message.style);
  FillCounts(plan, run.tally(), *counts);
  // True means at least one file was tried, not that one was recovered.
  return run.tally().Attempted() != 0;
}
