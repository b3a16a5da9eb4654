// The recovery commands: from the selected entries of the found-file list to
// recovered files, with the questions, notes and destination dialogs around them.
//
// A command runs in three parts: the plan (recover/recovery_plan.h) decides
// from the selection what is asked and what is tried; the execution asks,
// loads each entry's volume afresh (RecoveryVolume frees it on every path) and
// copies one file at a time, keeping what became of each; the summary
// (recover/recovery_summary.h) is made from those outcomes.
//
// One file counted: a question box, then the single-file flow with the
// file-save dialog (UI().AskSaveFileName). Two or more: notes about lost
// information, the "Recover file(s) to path" dialog (UI().AskSaveToDirectory,
// whose text starts as DefaultRecoveryDirectory()), then every eligible file
// into that directory with name[n] counters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "recover/recovery_outcome.h"
#include "recover/recovery_plan.h"

class COrvaneDoc;

// What a recovery command did: the files among the selected entries
// (directories are not counted), the entries it tried to recover (the eligible
// ones it called the low-level copy for), the files it recovered, and every
// selected file that was not recovered with the reason.
struct RecoveryCounts {
  int32_t selected = 0;
  int32_t attempted = 0;
  int32_t recovered = 0;  // whole, and with unreadable stretches (damaged below)
  bool stopped = false;  // the user stopped the recovery (UI().StopRequested())
  std::vector<NotRecovered> notRecovered;
  // The recovered files with stretches that could not be read (zeros in
  // their place); their entries' condition has become "Damaged".
  std::vector<DamagedFile> damaged;
  // What became of each selected file, in list order (for the manifest), and
  // where the files went: the destination directory of several files (a host
  // path), or the directory the one file was saved in; empty when none.
  std::vector<FileOutcome> outcomes;
  std::string destination;
};

// Whether `directory` (a host path, which may not exist yet) lies on the
// scanned drive `letter` of the document's drive table.
using DriveTest = bool (*)(const COrvaneDoc& document, const std::string& directory, char letter);
// The test against the system: the nearest existing part of the path is on
// the drive's device, or on a mount of the drive's source.
bool DestinationOnDrive(const COrvaneDoc& document, const std::string& directory, char letter);

// Recovers the entries `selectedItems` (entry numbers, in list order: the
// desktop view's selected rows mapped through displayOrderArray, or the
// command line's --entry numbers). Each entry is read from the drive it was
// found on (driveArray). Returns true when a recovery ran to its summary.
// Entry numbers must lie inside the found-file list. `counts`, when given,
// receives what was tried, what succeeded and what was not recovered. When
// several files were selected and some were not recovered, a box says how many.
// The user may stop the recovery (UI().StopRequested()): the files finished
// stay, the one being written is removed, and the rest are not tried.
// `onScannedDrive` decides whether the single flow's destination needs the
// same-partition question.
bool RecoverSelectedFiles(COrvaneDoc& document, const std::vector<int32_t>& selectedItems,
                          RecoveryCounts* counts = nullptr, DriveTest onScannedDrive = DestinationOnDrive);

// The nearest directory of `path` that exists (the path itself, or its parent,
// and so on; "." for a relative path none of whose levels exists yet).
std::string NearestExistingDirectory(const std::string& path);
