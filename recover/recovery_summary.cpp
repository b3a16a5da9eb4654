/*
 * Turns the outcomes of a recovery into the texts and styles of its closing boxes; showing them is
 * left to the caller. Two tests sort the outcomes: not recovered for a reportable reason, and
 * recovered with unreadable stretches. The box for each group quotes its first file in list order.
 * The tally is only read, and its counts are made afresh from the outcomes at each call.
 */
#include "recover/recovery_summary.h"

#include "resources/strings.h"
#include "ui/user_interface.h"

namespace {

// The files of a multi-file recovery the summary reports as not recovered.
bool ReportedAsFailed(const FileOutcome& outcome) {
  // The first two reasons count even for a file that was passed over, while Failed and Unreadable
  // count only once the file was attempted. An outcome with another reason is in no box, so failed
  // and recovered files need not add up to all outcomes.
  return !outcome.recovered && (outcome.reason == NotRecoveredReason::NothingLocatesData ||
                                outcome.reason == NotRecoveredReason::NoLength ||
                                ((outcome.reason == NotRecoveredReason::Failed ||
                                  outcome.reason == NotRecoveredReason::Unreadable) &&
                                 outcome.attempted));
}

// The most specific text wins: the outcome's own detail, then the reason's text. NoLength and
// Failed without a detail get the general sentence.
std::string FailureText(const FileOutcome& outcome) {
  if (!outcome.detail.empty()) return outcome.detail;
  if (outcome.reason == NotRecoveredReason::NothingLocatesData || outcome.reason == NotRecoveredReason::Unreadable)
    return NotRecoveredText(outcome.reason);
  return LoadString(IDS_NOT_RECOVERED);
}

}  // namespace

int32_t RecoveryTally::Attempted() const {
  int32_t n = 0;
  for (const FileOutcome& o : outcomes) n += o.attempted ? 1 : 0;
  return n;
}

// Includes files with unreadable parts; SummaryMessages takes those off where it counts whole
// files.
int32_t RecoveryTally::Recovered() const {
  int32_t n = 0;
  for (const FileOutcome& o : outcomes) n += o.recovered ? 1 : 0;
  return n;
}

std::vector<SummaryMessage> SummaryMessages(const RecoveryTally& tally) {
  std::vector<SummaryMessage> messages;
  // No return here: when several files were all passed over because nothing locates them, this box
  // is followed by the failure box.
  if (tally.Attempted() == 0 && !tally.stopped && !tally.driveLost)
    messages.push_back({IDS_NOTHING_SELECTED, LoadString(IDS_NOTHING_SELECTED), MB_SETFOREGROUND});
  if (tally.flow != RecoveryFlow::SeveralFiles) return messages;

  int32_t failed = 0;
  const FileOutcome* first = nullptr;
  for (const FileOutcome& o : tally.outcomes) {
    if (!ReportedAsFailed(o)) continue;
    if (++failed == 1) first = &o;
  }
  if (first) {
    std::string text = failed == 1 ? std::string("1 of the selected files could not be recovered:")
                                   : FormatText("%d of the selected files could not be recovered. The first of them:",
                                                static_cast<int>(failed));
    messages.push_back({MSG_RECOVERY_FAILURES, text + "\n" + first->volumePath + "\n" + FailureText(*first),
                        MB_ICONEXCLAMATION | MB_SETFOREGROUND});
  }
  int32_t damaged = 0;
  const FileOutcome* firstDamaged = nullptr;
  for (const FileOutcome& o : tally.outcomes) {
    if (!o.recovered || o.unreadable.empty()) continue;
    if (++damaged == 1) firstDamaged = &o;
  }
  if (firstDamaged) {
    std::string text =
        damaged == 1
            ? std::string("1 file was recovered with parts that could not be read (zeros in their place):")
            : FormatText("%d files were recovered with parts that could not be read (zeros in their place). The first of them:",
                         static_cast<int>(damaged));
    messages.push_back({MSG_RECOVERED_DAMAGED,
                        text + "\n" + firstDamaged->volumePath + "\n" + UnreadableRangesText(firstDamaged->unreadable),
                        MB_ICONEXCLAMATION | MB_SETFOREGROUND});
  }
  // Damaged files are a subset of the recovered ones, so this cannot go below zero. With 6
  // recovered, 2 of them damaged, the box above says 2 and this one 4; if all 6 were damaged, this
  // box is left out.
  const int32_t recovered = tally.Recovered() - damaged;
  if (recovered > 0) {
    messages.push_back({IDS_RECOVERED_SUMMARY,
                        FormatText(LoadString(IDS_RECOVERED_SUMMARY).c_str(), recovered, tally.destination.c_str()),
                        MB_SETFOREGROUND});
  }
  // The count here includes damaged files, so it can exceed the one in the summary box. A stop
  // between two files sets only `stopped` and adds no note.
  if (tally.stoppedInFile) {
    messages.push_back({MSG_RECOVERY_STOPPED,
                        FormatText("The recovery was stopped: %d of the %d selected files were recovered. The file "
                                   "being written when it stopped was removed.",
                                   tally.Recovered(), tally.fileCount),
                        MB_ICONINFORMATION | MB_SETFOREGROUND});
  }
  return messages;
}
