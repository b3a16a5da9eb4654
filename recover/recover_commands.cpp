#include "recover/recover_commands.h"

#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <optional>

#include "ntfs/volume_load.h"
#include "ntfs/volume_session.h"
#include "recover/destination_check.h"
#include "recover/low_level_recover.h"
#include "recover/recovery_file.h"
#include "recover/recovery_progress.h"
#include "recover/unique_names.h"
#include "resources/strings.h"
#include "scan/exception_kind.h"
#include "scan/orvane_doc.h"
#include "ui/collected_messages.h"
#include "ui/user_interface.h"
#include "volume/checks.h"
#include "volume/system_services.h"
#include "volume/vcb.h"

namespace {

constexpr unsigned kInfoStyle = MB_ICONINFORMATION | MB_SETFOREGROUND;

struct Entry {
  std::string name;
  std::string directory;
  char drive = 0;  // the letter of the volume the entry was found on
  int32_t mftNum = -1;
  int32_t recordCluster = -1;
  int32_t firstCluster = -1;
  uint64_t size = 0;
  Condition condition = Condition::Hopeless;
};

Entry ReadEntry(const COrvaneDoc& document, int32_t itemNum) {
  const FoundFileList& list = document.foundFileList;
  const size_t i = static_cast<size_t>(itemNum);
  Entry e;
  e.name = list.fileNameArray[i];
  e.directory = list.fileDirArray[i];
  e.drive = list.driveArray[i];
  e.mftNum = list.mftNumArray[i];
  e.recordCluster = list.mftClusterArray[i];
  e.firstCluster = list.firstClusterArray[i];
  e.size = list.fileSizeArray[i];
  e.condition = list.conditionArray[i];
  return e;
}

bool LostFirstLetter(const std::string& name) { return !name.empty() && name[0] == '?'; }

// Nothing on the volume says where the entry's data lies.
bool NothingLocatesData(const Entry& e) {
  return e.mftNum <= 1 && e.recordCluster <= 1 && e.firstCluster <= 1 && e.size != 0;
}

bool IsClusterOrPictureScan(const COrvaneDoc& document) {
  return document.scanMethod == ScanMethod::ClusterScan || document.scanMethod == ScanMethod::PictureRescue;
}

// A volume reloaded for recovery is read the way the scan read it: after a
// cluster scan or picture rescue without relying on its file system, and as
// the file system the user said it had before it was formatted anew.
void ReadVolumeAsScanned(COrvaneDoc& document) {
  if (!IsClusterOrPictureScan(document) || !document.loadedVolume) return;
  VCB& vcb = *document.loadedVolume->Vcb;
  vcb.IsRawVolume = true;
  if (document.previousFormatIsFat) vcb.IsFatVolume = *document.previousFormatIsFat;
}

void SetRootLetter(COrvaneDoc& document, char letter) {
  if (document.currentRootPath.empty()) document.currentRootPath = "C:\\";
  document.currentRootPath[0] = letter;
}

char RootLetter(const COrvaneDoc& document) {
  return document.currentRootPath.empty() ? 'C' : document.currentRootPath[0];
}

// The question of the single-file flow, with its notes.
std::string QuestionText(const COrvaneDoc& document, const std::string& directory, const std::string& name,
                         bool letterLost, bool pathLost) {
  std::string text = LoadString(IDS_RECOVER_THE_FILE) + " \"" + directory + name + "\"?";
  if (IsClusterOrPictureScan(document) && (letterLost || pathLost)) {
    text += LoadString(IDS_NOTE_NAME_LOST);
  } else {
    if (letterLost) text += LoadString(IDS_NOTE_FIRST_LETTER_LOST);
    if (pathLost) text += LoadString(IDS_NOTE_PATH_LOST);
  }
  text += LoadString(IDS_NOTE_OTHER_PARTITION);
  return text;
}

// Whether a destination directory (which may not exist yet) lies on the drive
// that was scanned.
bool OnScannedDrive(const COrvaneDoc& document, const std::string& directory) {
  const DriveEntry* drive = document.drives ? document.drives->Find(RootLetter(document)) : nullptr;
  return drive && PathIsOnDrive(NearestExistingDirectory(directory.empty() ? "." : directory), *drive);
}

// Splits a picked full path into its directory (ending with '/', or empty for
// the working directory) and its file name.
void SplitPickedPath(const std::string& path, std::string& directory, std::string& name) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    directory.clear();
    name = path;
  } else {
    directory = path.substr(0, slash + 1);
    name = path.substr(slash + 1);
  }
}

