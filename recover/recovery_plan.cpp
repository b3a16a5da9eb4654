#include "recover/recovery_plan.h"

#include "recover/date_names.h"
#include "resources/strings.h"
#include "scan/found_file_list.h"
#include "scan/picture_start.h"

namespace {

bool LostFirstLetter(const std::string& name) { return !name.empty() && name[0] == '?'; }

bool IsClusterOrPictureScan(ScanMethod scanMethod) {
  return scanMethod == ScanMethod::ClusterScan || scanMethod == ScanMethod::PictureRescue;
}

// Nothing on the volume says where the entry's data lies.
// A picture the rescue found without a length (no end in its data): a
// recovery would write an empty file and call it recovered.
bool PictureWithoutLength(ScanMethod scanMethod, Condition condition, const PlannedRow& row) {
  return scanMethod == ScanMethod::PictureRescue && condition == Condition::Hopeless && !row.isDirectory &&
         row.size == 0 && row.mftNum <= 0 && row.recordCluster <= 0;
}

bool NothingLocatesData(const PlannedRow& row) {
  return row.mftNum <= 1 && row.recordCluster <= 1 && row.firstCluster <= 1 && row.size != 0;
}

// The question of the single-file flow, with its notes.
std::string QuestionText(ScanMethod scanMethod, const PlannedRow& row) {
  std::string text = LoadString(IDS_RECOVER_THE_FILE) + " \"" + row.VolumePath() + "\"?";
  if (IsClusterOrPictureScan(scanMethod) && (row.letterLost || row.pathLost)) {
    text += LoadString(IDS_NOTE_NAME_LOST);
  } else {
    if (row.letterLost) text += LoadString(IDS_NOTE_FIRST_LETTER_LOST);
    if (row.pathLost) text += LoadString(IDS_NOTE_PATH_LOST);
  }
  text += LoadString(IDS_NOTE_OTHER_PARTITION);
  return text;
}

// A picture carved without a name of its own is named by when it was taken
// (else the time recorded in it, a video's) and the camera.
void NameByDate(const FoundFileList& list, PlannedRow& row) {
  if (!IsPictureStartName(row.name)) return;
  const size_t i = static_cast<size_t>(row.itemNum);
  uint64_t when = list.pictureTakenArray[i];
  if (when == 0) when = FileTimeToU64(FILETIME{list.fileTimeLowArray[i], list.fileTimeHighArray[i]});
  const std::string dated = DateName(U64ToFileTime(when), list.cameraArray[i], row.name);
  if (dated.empty()) return;
  row.name = dated;
  row.letterLost = false;
}

PlannedRow ReadRow(const FoundFileList& list, int32_t itemNum, bool nameByDate) {
  const size_t i = static_cast<size_t>(itemNum);
  PlannedRow row;
  row.itemNum = itemNum;
  row.drive = list.driveArray[i];
  row.isDirectory = list.conditionArray[i] == Condition::Directory;
  row.name = list.fileNameArray[i];
  if (nameByDate) NameByDate(list, row);
  row.directory = list.fileDirArray[i];
  row.letterLost = LostFirstLetter(row.name);
  // Before the trailing '\' is added: "D:\?" alone (picture rescue's form) is no lost path.
  row.pathLost = EntryPathLost(row.directory);
  if (row.directory.empty() || row.directory.back() != '\\') row.directory += '\\';
  row.mftNum = list.mftNumArray[i];
  row.recordCluster = list.mftClusterArray[i];
  row.firstCluster = list.firstClusterArray[i];
  row.size = list.fileSizeArray[i];
  return row;
}

}  // namespace

void NameCarvedPicturesByDate(const FoundFileList& list, RecoveryPlan& plan) {
  for (PlannedRow& row : plan.rows)
    if (!row.isDirectory) NameByDate(list, row);
}

std::string PlannedRow::TargetName() const {
  std::string target = name;
  if (LostFirstLetter(target)) target[0] = '~';
  return target;
}

bool EntryPathLost(const std::string& directory) {
  return directory.size() >= 5 && directory[3] == '?' && directory[4] == '\\';
}

RecoveryPlan PlanRecovery(const FoundFileList& list, ScanMethod scanMethod, const std::vector<int32_t>& selected,
                          bool nameByDate) {
  RecoveryPlan plan;
  int32_t lostCount = 0, hopelessCount = 0;
  for (int32_t itemNum : selected) {
    PlannedRow row = ReadRow(list, itemNum, nameByDate);
    const Condition condition = list.conditionArray[static_cast<size_t>(itemNum)];
    if (!row.isDirectory) ++plan.fileCount;
    if (row.letterLost) ++lostCount;
    if (condition == Condition::Hopeless) {
      ++hopelessCount;
      row.skip = PictureWithoutLength(scanMethod, condition, row) ? NotRecoveredReason::NoLength : NotRecoveredReason::Hopeless;
    } else if (!row.isDirectory && NothingLocatesData(row)) {
      row.skip = NotRecoveredReason::NothingLocatesData;
    }
    plan.rows.push_back(std::move(row));
  }

  if (plan.fileCount <= 0) {
    plan.flow = RecoveryFlow::NothingSelected;
    return plan;
  }
  if (plan.fileCount == 1) {
    // The single flow asks about every selected row and judges the location itself.
    plan.flow = RecoveryFlow::OneFile;
    for (PlannedRow& row : plan.rows) {
      if (row.skip != NotRecoveredReason::NoLength) row.skip.reset();
      row.question = QuestionText(scanMethod, row);
    }
    return plan;
  }

  plan.flow = RecoveryFlow::SeveralFiles;
  if (hopelessCount > 0) {
    plan.notes.push_back(IDS_SOME_DATA_LOST);
    if (hopelessCount >= plan.fileCount) {
      plan.flow = RecoveryFlow::EveryFileHopeless;
      return plan;
    }
  }
  if (lostCount > 0) {
    plan.notes.push_back(IsClusterOrPictureScan(scanMethod) ? IDS_NAMES_LOST
                         : lostCount < plan.fileCount       ? IDS_SOME_FIRST_LETTERS_LOST
                                                            : IDS_ALL_FIRST_LETTERS_LOST);
  }
  for (const PlannedRow& row : plan.rows) {
    if (row.isDirectory || row.skip) continue;
    ++plan.triedCount;
    plan.triedBytes += row.size;
  }
  return plan;
}
