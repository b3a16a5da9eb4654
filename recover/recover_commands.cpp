#include "recover/recover_commands.h"

#include <sys/stat.h>

#include <exception>
#include <optional>

#include "ntfs/volume_load.h"
#include "recover/destination_check.h"
#include "recover/low_level_recover.h"
#include "recover/recovery_file.h"
#include "recover/recovery_progress.h"
#include "resources/strings.h"
#include "scan/orvane_doc.h"
#include "scan/scan_state.h"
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
  int32_t mftNum = -1;
  int32_t recordCluster = -1;
  int32_t firstCluster = -1;
  uint32_t size = 0;
  std::string condition;
};

Entry ReadEntry(int32_t itemNum) {
  const size_t i = static_cast<size_t>(itemNum);
  Entry e;
  e.name = foundFileList.fileNameArray[i];
  e.directory = foundFileList.fileDirArray[i];
  e.mftNum = foundFileList.mftNumArray[i];
  e.recordCluster = foundFileList.mftClusterArray[i];
  e.firstCluster = foundFileList.firstClusterArray[i];
  e.size = foundFileList.fileSizeArray[i];
  e.condition = foundFileList.conditionArray[i];
  return e;
}

bool LostFirstLetter(const std::string& name) { return !name.empty() && name[0] == '?'; }

// Nothing on the volume says where the entry's data lies.
bool NothingLocatesData(const Entry& e) {
  return e.mftNum <= 1 && e.recordCluster <= 1 && e.firstCluster <= 1 && e.size != 0;
}

bool IsClusterOrPictureScan(const COrvaneDoc& document) {
  return document.scanMethod == 1 || document.scanMethod == 2;
}

void SetRootLetter(char letter) {
  if (currentRootPath.empty()) currentRootPath = "C:\\";
  currentRootPath[0] = letter;
}

char RootLetter() { return currentRootPath.empty() ? 'C' : currentRootPath[0]; }

// Frees the loaded volume through the handle the load returned.
void FreeCurrentVolume() {
  FreeVolume(currentVolumeHandle);
  currentVolumeHandle = INVALID_HANDLE_VALUE;
}

// Frees whatever volume the multi-file flow left loaded.
void FreeLoadedVolume() {
  if (!DefragInProgress) return;
  if (Vcb)
    FreeVolume(Vcb->hVolume);
  else
    FreeCurrentVolume();
}

bool LoadFailed(HANDLE h) { return h == 0 || h == INVALID_HANDLE_VALUE; }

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
bool OnScannedDrive(const std::string& directory) {
  return PathIsOnDrive(NearestExistingDirectory(directory.empty() ? "." : directory), RootLetter());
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
  const Entry entry = ReadEntry(itemNum);

  if (DefragInProgress && Vcb) FreeVolume(Vcb->hVolume);
  currentVolumeHandle = LoadVolume(currentRootPath);
  if (LoadFailed(currentVolumeHandle)) {
    ShowLastError();
    AppMessageBox(LoadString(IDS_CANNOT_OPEN_DRIVE), MB_SETFOREGROUND);
    DefragInProgress = false;
    return false;
  }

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
          FreeCurrentVolume();
          return false;
        }
        SplitPickedPath(ExpandHomeDirectory(*picked), directory, name);
      } catch (const std::exception&) {
        AppMessageBox("Problem with 'file save' dialog, unable to get new name", MB_SETFOREGROUND);
      }

      if (entry.mftNum <= 0 && entry.firstCluster <= 0 && entry.recordCluster <= 0 && entry.size != 0) {
        AppMessageBox(LoadString(IDS_CANNOT_LOCATE_DATA), MB_SETFOREGROUND);
        return false;  // the volume stays loaded until the next load frees it
      }

      if (OnScannedDrive(directory)) {
        int answer = AppMessageBox(LoadString(IDS_SAME_PARTITION), MB_YESNOCANCEL | MB_ICONQUESTION | MB_SETFOREGROUND);
        if (answer == IDNO) continue;         // the dialog again, with the path picked
        if (answer != IDYES) return false;    // Cancel: the volume stays loaded
      }

      bool recovered = false;
      {
        RecoveryProgress progress(1, entry.size);
        recovered = LowLevelRecover(document, itemNum, entry.mftNum, entry.recordCluster, entry.firstCluster,
                                    directory, name, false);
      }
      FreeCurrentVolume();
      if (recovered)
        AppMessageBox(FormatText(LoadString(IDS_RECOVERED_AS).c_str(), name.c_str()), MB_SETFOREGROUND);
      else
        AppMessageBox(LoadString(IDS_NOT_RECOVERED), MB_SETFOREGROUND);
      return recovered;
    }
  } catch (...) {
    FreeCurrentVolume();
    AppMessageBox(LoadString(IDS_NOT_RECOVERED), MB_SETFOREGROUND);
  }
  return false;
}