// The one box about the files of a multi-file recovery that failed.
std::string FailureSummaryText(int32_t failed, const std::string& firstPath, const std::string& firstFailure) {
  std::string text = failed == 1 ? std::string("1 of the selected files could not be recovered:")
                                 : FormatText("%d of the selected files could not be recovered. The first of them:",
                                              static_cast<int>(failed));
  return text + "\n" + firstPath + "\n" + firstFailure;
}

}  // namespace

bool EntryPathLost(const std::string& directory) {
  return directory.size() >= 5 && directory[3] == '?' && directory[4] == '\\';
}

std::string NearestExistingDirectory(const std::string& path) {
  std::string p = path;
  while (!p.empty()) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return p;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    size_t slash = p.rfind('/');
    if (slash == std::string::npos) break;
    p = slash == 0 ? "/" : p.substr(0, slash);
    if (p == "/") return p;
  }
  return ".";
}

bool RecoverOneFile(COrvaneDoc& document, int32_t itemNum) {
  const Entry entry = ReadEntry(document, itemNum);

  if (document.DefragInProgress()) FreeVolume(document.loadedVolume);
  SetRootLetter(document, entry.drive);
  if (!LoadVolume(document.loadedVolume, SourceOfRoot(document, document.currentRootPath))) {
    ShowLastError();
    AppMessageBox(IDS_CANNOT_OPEN_DRIVE, MB_SETFOREGROUND);
    return false;
  }
  ReadVolumeAsScanned(document);

  try {
    std::string name = entry.name;
    if (LostFirstLetter(name)) name[0] = '~';
    // The entry's own directory is a path on the scanned volume, not on this
    // machine: the dialog starts in the recovery folder with the entry's name.
    std::string directory = DefaultRecoveryDirectory();
    if (!directory.empty() && directory.back() != '/') directory += '/';
    name = SafePathComponent(name);

    for (;;) {
      try {
        std::optional<std::string> picked = UI().AskSaveFileName(directory + name);
        if (!picked || picked->empty()) {
          FreeVolume(document.loadedVolume);
          return false;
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
          case ExceptionKind::MalformedPicture:
          case ExceptionKind::OutOfMemory:
          case ExceptionKind::Error:
            AppMessageBox(MSG_FILE_SAVE_PROBLEM, "Problem with 'file save' dialog, unable to get new name", MB_SETFOREGROUND);
            break;
        }
      }

      if (entry.mftNum <= 0 && entry.firstCluster <= 0 && entry.recordCluster <= 0 && entry.size != 0) {
        AppMessageBox(IDS_CANNOT_LOCATE_DATA, MB_SETFOREGROUND);
        return false;  // the volume stays loaded until the next load frees it
      }

      if (OnScannedDrive(document, directory)) {
        int answer = AppMessageBox(IDS_SAME_PARTITION, MB_YESNOCANCEL | MB_ICONQUESTION | MB_SETFOREGROUND);
        if (answer == IDNO) continue;         // the dialog again, with the path picked
        if (answer != IDYES) return false;    // Cancel: the volume stays loaded
      }

      bool recovered = false;
      {
        RecoveryProgress progress(document, 1, entry.size);
        recovered = LowLevelRecover(document, itemNum, entry.mftNum, entry.recordCluster, entry.firstCluster,
                                    directory, name, false, &progress);
      }
      FreeVolume(document.loadedVolume);
      if (recovered)
        AppMessageBox(IDS_RECOVERED_AS, FormatText(LoadString(IDS_RECOVERED_AS).c_str(), name.c_str()), MB_SETFOREGROUND);
      else
        AppMessageBox(IDS_NOT_RECOVERED, MB_SETFOREGROUND);
      return recovered;
    }
  } catch (...) {
    switch (ClassifyCaughtException().kind) {
      case ExceptionKind::FatalVolume:
        throw;  // the program ends: the front end shows it
      case ExceptionKind::Stopped:
        FreeVolume(document.loadedVolume);
        throw;  // the caller ends the whole recovery
      case ExceptionKind::Abort:
      case ExceptionKind::Fault:
      case ExceptionKind::MalformedPicture:
      case ExceptionKind::OutOfMemory:
      case ExceptionKind::Error:
      case ExceptionKind::Unknown:
        FreeVolume(document.loadedVolume);
        AppMessageBox(IDS_NOT_RECOVERED, MB_SETFOREGROUND);
        break;
    }
  }
  return false;
}

