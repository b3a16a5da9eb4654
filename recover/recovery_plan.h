// The plan of a recovery command: from the selected entries to what is asked
// and what is tried, decided before anything is shown or read.
//
// One file counted (directories are not): every selected row gets its
// question, then the single-file flow with the file-save dialog. Two or more:
// the notes about lost information, the destination dialog, then every file
// that can be tried, into that directory with name[n] counters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "recover/recovery_outcome.h"
#include "ui/message_id.h"
#include "ui/scan_method.h"

struct FoundFileList;

// One selected row as the recovery treats it.
struct PlannedRow {
  int32_t itemNum = -1;
  char drive = 0;                // the letter of the volume the entry was found on
  bool isDirectory = false;      // rated "Directory": no file of its own
  std::string name;              // as the list holds it
  std::string directory;         // the entry's directory, ending with '\'
  bool letterLost = false;       // the name began with '?'
  bool pathLost = false;         // the directory is a root, a '?' and a '\' (an orphan's path)
  int32_t mftNum = -1;
  int32_t recordCluster = -1;
  int32_t firstCluster = -1;
  uint64_t size = 0;
  // Several files: why the row is not tried (Hopeless, NothingLocatesData);
  // nothing for a file that is tried and for a directory, which is passed over.
  std::optional<NotRecoveredReason> skip;
  // One file: the question asked before the row (string 162 and its notes).
  std::string question;

  // The entry's name with a lost first letter as '~'.
  std::string TargetName() const;
  // The entry's directory and name as the user reads them on the scanned volume.
  std::string VolumePath() const { return directory + TargetName(); }
};

enum class RecoveryFlow {
  NothingSelected,    // no file among the rows: string 169
  EveryFileHopeless,  // several files, all "Hopeless": string 158 and nothing more
  OneFile,
  SeveralFiles,
};

struct RecoveryPlan {
  RecoveryFlow flow = RecoveryFlow::NothingSelected;
  int32_t fileCount = 0;              // the selected rows that are files
  // Several files: the notes shown, in order, before the destination is asked.
  std::vector<StringId> notes;
  std::vector<PlannedRow> rows;       // every selected row, in list order
  int32_t triedCount = 0;             // several files: the rows to try, and their bytes
  uint64_t triedBytes = 0;
};

// Renames the plan's pictures carved without a name of their own ("?.jpg",
// a picture start's name) by when they were taken and the camera
// (DateName); those without a recorded time keep their names.
void NameCarvedPicturesByDate(const FoundFileList& list, RecoveryPlan& plan);

// Plans the recovery of `selected` (entry numbers inside `list`, in list
// order) from a scan of method `scanMethod`.
// `nameByDate`: pictures carved without a name of their own take DateName's
// (NameCarvedPicturesByDate).
RecoveryPlan PlanRecovery(const FoundFileList& list, ScanMethod scanMethod, const std::vector<int32_t>& selected,
                          bool nameByDate = false);

// True when the entry's directory says its path was lost: a root, a '?' and a
// '\' ("D:\?\..."), the form the NTFS scan gives an orphan's path.
bool EntryPathLost(const std::string& directory);
