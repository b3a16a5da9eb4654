// The summary of a recovery command: the boxes it ends with, made from what
// became of each selected file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "recover/recovery_outcome.h"
#include "recover/recovery_plan.h"
#include "ui/message_id.h"

// What a recovery command did.
struct RecoveryTally {
  RecoveryFlow flow = RecoveryFlow::NothingSelected;
  int32_t fileCount = 0;            // the selected rows that are files
  std::string destination;          // several files: the directory as typed
  std::vector<FileOutcome> outcomes;  // the selected files that were tried or passed over, in list order
  bool stopped = false;             // the user stopped the recovery
  bool stoppedInFile = false;       // ... while a file was being written (it was removed)
  bool driveLost = false;           // a drive could not be loaded (and the user was told)

  int32_t Attempted() const;
  int32_t Recovered() const;
};

struct SummaryMessage {
  MessageId id = 0;
  std::string text;
  unsigned style = 0;
};

// The boxes that end the command, in order: "nothing selected" (136) when no
// file was tried and nothing else explains it; with several files, one box
// naming how many were not recovered and why the first was not (files
// nothing locates included; Hopeless ones were announced before), one box
// naming how many were recovered with unreadable parts and the first of them
// with its stretches, the summary 137 of the files recovered whole, and a note when a stop removed the
// file being written. The single flow has shown its own result per file.
std::vector<SummaryMessage> SummaryMessages(const RecoveryTally& tally);