const char* NotRecoveredText(NotRecoveredReason reason) {
  switch (reason) {
    case NotRecoveredReason::Hopeless: return "rated Hopeless, not tried";
    case NotRecoveredReason::NothingLocatesData: return "nothing locates its data";
    case NotRecoveredReason::DriveNotLoaded: return "its drive could not be loaded";
    case NotRecoveredReason::Failed: return "the recovery failed";
    case NotRecoveredReason::Stopped: return "the recovery was stopped";
  }
  return "not recovered";
}

bool RecoverSelectedFiles(COrvaneDoc& document, const std::vector<int32_t>& selectedItems, RecoveryCounts* counts) {
  RecoveryCounts ignored;
  if (!counts) counts = &ignored;
  *counts = RecoveryCounts{};
  auto notRecovered = [counts](int32_t itemNum, NotRecoveredReason reason, std::string detail = {}) {
    counts->notRecovered.push_back(NotRecovered{itemNum, reason, std::move(detail)});
  };

  // First pass: what is selected.
  int32_t fileCount = 0, lostCount = 0, hopelessCount = 0, recoveredCount = 0;
  for (int32_t itemNum : selectedItems) {
    const Entry e = ReadEntry(document, itemNum);
    ++fileCount;
    if (LostFirstLetter(e.name)) ++lostCount;
    if (e.condition == Condition::Hopeless) ++hopelessCount;
    if (e.condition == Condition::Directory) --fileCount;
  }
  counts->selected = std::max(fileCount, 0);

  if (fileCount <= 0) {
    AppMessageBox(IDS_NOTHING_SELECTED2, MB_SETFOREGROUND);
    return false;
  }

  // The files of `selectedItems` from position `from` on, all not recovered for `reason`.
  auto restNotRecovered = [&](size_t from, NotRecoveredReason reason) {
    for (size_t k = from; k < selectedItems.size(); ++k)
      if (document.foundFileList.conditionArray[static_cast<size_t>(selectedItems[k])] != Condition::Directory)
        notRecovered(selectedItems[k], reason);
  };

  std::string destination;  // as typed
  if (fileCount >= 2) {
    if (hopelessCount > 0) {
      AppMessageBox(IDS_SOME_DATA_LOST, kInfoStyle);
      if (hopelessCount >= fileCount) {
        restNotRecovered(0, NotRecoveredReason::Hopeless);
        return false;
      }
    }
    if (lostCount > 0) {
      StringId id = IsClusterOrPictureScan(document)   ? IDS_NAMES_LOST
                    : lostCount < fileCount             ? IDS_SOME_FIRST_LETTERS_LOST
                                                        : IDS_ALL_FIRST_LETTERS_LOST;
      AppMessageBox(id, kInfoStyle);
    }
    std::optional<std::string> chosen = UI().AskSaveToDirectory();
    if (!chosen) return false;
    destination = *chosen;
  }
  const std::string hostDestination = ExpandHomeDirectory(destination);
  UniqueNames takenNames;  // the name[n] counters of this recovery

  // Several files show their progress (the single file shows its own).
  std::optional<RecoveryProgress> progress;
  if (fileCount >= 2) {
    int32_t eligibleCount = 0;
    uint64_t eligibleBytes = 0;
    for (int32_t itemNum : selectedItems) {
      const Entry e = ReadEntry(document, itemNum);
      if (e.condition == Condition::Hopeless || e.condition == Condition::Directory || NothingLocatesData(e)) continue;
      ++eligibleCount;
      eligibleBytes += e.size;
    }
    progress.emplace(document, eligibleCount, eligibleBytes);
  }
  // The files that failed, and why the first of them did.
  int32_t failedCount = 0;
  std::string firstFailedPath, firstFailure;

  // Second pass: recover.
  int32_t handled = 0;
  bool stoppedInFile = false;   // a stop request while a file was written
  bool driveLost = false;       // a drive could not be loaded (and the user was told)
  // A file not recovered for a reason the user was not told of yet: the
  // summary at the end names the first of them.
  auto noteFailure = [&](const std::string& path, const std::string& why) {
    if (++failedCount == 1) {
      firstFailedPath = path;
      firstFailure = why;
    }
  };
  for (size_t position = 0; position < selectedItems.size(); ++position) {
    const int32_t itemNum = selectedItems[position];
    if (progress && progress->NextFile(counts->attempted)) {
      counts->stopped = true;  // Cancel in the progress: what was recovered stays
      restNotRecovered(position, NotRecoveredReason::Stopped);
      break;
    }
    const Entry e = ReadEntry(document, itemNum);
    std::string name = e.name;
    std::string directory = e.directory;
    const bool letterLost = LostFirstLetter(name);
    if (letterLost) name[0] = '~';
    const bool pathLost = EntryPathLost(directory);
    if (directory.empty() || directory.back() != '\\') directory += '\\';

    if (UI().StopRequested()) {
      counts->stopped = true;
      restNotRecovered(position, NotRecoveredReason::Stopped);
      break;
    }

    if (fileCount == 1) {
      int answer = OwnerlessMessageBox(IDS_RECOVER_THE_FILE, QuestionText(document, directory, name, letterLost, pathLost),
                                       LoadString(IDS_RECOVER_THIS_FILE), MB_OKCANCEL | MB_SETFOREGROUND);
      if (answer != IDOK) continue;
    }

    // The drive the entry was found on, never one read back from its directory text.
    SetRootLetter(document, e.drive);

    if (fileCount <= 1) {
      ++handled;
      ++counts->attempted;
      try {
        if (RecoverOneFile(document, itemNum)) ++counts->recovered;
        else notRecovered(itemNum, NotRecoveredReason::Failed);
      } catch (...) {
        const CaughtException caught = ClassifyCaughtException();
        switch (caught.kind) {
          case ExceptionKind::FatalVolume:
            throw;
          case ExceptionKind::Stopped:
            FreeVolume(document.loadedVolume);
            counts->stopped = true;
            notRecovered(itemNum, NotRecoveredReason::Stopped);
            break;
          case ExceptionKind::Abort:
          case ExceptionKind::Fault:
          case ExceptionKind::MalformedPicture:
          case ExceptionKind::OutOfMemory:
          case ExceptionKind::Error:
          case ExceptionKind::Unknown:
            FreeVolume(document.loadedVolume);
            AppMessageBox(IDS_NOT_RECOVERED, MB_SETFOREGROUND);
            notRecovered(itemNum, NotRecoveredReason::Failed, caught.Text());
            break;
        }
      }
      continue;
    }

    // Several files: keep the loaded volume while the drive stays the same.
    const VolumeSession* loaded = document.loadedVolume.get();
    const bool keep = loaded && loaded->Vcb->RootPath[0] == RootLetter(document);
    if (!keep) {
      FreeVolume(document.loadedVolume);
      if (!LoadVolume(document.loadedVolume, SourceOfRoot(document, document.currentRootPath))) {
        progress.reset();
        ShowLastError();
        AppMessageBox(IDS_CANNOT_OPEN_DRIVE2, MB_SETFOREGROUND);
        restNotRecovered(position, NotRecoveredReason::DriveNotLoaded);
        driveLost = true;
        break;
      }
      ReadVolumeAsScanned(document);
    }

    if (e.condition == Condition::Directory) continue;
    if (e.condition == Condition::Hopeless) {
      notRecovered(itemNum, NotRecoveredReason::Hopeless);  // announced before the destination was asked
      continue;
    }
    if (NothingLocatesData(e)) {
      notRecovered(itemNum, NotRecoveredReason::NothingLocatesData);
      noteFailure(directory + name, NotRecoveredText(NotRecoveredReason::NothingLocatesData));
      continue;
    }
    // A destination that cannot take files is reported once, naming it,
    // before the first file is written.
    if (counts->attempted == 0) {
      const std::string problem = PrepareDestinationDirectory(hostDestination);
      if (!problem.empty()) {
        FreeVolume(document.loadedVolume);
        progress.reset();
        AppMessageBox(MSG_DESTINATION_PROBLEM, DestinationProblemText(destination, problem), MB_ICONEXCLAMATION | MB_SETFOREGROUND);
        restNotRecovered(position, NotRecoveredReason::Failed);
        return false;
      }
    }
    ++handled;
    ++counts->attempted;
    // A file that fails is skipped and the others go on; the failures are
    // reported together at the end instead of a box for each.
    bool recovered = false;
    std::string failure;
    {
      CollectedMessages held;
      try {
        recovered = LowLevelRecover(document, itemNum, e.mftNum, e.recordCluster, e.firstCluster, hostDestination,
                                    e.name, true, progress ? &*progress : nullptr, &takenNames);
      } catch (...) {
        const CaughtException caught = ClassifyCaughtException();
        switch (caught.kind) {
          case ExceptionKind::FatalVolume:
            throw;  // the program ends: the front end shows it
          case ExceptionKind::Stopped:
            stoppedInFile = true;  // the unfinished file was removed
            break;
          case ExceptionKind::Abort:
          case ExceptionKind::Fault:
          case ExceptionKind::MalformedPicture:
          case ExceptionKind::OutOfMemory:
          case ExceptionKind::Error:
          case ExceptionKind::Unknown:
            failure = caught.Text();
            break;
        }
      }
      if (failure.empty() && !held.Texts().empty()) failure = held.Texts().front();
    }
    if (stoppedInFile) {
      counts->stopped = true;
      restNotRecovered(position, NotRecoveredReason::Stopped);
      break;
    }
    if (recovered) {
      ++recoveredCount;
      ++counts->recovered;
    } else {
      notRecovered(itemNum, NotRecoveredReason::Failed, failure);
      noteFailure(directory + name, failure.empty() ? LoadString(IDS_NOT_RECOVERED) : failure);
    }
  }

  FreeVolume(document.loadedVolume);
  progress.reset();  // the progress closes before the summary shows

  if (handled == 0 && !counts->stopped && !driveLost) AppMessageBox(IDS_NOTHING_SELECTED, MB_SETFOREGROUND);
  if (failedCount > 0) {
    AppMessageBox(MSG_RECOVERY_FAILURES, FailureSummaryText(failedCount, firstFailedPath, firstFailure), MB_ICONEXCLAMATION | MB_SETFOREGROUND);
  }
  if (recoveredCount > 0) {
    AppMessageBox(IDS_RECOVERED_SUMMARY, FormatText(LoadString(IDS_RECOVERED_SUMMARY).c_str(), recoveredCount, destination.c_str()),
                  MB_SETFOREGROUND);
  }
  // A stop while a file was written: the user learns what stays.
  if (stoppedInFile) {
    AppMessageBox(MSG_RECOVERY_STOPPED, FormatText("The recovery was stopped: %d of the %d selected files were recovered. The file being "
                             "written when it stopped was removed.",
                             recoveredCount, fileCount),
                  MB_ICONINFORMATION | MB_SETFOREGROUND);
  }
  return handled != 0;
}
