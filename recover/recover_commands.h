// The recovery commands: from the selected entries of the found-file list to
// recovered files, with the questions, notes and destination dialogs around them.
//
// One file counted: a question box, then RecoverOneFile with the file-save
// dialog (UI().AskSaveFileName). Two or more: notes about lost information,
// the "Recover file(s) to path" dialog (UI().AskSaveToDirectory, whose text
// starts as DefaultRecoveryDirectory()), then every eligible file into that
// directory with name[n] counters. Each command loads the volume afresh and
// frees it before it ends (except where the single flow says otherwise).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class COrvaneDoc;

// Why a selected file was not recovered.
enum class NotRecoveredReason {
  Hopeless,            // rated "Hopeless": nothing is tried
  NothingLocatesData,  // no record and no first cluster, though the size is not 0
  DriveNotLoaded,      // the drive the entry was found on could not be loaded
  Failed,              // the copy failed, or the single-file flow ended without a file
  Stopped,             // the user stopped the recovery before this file was finished
};

struct NotRecovered {
  int32_t itemNum = -1;
  NotRecoveredReason reason = NotRecoveredReason::Failed;
  std::string detail;  // the exception's text, when one ended the copy
};

// A short English text for the reason ("rated Hopeless", ...).
const char* NotRecoveredText(NotRecoveredReason reason);

// What a recovery command did: the files among the selected entries
// (directories are not counted), the entries it tried to recover (the eligible
// ones it called the low-level copy for), the files it recovered, and every
// selected file that was not recovered with the reason.
struct RecoveryCounts {
  int32_t selected = 0;
  int32_t attempted = 0;
  int32_t recovered = 0;
  bool stopped = false;  // the user stopped the recovery (UI().StopRequested())
  std::vector<NotRecovered> notRecovered;
};

// Recovers the entries `selectedItems` (entry numbers, in list order: the
// desktop view's selected rows mapped through displayOrderArray, or the
// command line's --entry numbers). Each entry is read from the drive it was
// found on (driveArray). Returns true when a recovery ran to its summary.
// Entry numbers must lie inside the found-file list. `counts`, when given,
// receives what was tried, what succeeded and what was not recovered. When
// several files were selected and some were not recovered, a box says how many.
// The user may stop the recovery (UI().StopRequested()): the files finished
// stay, the one being written is removed, and the rest are not tried.
bool RecoverSelectedFiles(COrvaneDoc& document, const std::vector<int32_t>& selectedItems,
                          RecoveryCounts* counts = nullptr);

// The single-file flow for entry `itemNum`: loads the entry's volume (its
// drive, driveArray), asks for the destination with the file-save dialog (it
// starts in DefaultRecoveryDirectory() with the entry's name), warns when the
// destination lies on the scanned drive, and recovers without overwriting.
// True when the file was recovered.
bool RecoverOneFile(COrvaneDoc& document, int32_t itemNum);

// True when the entry's directory says its path was lost: a root, a '?' and a
// '\' ("D:\?\..."), the form the NTFS scan gives an orphan's path.
bool EntryPathLost(const std::string& directory);

// The nearest directory of `path` that exists (the path itself, or its parent,
// and so on; "." for a relative path none of whose levels exists yet).
std::string NearestExistingDirectory(const std::string& path);