bool RecoverSelectedFiles(COrvaneDoc& document, const std::vector<int32_t>& selectedItems, RecoveryCounts* counts) {
  RecoveryCounts ignored;
  if (!counts) counts = &ignored;
  *counts = RecoveryCounts{};
  const std::string hopeless = LoadString(IDS_HOPELESS);
  const std::string directoryCondition = LoadString(IDS_DIRECTORY);

  // First pass: what is selected.
  int32_t fileCount = 0, lostCount = 0, hopelessCount = 0, recoveredCount = 0;
  for (int32_t itemNum : selectedItems) {
    const Entry e = ReadEntry(itemNum);
    ++fileCount;
    if (LostFirstLetter(e.name)) ++lostCount;
    if (e.condition == hopeless) ++hopelessCount;
    if (e.condition == directoryCondition) --fileCount;
  }

  if (fileCount <= 0) {
    AppMessageBox(LoadString(IDS_NOTHING_SELECTED2), MB_SETFOREGROUND);
    return false;
  }

  std::string destination;  // as typed
  if (fileCount >= 2) {
    if (hopelessCount > 0) {
      AppMessageBox(LoadString(IDS_SOME_DATA_LOST), kInfoStyle);
      if (hopelessCount >= fileCount) return false;
    }
    if (lostCount > 0) {
      unsigned id = IsClusterOrPictureScan(document)   ? IDS_NAMES_LOST
                    : lostCount < fileCount             ? IDS_SOME_FIRST_LETTERS_LOST
                                                        : IDS_ALL_FIRST_LETTERS_LOST;
      AppMessageBox(LoadString(id), kInfoStyle);
    }
    std::optional<std::string> chosen = UI().AskSaveToDirectory();
    if (!chosen) return false;
    destination = *chosen;
  }
  const std::string hostDestination = ExpandHomeDirectory(destination);

  int32_t eligibleCount = 0;
  uint64_t eligibleBytes = 0;
  if (fileCount >= 2) {
    for (int32_t itemNum : selectedItems) {
      const Entry e = ReadEntry(itemNum);
      if (e.condition == hopeless || e.condition == directoryCondition || NothingLocatesData(e)) continue;
      ++eligibleCount;
      eligibleBytes += e.size;
    }
  }
  std::optional<RecoveryProgress> progress;
  progress.emplace(eligibleCount, eligibleBytes);
  // The files that failed, and why the first of them did.
  int32_t failedCount = 0;
  std::string firstFailedPath, firstFailure;

  // Second pass: recover.
  int32_t handled = 0;
  bool cancelled = false;
  for (int32_t itemNum : selectedItems) {
    if (fileCount >= 2 && progress->NextFile(counts->attempted)) {
      cancelled = true;  // the user stopped it: what was recovered stays
      break;
    }
    const Entry e = ReadEntry(itemNum);
    std::string name = e.name;
    std::string directory = e.directory;
    const bool letterLost = LostFirstLetter(name);
    if (letterLost) name[0] = '~';
    const bool pathLost = EntryPathLost(directory);
    if (directory.empty() || directory.back() != '\\') directory += '\\';

    if (fileCount == 1) {
      int answer = OwnerlessMessageBox(QuestionText(document, directory, name, letterLost, pathLost),
                                       LoadString(IDS_RECOVER_THIS_FILE), MB_OKCANCEL | MB_SETFOREGROUND);
      if (answer != IDOK) continue;
    }

    SetRootLetter(directory[0]);

    if (fileCount <= 1) {
      ++handled;
      ++counts->attempted;
      try {
        if (RecoverOneFile(document, itemNum)) ++counts->recovered;
      } catch (...) {
        if (DefragInProgress) FreeCurrentVolume();
        AppMessageBox(LoadString(IDS_NOT_RECOVERED), MB_SETFOREGROUND);
      }
      continue;
    }

    // Several files: keep the loaded volume while the drive stays the same.
    const bool keep = Vcb && !LoadFailed(Vcb->hVolume) && DefragInProgress && Vcb->RootPath[0] == RootLetter();
    if (!keep) {
      if (DefragInProgress && Vcb) FreeVolume(Vcb->hVolume);
      currentVolumeHandle = LoadVolume(currentRootPath);
      if (LoadFailed(currentVolumeHandle)) {
        ShowLastError();
        AppMessageBox(LoadString(IDS_CANNOT_OPEN_DRIVE2), MB_SETFOREGROUND);
        DefragInProgress = false;
        return false;
      }
    }

    if (e.condition == hopeless || e.condition == directoryCondition || NothingLocatesData(e)) continue;
    // A destination that cannot take files is reported once, naming it,
    // before the first file is written.
    if (counts->attempted == 0) {
      const std::string problem = PrepareDestinationDirectory(hostDestination);
      if (!problem.empty()) {
        FreeLoadedVolume();
        AppMessageBox(DestinationProblemText(destination, problem), MB_ICONEXCLAMATION | MB_SETFOREGROUND);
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
                                    e.name, true);
      } catch (const std::exception& error) {
        failure = error.what();
      } catch (...) {
      }
      if (failure.empty() && !held.Texts().empty()) failure = held.Texts().front();
    }
    if (recovered) {
      ++recoveredCount;
      ++counts->recovered;
    } else if (++failedCount == 1) {
      firstFailedPath = directory + name;
      firstFailure = failure.empty() ? LoadString(IDS_NOT_RECOVERED) : failure;
    }
  }

  FreeLoadedVolume();
  progress.reset();  // the progress closes before the summary shows

  if (handled == 0 && !cancelled) {
    AppMessageBox(LoadString(IDS_NOTHING_SELECTED), MB_SETFOREGROUND);
    return false;
  }
  if (failedCount > 0) {
    AppMessageBox(FailureSummaryText(failedCount, firstFailedPath, firstFailure), MB_ICONEXCLAMATION | MB_SETFOREGROUND);
  }
  if (recoveredCount > 0) {
    AppMessageBox(FormatText(LoadString(IDS_RECOVERED_SUMMARY).c_str(), recoveredCount, destination.c_str()),
                  MB_SETFOREGROUND);
  }
  return true;
}
